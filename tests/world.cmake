nightrun_test(world_tests
  SOURCES
    world/level_test.cpp
    world/player_test.cpp
    world/objects_test.cpp
    world/step_test.cpp
  LIBS nightrun_replay nightrun_game_over)

# Runs the built replay tool in the run directory, on the built data.
nightrun_test(replay_tool_tests
  SOURCES world/replay_test.cpp
  LIBS loadpng4)
add_dependencies(replay_tool_tests nightrun-replay nightrun_data)

# The replay tool's video, decoded with FFmpeg's libraries, against its
# pictures and the game's sound.
nightrun_test(video_tests
  SOURCES world/video_test.cpp
  LIBS nightrun_world nightrun_game_over PkgConfig::FFMPEG PNG::PNG)
add_dependencies(video_tests nightrun-replay nightrun_data)

# Counts heap allocations by replacing glibc's allocator, which the
# sanitizers replace themselves.
if(NOT NIGHTRUN_SANITIZE)
  nightrun_test(alloc_tests
    SOURCES world/alloc_test.cpp
    LIBS nightrun_replay nightrun_game_over)
  add_dependencies(alloc_tests nightrun_data)
endif()

# The prepared pictures against Allegro's masked draw, on the built data.
nightrun_test(picture_tests
  SOURCES world/pictures_test.cpp
  LIBS nightrun_replay nightrun_game_over)
add_dependencies(picture_tests nightrun_data)
