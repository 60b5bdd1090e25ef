# The real game end to end: a private X server, sound server and terminal.
find_package(X11 REQUIRED)
add_library(nightrun_e2e STATIC e2e/harness.cpp e2e/screens.cpp e2e/game_session.cpp)
target_include_directories(nightrun_e2e PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/e2e)
target_link_libraries(nightrun_e2e PUBLIC X11::X11 loadpng4 util GTest::gtest)
target_compile_definitions(nightrun_e2e PUBLIC
  NIGHTRUN_RUN_DIR="${NIGHTRUN_RUN_DIR}"
  NIGHTRUN_TOOL_DIR="${NIGHTRUN_TOOL_DIR}"
  DAT_TOOL="${DAT_TOOL}")

nightrun_test(e2e_window_tests SOURCES e2e/window_test.cpp LIBS nightrun_e2e)
add_dependencies(e2e_window_tests nightrun nightrun-replay nightrun_data)

# The sound test listens for dropouts as the music plays in real time, so it
# runs alone: nothing else competes for the machine's cores meanwhile.
add_executable(e2e_sound_tests e2e/sound_test.cpp e2e/sound.cpp)
target_link_libraries(e2e_sound_tests PRIVATE nightrun_e2e PkgConfig::OPENMPT GTest::gtest GTest::gtest_main)
gtest_discover_tests(e2e_sound_tests WORKING_DIRECTORY ${NIGHTRUN_RUN_DIR} DISCOVERY_TIMEOUT 60
  PROPERTIES RUN_SERIAL TRUE)
add_dependencies(e2e_sound_tests nightrun nightrun_data)

nightrun_test(e2e_bad_input_tests SOURCES e2e/bad_input_test.cpp LIBS nightrun_e2e)
add_dependencies(e2e_bad_input_tests nightrun nightrun-replay nightrun_data)

nightrun_test(e2e_long_run_tests SOURCES e2e/long_run_test.cpp LIBS nightrun_e2e nightrun_replay nightrun_game_over)
add_dependencies(e2e_long_run_tests nightrun_data)

# Events from outside: the X server killed at any moment, SIGKILL, keys typed on the terminal.
nightrun_test(e2e_lost_display_tests SOURCES e2e/lost_display_test.cpp LIBS nightrun_e2e)
add_dependencies(e2e_lost_display_tests nightrun nightrun_data)

# Data files Allegro's loader cannot survive, and pipes and directories in their places.
nightrun_test(e2e_irregular_files_tests SOURCES e2e/irregular_files_test.cpp LIBS nightrun_e2e nightrun_fuzz_support)
add_dependencies(e2e_irregular_files_tests nightrun nightrun-replay nightrun_data)
