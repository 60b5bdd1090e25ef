# Module player layer: loading, channel counts, rendering, looping, stopping
# and the no-sound driver; modules are written with the XM writer library.
nightrun_test(audio_tests
  SOURCES audio/modplayer_test.cpp
  LIBS nightrun_platform nightrun_xm)
