# level data: night.lvl, built from its text description by nightrun-level.
set(NIGHTRUN_LEVEL_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/levels/night.level)
set(NIGHTRUN_LEVEL_FILE ${NIGHTRUN_RUN_DIR}/night.lvl)
add_custom_command(
  OUTPUT ${NIGHTRUN_LEVEL_FILE}
  COMMAND nightrun-level build ${NIGHTRUN_LEVEL_SOURCE} ${NIGHTRUN_LEVEL_FILE}
  DEPENDS nightrun-level ${NIGHTRUN_LEVEL_SOURCE}
  COMMENT "Building night.lvl"
  VERBATIM)
add_custom_target(nightrun_level_data DEPENDS ${NIGHTRUN_LEVEL_FILE})
add_dependencies(nightrun_data nightrun_level_data)
