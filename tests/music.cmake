# The XM writer, the score and sound tools, and the music and sounds built
# into the run directory.
nightrun_test(music_tests
  SOURCES
    music/xm_writer_test.cpp
    music/score_test.cpp
    music/built_audio_test.cpp
  LIBS nightrun_score PkgConfig::OPENMPT allegro4)
target_compile_definitions(music_tests PRIVATE NIGHTRUN_SFX_WAV_DIR="${NIGHTRUN_SFX_WAV_DIR}")
# The tool runs and the built-data checks need these first.
add_dependencies(music_tests nightrun-xm nightrun-sfx nightrun_audio)
