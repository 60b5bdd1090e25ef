// Every contact between the solver and the game: the figure taken from the
// world and put back, the object table, and the game's step with one input.
// Nothing else in the solver reads or writes the game's fields.
#pragma once

#include <cstddef>
#include <cstdint>

#include "level/level.h"
#include "player/player.h"
#include "shell/input.h"

namespace nightrun::solver {

// The figure: the player's fields, all of them, with the stick's latest poll.
using Figure = player::Player;

// The world's figure now, and back.
[[nodiscard]] Figure figure();
void set_figure(const Figure& f);

// Puts states that no later frame can tell apart into one form: the walking
// picture (frame, framestep) is only drawn, the walking speed never changes,
// a standing figure walks the way the next input says, a stick poll of left
// and right together nudges by nothing, and a jumping figure's onblock is
// cleared before anything reads it.
void canonical(Figure& f);

// What the search needs to know of a figure.
[[nodiscard]] inline bool jumplocked(const Figure& f) { return f.jumplock == -1; }
[[nodiscard]] inline bool falling_free(const Figure& f) { return f.airborne == -1 && f.jumplock == -1 && f.yv >= 0; }

// The stick's poll a figure keeps is read only by the next frame's air
// nudge, which that frame makes before it reads any input, when the figure
// is in the air once it has walked and collided, and which shows it in the
// air whatever follows. So when the frame with nothing held from a figure in
// normal form (`after_nothing`) does not show it in the air, no move of that
// frame reads the poll: each acts as from the same figure with no poll.
[[nodiscard]] bool poll_unread(const Figure& after_nothing);

// The run as the solver plays it: keyboard or stick mode, nothing drawn.
// end_search puts back the picture buffer.
void begin_search(bool joystick);
void end_search();

// The object table: one object, its picture and animation tick.
[[nodiscard]] int object_count();
[[nodiscard]] const level::LevelObject& object(int index);
void set_object(int index, int image, int tick);
void set_object_image(int index, int image);

// One frame of the game's step with `held` held; false when a deadly contact
// ended it.
bool step_frame(Input held);

// The figure as F1 puts it back at the end of the player pass.
void put_back(Figure& f);

// Parks the figure where its box touches nothing, for running the objects
// on their own.
void park_figure();

// The lost figure's box: its inset, width and height; the start corner.
[[nodiscard]] int box_inset();
[[nodiscard]] int walking_box_width();
[[nodiscard]] int box_height();
[[nodiscard]] int start_x();
[[nodiscard]] int start_y();

// The objects' kinds, as the object pass tells them apart by picture.
enum Kind : uint8_t { inert, deadly, gem, ammunition, star };
[[nodiscard]] Kind kind_of(int image);
[[nodiscard]] int gone_image();
[[nodiscard]] int gem_image();
[[nodiscard]] int deadly_image();

}  // namespace nightrun::solver
