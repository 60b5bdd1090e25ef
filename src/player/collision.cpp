#include "level/level.h"
#include "player/player.h"

#include "shell/world.h"
#include "shell/wrap.h"

namespace nightrun::player {

namespace {

// Level values may be anything a file holds: sums of them are taken wide.
constexpr int side_reach = 2;   // a side contact starts this far out from the block
constexpr int ground_push = 5;  // equals the walking step, so walking into a wall stands still
constexpr int air_push = 6;     // equals the walking step plus the air nudge
constexpr int leave_margin = 1; // how far the box may hang over the edge of the block it stands on

}  // namespace

void collide_blocks() {
  Player& p = world.player;
  const Wide left = p.boxleft, top = p.boxtop, right = p.boxright, bottom = p.boxbottom;

  for (int index = 0; index < level::blocks_in_use(); ++index) {
    const level::Block& b = level::blocks[index];
    if (b.kind != level::solid_kind) continue;
    const Wide bx = b.x, by = b.y, bw = b.w, bh = b.h;

    // Only the box's top edge decides the height of a side contact.
    const bool top_inside = by < top && top < by + bh;
    const bool left_contact = top_inside && right >= bx - side_reach && right < bx + bw;
    const bool right_contact = top_inside && left <= bx + bw + side_reach && bx < left;

    if (p.airborne == 0) {
      if (left_contact) p.x = wrapped(Wide{p.x} - ground_push);
      if (right_contact) p.x = wrapped(Wide{p.x} + ground_push);
    }
    if (p.airborne == -1) {
      if (left_contact) p.x = wrapped(Wide{p.x} - air_push);
      if (right_contact) p.x = wrapped(Wide{p.x} + air_push);
    }

    if (bx < right && right < bx + bw) {
      // Landing looks ahead by the current fall speed.
      if (static_cast<float>(by) <= static_cast<float>(bottom) + p.yv && top < by) {
        p.airborne = 0;
        p.onblock = index;
        if (bottom < by - 1) p.y = wrapped(Wide{p.y} + (by - bottom));
      }
      // Sunk into a block whose top is below the box top: lift onto it (low steps).
      if (by < bottom && top < by) {
        p.y = wrapped(Wide{p.y} - (bottom - by));
        p.airborne = 0;
      }
    }

    // Index 0 also means "on no block" here: a block below the box's right
    // edge then starts a fall.
    if (p.onblock == 0 && by > bottom && bx < right && right < bx + bw) p.airborne = -1;

    const level::Block& support = level::blocks[p.onblock];
    if (left > Wide{support.x} + support.w + leave_margin || right < Wide{support.x} - leave_margin) {
      p.airborne = -1;
      p.onblock = 0;
    }
  }
}

}  // namespace nightrun::player
