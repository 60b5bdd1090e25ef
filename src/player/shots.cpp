#include <algorithm>

#include "objects/score.h"
#include "player/player.h"
#include "shell/frame.h"
#include "shell/gamedata.h"
#include "shell/world.h"
#include "shell/wrap.h"

namespace nightrun::player {

void fire_shot() {
  if (world.ammo == 0) return;
  world.ammo -= 1;
  // A full table spends the unit of ammunition without a shot.
  if (world.shot_count > max_shots - 1) return;
  world.shot_count += 1;
  // The shot leaves from the player's top-left corner.
  world.shots[world.shot_count - 1] = Shot{world.player.x, world.player.y, world.player.xdir};
}

void update_shots() {
  int kept = 0;
  for (int i = 0; i < world.shot_count; ++i) {
    Shot shot = world.shots[i];
    if (shot.dir == -1) shot.x = wrapped(Wide{shot.x} - shot_speed);
    if (shot.dir == 1) shot.x = wrapped(Wide{shot.x} + shot_speed);
    shell::draw_object(shell::buffer, shell::sprgfx, shell::shot_sprite, shot.x, shot.y);
    // Shots still in flight move down over the gaps, keeping their order.
    if (shot.x >= 0 && shot.x <= shell::screen_width) world.shots[kept++] = shot;
  }
  world.shot_count = kept;
}

void clear_shots() {
  world.shots.fill(Shot{});
  world.shot_count = 0;
}

}  // namespace nightrun::player
