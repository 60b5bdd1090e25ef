# level tests
nightrun_test(level_tests
  SOURCES
    level/levelfile_test.cpp
    level/levelcheck_test.cpp
  LIBS nightrun_levelfile)
