// Every contact between the solver and the game: the figure's snapshot and
// restore, the object table, and one frame's passes with one input. Nothing
// else in the solver reads or writes the game's fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "level/level.h"
#include "replay/script.h"

namespace nightrun::solver {

using Input = uint32_t;  // replay::Input bits

// The figure as far as later frames can tell it apart: every player field
// that a pass reads before writing it, and the stick's latest poll (read by
// the next frame's air nudge). The walking picture (frame, framestep) is
// drawn only, and the walking speed never changes, so neither is kept.
struct Figure {
  int32_t x, y, boxleft, boxtop, boxright, boxbottom, onblock;
  float yv;
  uint8_t walking, left, airborne, jumplock;  // each 0 or 1 (left: xdir -1)
  uint8_t stick_left, stick_right, pad0, pad1;
};
static_assert(sizeof(Figure) == 40);

bool operator==(const Figure& a, const Figure& b);

// The game's figure now, and back.
Figure snapshot_figure();
void restore_figure(const Figure& figure);

// Puts two states that no later frame can tell apart into one form: a stick
// poll of both left and right nudges by nothing, and the onblock a jumping
// figure carries is cleared before anything reads it.
void canonical(Figure& figure);

// The run as the solver plays it: keyboard or stick mode.
void set_mode(bool joystick);

// The object table: as loaded, the pictures of every object now, and one
// object's picture and animation tick.
[[nodiscard]] int object_count();
[[nodiscard]] const level::LevelObject& object(int index);
void set_object(int index, int image, int tick);
void set_object_image(int index, int image);

// The frame's object pass with the figure as it stands; false on a deadly
// contact (the pass is cut short there, as in the game).
bool objects_pass();

// The frame's player pass with `held` held.
void player_pass(Input held);

// Holds nothing: left as a fresh run would find the input.
void release_input();

// A box that touches nothing, for running the objects on their own.
void park_figure();

// The start of the player's box and its height, for the lost figure.
[[nodiscard]] int box_inset();
[[nodiscard]] int walking_box_width();
[[nodiscard]] int box_height();
[[nodiscard]] int start_x();
[[nodiscard]] int start_y();

// The objects' kinds, as the object pass tells them apart by picture.
enum Kind : uint8_t { inert, deadly, gem, ammunition, star };
[[nodiscard]] Kind kind_of(int image);
[[nodiscard]] int gone_image();

}  // namespace nightrun::solver
