# The pictures of the three picture datafiles, in their order (object n of a
# datafile is the n-th name of its list), with what the game does with each.
# Read from the top-level CMakeLists.txt before anything is built: data/gfx.cmake
# packs the datafiles from these lists, the level tool names the pictures from
# the header made here, and nightrun-level(6) lists them. Sizes come from the
# picture sources (data/gfx/*.art).

# Object 0 of plyrgfx.dat is the palette; these pictures follow it as 1..7.
set(plyrgfx_pictures
  01_in_the_air 02_crouching 03_crouching 04_standing
  05_stride_near_leg_forward 06_passing 07_stride_far_leg_forward)
set(blokgfx_pictures
  00_sky 01_ground_long 02_ground_short 03_platform_wide 04_platform_narrow
  05_step_low 06_step_high 07_wall 08_moon 09_tree 10_fence 11_house 12_lamppost 13_crate)
set(sprgfx_pictures
  00_wisp 01_gem 02_popup_100 03_popup_200 04_pebble_box 05_pouch 06_popup_ammo 07_shot
  08_star_face 09_star_turning 10_star_edge 11_star_back
  12_firefly_dim 13_firefly_rising 14_firefly_bright 15_firefly_fading
  16_lantern 17_lantern_flicker 18_owl 19_mushroom)

# What the game does with a picture, by datafile and index; one text for a
# whole datafile where every picture is used alike.
set(plyrgfx_use_1 "the figure in the air")
set(plyrgfx_use_2 "never shown")
set(plyrgfx_use_3 "never shown")
set(plyrgfx_use_4 "the figure standing")
set(plyrgfx_use_5 "the walking cycle (6, 7, 6, 5, ...)")
set(plyrgfx_use_6 "the walking cycle")
set(plyrgfx_use_7 "the walking cycle")
set(blokgfx_use "drawn as a block, every frame")
set(sprgfx_use_0 "deadly: the figure's head inside it ends the game; also drawn on the game-over screen")
set(sprgfx_use_1 "a pickup: 100 points")
set(sprgfx_use_2 "the popup of 100 points (as a level object: decoration)")
set(sprgfx_use_3 "the popup of 200 points (as a level object: decoration)")
set(sprgfx_use_4 "a pickup: 1 point and 5 pebbles to throw")
set(sprgfx_use_5 "a pickup: 1 point and 5 pebbles to throw")
set(sprgfx_use_6 "the popup of 5 pebbles (as a level object: decoration)")
set(sprgfx_use_7 "a thrown pebble (as a level object: decoration)")
foreach(i 8 9 10 11)
  set(sprgfx_use_${i} "a pickup: 200 points (the spinning star shows 8 to 11)")
endforeach()
set(sprgfx_use "decoration: drawn, never touched")

# NAME -> WxH from the picture sources.
foreach(art player blocks sprites)
  file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/gfx/${art}.art picture_lines REGEX "^picture ")
  foreach(line IN LISTS picture_lines)
    string(REGEX MATCH "^picture ([A-Za-z0-9_]+) ([0-9]+)x([0-9]+)" _ "${line}")
    set(picture_size_${CMAKE_MATCH_1} "${CMAKE_MATCH_2};${CMAKE_MATCH_3}")
  endforeach()
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/gfx/player.art ${CMAKE_CURRENT_LIST_DIR}/gfx/blocks.art
  ${CMAKE_CURRENT_LIST_DIR}/gfx/sprites.art)

# The header (nightrun_pictures.h) and the man page's list (NIGHTRUN_PICTURE_LIST).
set(picture_header "// Made by data/pictures.cmake from the picture lists and sources.\n#pragma once\n\nnamespace nightrun::pictures {\n\nstruct Picture {\n  const char* name;\n  int w, h;\n  const char* use;\n};\n")
# The man page's table (tbl): file, index, name, size, use.
set(tab "\t")
set(NIGHTRUN_PICTURE_LIST ".TS\nl l l l lx.\nFile${tab}Index${tab}Name${tab}Size${tab}What the game does with it\n_\n")
foreach(file plyrgfx blokgfx sprgfx)
  set(entries "")
  set(index 0)
  if(file STREQUAL plyrgfx)
    string(APPEND entries "    {\"palette\", 0, 0, \"the game's one palette\"},\n")
    string(APPEND NIGHTRUN_PICTURE_LIST "${file}.dat${tab}0${tab}palette${tab}\\-${tab}T{\nthe game's one palette\nT}\n")
    set(index 1)
  endif()
  foreach(picture IN LISTS ${file}_pictures)
    if(NOT DEFINED picture_size_${picture})
      message(FATAL_ERROR "data/pictures.cmake: ${picture} is not a picture of data/gfx/*.art")
    endif()
    list(GET picture_size_${picture} 0 w)
    list(GET picture_size_${picture} 1 h)
    string(REGEX REPLACE "^[0-9]+_" "" name "${picture}")
    string(REPLACE "_" " " name "${name}")
    if(DEFINED ${file}_use_${index})
      set(use "${${file}_use_${index}}")
    else()
      set(use "${${file}_use}")
    endif()
    string(APPEND entries "    {\"${name}\", ${w}, ${h}, \"${use}\"},\n")
    string(APPEND NIGHTRUN_PICTURE_LIST "${file}.dat${tab}${index}${tab}${name}${tab}${w}x${h}${tab}T{\n${use}\nT}\n")
    math(EXPR index "${index} + 1")
  endforeach()
  string(APPEND picture_header "\ninline constexpr Picture ${file}[] = {\n${entries}};\n")
endforeach()
string(APPEND NIGHTRUN_PICTURE_LIST ".TE")
string(APPEND picture_header "\n}  // namespace nightrun::pictures\n")
set(NIGHTRUN_PICTURE_HEADER_DIR ${CMAKE_BINARY_DIR}/generated/pictures)
file(CONFIGURE OUTPUT ${NIGHTRUN_PICTURE_HEADER_DIR}/nightrun_pictures.h CONTENT "${picture_header}" @ONLY)
