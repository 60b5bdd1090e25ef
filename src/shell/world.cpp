/*
 * Runs one frame's passes; after a deadly contact, popups, score text, player and shots stay
 * untouched.
 */
#include "shell/world.h"

#include "objects/objects.h"

namespace nightrun {

World world;

void step(Input in) {
  level::draw_blocks();
  objects::update_objects();
  if (world.caught == -1) return;
  objects::update_popups();
  objects::draw_hud();
  player::update_player(in);
  player::update_shots();
}

}  // namespace nightrun
