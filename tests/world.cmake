nightrun_test(world_tests
  SOURCES
    world/level_test.cpp
    world/player_test.cpp
    world/objects_test.cpp
  LIBS nightrun_replay nightrun_game_over)
