# The platform layer's screen arithmetic and settings.
nightrun_test(platform_tests SOURCES platform/screen_settings_test.cpp platform/safe_file_test.cpp platform/allegro_settings_test.cpp LIBS nightrun_platform)
