#include <algorithm>

#include "objects/score.h"
#include "player/player.h"
#include "shell/frame.h"
#include "shell/gamedata.h"
#include "shell/wrap.h"

namespace nightrun::player {

std::array<Shot, max_shots> shots{};
int shot_count = 0;

void fire_shot() {
  if (objects::ammo == 0) return;
  objects::ammo -= 1;
  // A full table spends the unit of ammunition without a shot.
  if (shot_count > max_shots - 1) return;
  shot_count += 1;
  // The shot leaves from the player's top-left corner.
  shots[shot_count - 1] = Shot{x, y, xdir};
}

void update_shots() {
  int kept = 0;
  for (int i = 0; i < shot_count; ++i) {
    Shot shot = shots[i];
    if (shot.dir == -1) shot.x = wrapped(Wide{shot.x} - shot_speed);
    if (shot.dir == 1) shot.x = wrapped(Wide{shot.x} + shot_speed);
    shell::draw_object(shell::buffer, shell::sprgfx, shell::shot_sprite, shot.x, shot.y);
    // Shots still in flight move down over the gaps, keeping their order.
    if (shot.x >= 0 && shot.x <= shell::screen_width) shots[kept++] = shot;
  }
  shot_count = kept;
}

void clear_shots() {
  shots.fill(Shot{});
  shot_count = 0;
}

}  // namespace nightrun::player
