# The real game end to end: a private X server, sound server and terminal.
find_package(X11 REQUIRED)
add_library(nightrun_e2e STATIC e2e/harness.cpp e2e/screens.cpp e2e/game_session.cpp e2e/frame_watch.cpp)
target_include_directories(nightrun_e2e PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/e2e)
target_link_libraries(nightrun_e2e PUBLIC X11::X11 loadpng4 util GTest::gtest)
target_compile_definitions(nightrun_e2e PUBLIC
  NIGHTRUN_RUN_DIR="${NIGHTRUN_RUN_DIR}"
  NIGHTRUN_TOOL_DIR="${NIGHTRUN_TOOL_DIR}"
  DAT_TOOL="${DAT_TOOL}")

nightrun_test(e2e_window_tests SOURCES e2e/window_test.cpp LIBS nightrun_e2e)
add_dependencies(e2e_window_tests nightrun nightrun-replay nightrun_data)

# The sound tests listen for dropouts as the music plays in real time, so
# they run alone: nothing else competes for the machine's cores meanwhile,
# but the load one of them makes itself (a minute on every core).
# The latency tests time the game itself: in a sanitizer build, several times
# slower, they would time the sanitizer, so they are left to the plain build,
# and so is the loaded test's check of the sound server's log (below).
set(sound_test_sources e2e/sound_test.cpp e2e/sound.cpp)
if(NOT NIGHTRUN_SANITIZE)
  list(APPEND sound_test_sources e2e/sound_latency_test.cpp)
endif()
add_executable(e2e_sound_tests ${sound_test_sources})
if(NIGHTRUN_SANITIZE)
  target_compile_definitions(e2e_sound_tests PRIVATE NIGHTRUN_SANITIZED=1)
endif()
target_link_libraries(e2e_sound_tests PRIVATE nightrun_e2e nightrun_xm nightrun_test_tempdir PkgConfig::OPENMPT GTest::gtest GTest::gtest_main)
target_include_directories(e2e_sound_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
gtest_discover_tests(e2e_sound_tests WORKING_DIRECTORY ${NIGHTRUN_RUN_DIR} DISCOVERY_TIMEOUT 60
  PROPERTIES RUN_SERIAL TRUE LABELS sound TIMEOUT 400)
add_dependencies(e2e_sound_tests nightrun nightrun_data)

nightrun_test(e2e_bad_input_tests SOURCES e2e/bad_input_test.cpp LIBS nightrun_e2e)
add_dependencies(e2e_bad_input_tests nightrun nightrun-replay nightrun_data)

nightrun_test(e2e_long_run_tests SOURCES e2e/long_run_test.cpp LIBS nightrun_e2e nightrun_replay nightrun_game_over)
add_dependencies(e2e_long_run_tests nightrun_data)

nightrun_test(e2e_play_tests SOURCES e2e/play_test.cpp LIBS nightrun_e2e)
add_dependencies(e2e_play_tests nightrun nightrun-level nightrun-replay nightrun_data)

# Recording a session, playing a script back, taps shorter than a frame.
nightrun_test(e2e_record_tests SOURCES e2e/record_test.cpp LIBS nightrun_e2e nightrun_world)
add_dependencies(e2e_record_tests nightrun nightrun-level nightrun-replay nightrun_data)

# The real game on a stand-in joystick (a FIFO the test writes events into,
# answered as a joystick device by a library preloaded under the game), and
# on X screens of today's sizes.
add_library(nightrun_joystick_standin MODULE e2e/joystick_standin.c)
target_link_libraries(nightrun_joystick_standin PRIVATE ${CMAKE_DL_LIBS})
# Preloaded ahead of the sanitizers' runtime, so built without them.
target_compile_options(nightrun_joystick_standin PRIVATE -fno-sanitize=all)
target_link_options(nightrun_joystick_standin PRIVATE -fno-sanitize=all)

nightrun_test(e2e_joystick_tests SOURCES e2e/joystick_test.cpp LIBS nightrun_e2e nightrun_world)
target_compile_definitions(e2e_joystick_tests PRIVATE
  JOYSTICK_STANDIN="$<TARGET_FILE:nightrun_joystick_standin>")
add_dependencies(e2e_joystick_tests nightrun nightrun-replay nightrun_data nightrun_joystick_standin)

nightrun_test(e2e_screen_tests SOURCES e2e/screen_test.cpp LIBS nightrun_e2e)
add_dependencies(e2e_screen_tests nightrun nightrun-replay nightrun_data)

# Events from outside: the X server killed at any moment, SIGKILL, keys typed on the terminal.
nightrun_test(e2e_lost_display_tests SOURCES e2e/lost_display_test.cpp LIBS nightrun_e2e)
add_dependencies(e2e_lost_display_tests nightrun nightrun_data)

# Data files Allegro's loader cannot survive, and pipes and directories in their places.
nightrun_test(e2e_irregular_files_tests SOURCES e2e/irregular_files_test.cpp LIBS nightrun_e2e nightrun_fuzz_support)
add_dependencies(e2e_irregular_files_tests nightrun nightrun-replay nightrun_data)

# The game's pace at 1x and 4x as the window shows it: a benchmark
# (bench/present/pacing) on this harness, not a test.
add_executable(nightrun-bench-pacing ${PROJECT_SOURCE_DIR}/bench/present/pacing_bench.cpp)
target_link_libraries(nightrun-bench-pacing PRIVATE nightrun_e2e GTest::gtest GTest::gtest_main)
add_dependencies(nightrun-bench-pacing nightrun nightrun_data)
