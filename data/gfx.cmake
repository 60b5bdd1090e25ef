# The three picture datafiles, plyrgfx.dat, blokgfx.dat and sprgfx.dat, from
# the palette and picture sources in gfx/. nightrun-gfx writes one 8-bit BMP
# per picture; dat packs them in the order listed here (-n0), so object n of
# a datafile is the n-th name of its list.

set(gfx_source_dir ${CMAKE_CURRENT_SOURCE_DIR}/gfx)
set(gfx_picture_dir ${CMAKE_CURRENT_BINARY_DIR}/gfx)
set(gfx_palette ${gfx_source_dir}/night.pal)
set(gfx_sources ${gfx_source_dir}/player.art ${gfx_source_dir}/blocks.art ${gfx_source_dir}/sprites.art)

# The lists of pictures, plyrgfx_pictures, blokgfx_pictures and sprgfx_pictures,
# are in data/pictures.cmake.

function(gfx_picture_files out_var)
  set(files)
  foreach(name IN LISTS ARGN)
    list(APPEND files ${gfx_picture_dir}/${name}.bmp)
  endforeach()
  set(${out_var} ${files} PARENT_SCOPE)
endfunction()

gfx_picture_files(plyrgfx_files ${plyrgfx_pictures})
gfx_picture_files(blokgfx_files ${blokgfx_pictures})
gfx_picture_files(sprgfx_files ${sprgfx_pictures})
set(gfx_palette_file ${gfx_picture_dir}/palette.bmp)

add_custom_command(
  OUTPUT ${gfx_palette_file} ${plyrgfx_files} ${blokgfx_files} ${sprgfx_files}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${gfx_picture_dir}
  COMMAND nightrun-gfx ${gfx_palette} ${gfx_picture_dir} ${gfx_sources}
  DEPENDS nightrun-gfx ${gfx_palette} ${gfx_sources}
  COMMENT "Drawing the pictures"
  VERBATIM)

# gfx_datafile(NAME [PALETTE] PICTURES...): packs NAME into the run directory,
# the palette first when asked for. -s1 leaves out dat's own bookkeeping
# object, which would otherwise sit at the end of the object list.
function(gfx_datafile name)
  cmake_parse_arguments(D "PALETTE" "" "" ${ARGN})
  set(datafile ${NIGHTRUN_RUN_DIR}/${name})
  set(palette_step)
  set(palette_dependency)
  if(D_PALETTE)
    set(palette_step COMMAND ${DAT_TOOL} -a -n0 -s1 -t PAL ${datafile} ${gfx_palette_file})
    set(palette_dependency ${gfx_palette_file})
  endif()
  add_custom_command(
    OUTPUT ${datafile}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${datafile}
    ${palette_step}
    COMMAND ${DAT_TOOL} -a -n0 -s1 -bpp 8 -t BMP ${datafile} ${D_UNPARSED_ARGUMENTS}
    DEPENDS ${DAT_TOOL} ${palette_dependency} ${D_UNPARSED_ARGUMENTS}
    COMMENT "Packing ${name}"
    VERBATIM)
endfunction()

gfx_datafile(plyrgfx.dat PALETTE ${plyrgfx_files})
gfx_datafile(blokgfx.dat ${blokgfx_files})
gfx_datafile(sprgfx.dat ${sprgfx_files})

add_custom_target(nightrun_gfx_data
  DEPENDS ${NIGHTRUN_RUN_DIR}/plyrgfx.dat ${NIGHTRUN_RUN_DIR}/blokgfx.dat ${NIGHTRUN_RUN_DIR}/sprgfx.dat)
add_dependencies(nightrun_data nightrun_gfx_data)
