# Fuzz targets for the level loader (with the passes on what it read), the
# datafile check in front of Allegro's loader, the level tool's text
# reader (tools/level/fuzz_levelfile.cpp), and the tools' readers of level
# files and scripts with their bounds. Their seeds are text files under
# fuzz/corpus/<target> (see fuzz/seed_text.h).
#
# Every build runs all seeds, and every case a fuzzer found once they are
# added there, through the targets' entry points (fuzz_corpus_tests).
# libFuzzer itself runs in a clang configuration of its own: scripts/fuzz.

option(NIGHTRUN_FUZZ "Build the libFuzzer targets (clang only)" OFF)

add_library(nightrun_fuzz_support STATIC fuzz/seed_text.cpp fuzz/fuzz_input.cpp)
target_include_directories(nightrun_fuzz_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/fuzz)
target_link_libraries(nightrun_fuzz_support PUBLIC allegro4 nightrun_platform)

# Each target's entry point, once renamed into a plain function for the
# corpus test and, in a fuzz configuration, once as libFuzzer's entry.
function(nightrun_fuzz_entry name source)
  add_library(${name}_as_function OBJECT ${source})
  target_link_libraries(${name}_as_function PUBLIC nightrun_fuzz_support ${ARGN})
  target_compile_definitions(${name}_as_function PRIVATE LLVMFuzzerTestOneInput=${name})
  if(NIGHTRUN_FUZZ)
    add_executable(${name} ${source})
    target_link_libraries(${name} PRIVATE nightrun_fuzz_support ${ARGN})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  endif()
endfunction()

nightrun_fuzz_entry(fuzz_level_loader fuzz/level_loader_fuzz.cpp nightrun_replay)
nightrun_fuzz_entry(fuzz_datafile fuzz/datafile_fuzz.cpp nightrun_world)
# The level tool's own target (also built there as nightrun-level-fuzz).
nightrun_fuzz_entry(fuzz_level_text ${PROJECT_SOURCE_DIR}/tools/level/fuzz_levelfile.cpp nightrun_levelfile)
# The tools' readers of levels and scripts, from a file, with their bounds.
nightrun_fuzz_entry(fuzz_tool_readers fuzz/tool_readers_fuzz.cpp nightrun_levelfile nightrun_replay)

nightrun_test(fuzz_corpus_tests
  SOURCES fuzz/corpus_test.cpp
  LIBS fuzz_level_loader_as_function fuzz_datafile_as_function fuzz_level_text_as_function
       fuzz_tool_readers_as_function)
add_dependencies(fuzz_corpus_tests nightrun_data)

if(NIGHTRUN_FUZZ)
  add_executable(nightrun-fuzz-seeds fuzz/seeds_main.cpp)
  target_link_libraries(nightrun-fuzz-seeds PRIVATE nightrun_fuzz_support)
endif()
