# stlum.xm from its score, and sfx.dat from the sound recipes: object 0 the
# pickup sound, object 1 the end sound. The WAVs are numbered so that dat,
# adding them in this order without sorting, keeps entry n = object n.
set(NIGHTRUN_MUSIC_SCORE ${CMAKE_CURRENT_SOURCE_DIR}/music/stlum.score)
set(NIGHTRUN_MUSIC_MODULE ${NIGHTRUN_RUN_DIR}/stlum.xm)
set(NIGHTRUN_SFX_DATAFILE ${NIGHTRUN_RUN_DIR}/sfx.dat)
set(NIGHTRUN_SFX_WAV_DIR ${CMAKE_CURRENT_BINARY_DIR}/sfx CACHE INTERNAL "Where the sound WAVs are built")
file(MAKE_DIRECTORY ${NIGHTRUN_SFX_WAV_DIR})

add_custom_command(
  OUTPUT ${NIGHTRUN_MUSIC_MODULE}
  COMMAND nightrun-xm ${NIGHTRUN_MUSIC_SCORE} ${NIGHTRUN_MUSIC_MODULE}
  DEPENDS nightrun-xm ${NIGHTRUN_MUSIC_SCORE}
  COMMENT "Composing stlum.xm"
  VERBATIM)

set(NIGHTRUN_SFX_WAVS)
foreach(entry IN ITEMS 00_pickup 01_end)
  string(SUBSTRING ${entry} 3 -1 sound)
  set(wav ${NIGHTRUN_SFX_WAV_DIR}/${entry}.wav)
  add_custom_command(
    OUTPUT ${wav}
    COMMAND nightrun-sfx ${CMAKE_CURRENT_SOURCE_DIR}/sfx/${sound}.sfx ${wav}
    DEPENDS nightrun-sfx ${CMAKE_CURRENT_SOURCE_DIR}/sfx/${sound}.sfx
    COMMENT "Synthesizing ${sound} sound"
    VERBATIM)
  list(APPEND NIGHTRUN_SFX_WAVS ${wav})
endforeach()

add_custom_command(
  OUTPUT ${NIGHTRUN_SFX_DATAFILE}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${NIGHTRUN_SFX_DATAFILE}
  COMMAND ${DAT_TOOL} -a -t SAMP -n0 -s1 ${NIGHTRUN_SFX_DATAFILE} ${NIGHTRUN_SFX_WAVS}
  DEPENDS ${NIGHTRUN_SFX_WAVS}
  COMMENT "Packing sfx.dat"
  VERBATIM)

add_custom_target(nightrun_audio DEPENDS ${NIGHTRUN_MUSIC_MODULE} ${NIGHTRUN_SFX_DATAFILE})
add_dependencies(nightrun_data nightrun_audio)
