# data tests: the picture tool and the picture datafiles the build packs
nightrun_test(data_tests
  SOURCES
    data/gfx_datafiles_test.cpp
    data/gfx_tool_test.cpp
  LIBS nightrun_world)
# The tests read the built datafiles and run the tool.
add_dependencies(data_tests nightrun-gfx nightrun_data)
