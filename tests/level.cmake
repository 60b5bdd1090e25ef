# level tests: the level file library, the nightrun-level tool, the shipped level
nightrun_test(level_tests
  SOURCES
    level/levelfile_test.cpp
    level/levelcheck_test.cpp
    level/tool_test.cpp
    level/night_level_test.cpp
    level/nothing_lost_test.cpp
  LIBS nightrun_levelfile)
# The tool tests run the tools beside the built datafiles.
add_dependencies(level_tests nightrun-level nightrun-replay nightrun_data)
