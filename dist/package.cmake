# The .deb, built with CPack's DEB generator from the install rules:
#   scripts/package   (configures a Release build for /usr, runs cpack, then lintian)
# Depends comes from dpkg-shlibdeps on the installed programs.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nightrun)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The Nightrun developers <nightrun@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "side-view platform game at night")
# The long description: CPack puts the summary above it and indents it.
set(CPACK_PACKAGE_DESCRIPTION "A small platform game on one screen of ground, platforms and steps: collect
gems and stars, throw pebbles, and keep clear of the will-o'-the-wisps.
It runs in a 640x480 window in 256 colours, with a looping tracker tune and
sampled sound effects, and plays with the keyboard or a joystick.

The package also holds nightrun-level and nightrun-replay, which build,
check and draw levels and play them frame by frame from a script.")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_STRIP_FILES ON)
# Only what the install rules name, owned by root, directories 0755.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
