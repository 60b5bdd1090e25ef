# Module player layer: loading, channel counts, rendering, looping, stopping
# and the no-sound driver; modules are written with the XM writer library.
nightrun_test(audio_tests
  SOURCES audio/modplayer_test.cpp
  LIBS nightrun_platform nightrun_xm)

# The same player on Allegro's real voice allocation and audio stream code,
# over a stand-in sound card; its own executable, as it installs other sound.
nightrun_test(audio_voice_tests
  SOURCES audio/voices_test.cpp
  LIBS nightrun_world nightrun_game_over nightrun_xm)
