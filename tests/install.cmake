# The install: its layout in a temporary DESTDIR, the tools and the game
# started from the installed files in an unrelated directory (the window's
# class and title too). NIGHTRUN_INSTALL_ROOT runs the same tests on another
# tree, such as the .deb's unpacked contents (tests/install/deb_test.sh).
nightrun_test(install_tests SOURCES install/install_test.cpp LIBS nightrun_e2e)
target_compile_definitions(install_tests PRIVATE
  CMAKE_COMMAND_PATH="${CMAKE_COMMAND}"
  NIGHTRUN_BUILD_DIR="${CMAKE_BINARY_DIR}"
  NIGHTRUN_INSTALL_PREFIX="${CMAKE_INSTALL_PREFIX}"
  NIGHTRUN_INSTALL_GAMESDIR="${NIGHTRUN_INSTALL_GAMESDIR}"
  NIGHTRUN_INSTALL_PRIVATEDIR="${NIGHTRUN_INSTALL_PRIVATEDIR}"
  NIGHTRUN_INSTALL_DATADIR="${NIGHTRUN_INSTALL_DATADIR}")
add_dependencies(install_tests nightrun nightrun-level nightrun-replay nightrun_data nightrun_icons nightrun_docs)

# The dependency check fails, naming the package, on a list without one of them.
add_test(NAME deps_check_names_a_missing_package
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/install/deps_check_test.sh ${PROJECT_SOURCE_DIR})

# scripts/test's own steps read passed and FAILED truthfully, with a private
# /tmp and without one (skipped in part where none can be made).
add_test(NAME test_script_tells_passed_from_failed
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/install/test_script_test.sh ${PROJECT_SOURCE_DIR})
set_tests_properties(test_script_tells_passed_from_failed PROPERTIES SKIP_RETURN_CODE 77)
