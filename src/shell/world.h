// The world: every piece of the game's state that a frame changes, in one
// place, and the step that runs one frame's passes over it. The blocks are
// not in it: they never change once the level is read.
#pragma once

#include <array>

#include "level/level.h"
#include "objects/score.h"
#include "player/player.h"
#include "shell/input.h"

namespace nightrun {

struct World {
  player::Player player;
  std::array<player::Shot, player::max_shots> shots{};
  int shot_count = 0;
  std::array<level::LevelObject, level::max_objects> objects{};
  int object_count = 0;
  int score = 0;
  int ammo = 0;
  // The popup table, one array per field; a slot whose y is free_slot is free.
  std::array<int, objects::max_popups> popupx{}, popupy{}, popupstarty{}, popuppoints{};
  int popup_count = 0;  // slot of the latest award
  int running = 0;      // -1 while the frame loop goes on
  int joystickmode = 0; // -1 when the joystick drives walking
  int caught = 0;       // -1 once a deadly contact has ended a frame
};

// The game's one world, which the passes read and change.
extern World world;

[[nodiscard]] inline World snapshot() { return world; }
inline void restore(const World& saved) { world = saved; }

// Objects in use: a negative count acts as none, and a count above the
// table size keeps only what fits.
[[nodiscard]] inline int objects_in_use() {
  return world.object_count < 0 ? 0
                                : (world.object_count > level::max_objects ? level::max_objects : world.object_count);
}

// One frame's passes in their fixed order, into the back buffer (nothing is
// drawn while it is null): blocks, objects, popups, score text, player,
// shots. A deadly contact ends the frame at once, in the object pass, with
// caught set; the game then shows its game-over screen.
void step(Input in);

// Whether the frame's input ends the run once the frame is shown.
[[nodiscard]] constexpr bool quits(Input in) { return (in & in_esc) != 0; }

}  // namespace nightrun
