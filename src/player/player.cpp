#include "player/player.h"

#include "shell/frame.h"
#include "shell/gamedata.h"
#include "shell/world.h"
#include "shell/wrap.h"

namespace nightrun::player {

namespace {

Player& p = world.player;

// Keypad 4 and 6 act as the arrow keys; right Ctrl does not jump.
bool jump_key(Input in) { return (in & in_ctrl) != 0; }

// The float sum cut towards zero, as int conversion does. Far off screen the
// float steps run out of precision, but a level file may start the figure at
// the very ends of the int range, where the sum leaves it: there it wraps
// like every other sum of positions.
int moved(int position, float by) {
  return wrapped(static_cast<Wide>(static_cast<double>(static_cast<float>(position) + by)));
}

int nudged(int position, int by) { return wrapped(Wide{position} + by); }

void set_box(int width) {
  p.boxleft = nudged(p.x, box_inset);
  p.boxtop = nudged(p.y, box_inset);
  p.boxright = nudged(p.boxleft, width);
  p.boxbottom = nudged(p.boxtop, box_height);
}

void take_off() {
  p.airborne = -1;
  p.yv = jump_speed;
  p.y = nudged(p.y, -jump_lift);
}

}  // namespace

void reset_position() {
  p.x = start_x;
  p.y = start_y;
  p.airborne = 0;
  p.walking = -1;
  p.xdir = 1;
  p.framestep = 1;
  p.xv = walk_speed;
}

void start_player() {
  reset_position();
  p.yv = 0.0f;
  p.frame = 0;
  p.jumplock = 0;
  p.onblock = 0;
  p.boxleft = p.boxtop = p.boxright = p.boxbottom = 0;
  p.stick = 0;
}

void advance_walk_frame() {
  if (p.frame <= shell::player_standing) p.frame = shell::player_walk_first;
  if (p.frame == shell::player_walk_last) p.framestep = -1;
  if (p.frame == shell::player_walk_first) p.framestep = 1;
  p.frame += p.framestep;
}

void update_player(Input in) {
  if (p.jumplock == -1) p.onblock = 0;
  if (p.walking == 0) p.frame = shell::player_standing;
  if (p.walking == -1) {
    advance_walk_frame();
    p.x = moved(p.x, p.xdir == 1 ? p.xv : -p.xv);
  }
  set_box(p.walking == -1 ? walking_box_width : standing_box_width);
  collide_blocks();

  if (p.airborne == -1) {
    p.jumplock = -1;
    collide_blocks();
    p.yv += gravity;
    p.y = moved(p.y, p.yv);
    p.frame = shell::player_air;
    set_box(walking_box_width);
    // The stick here is still as the previous update read it.
    if (p.stick & in_jleft) p.x = nudged(p.x, -1);
    if (p.stick & in_jright) p.x = nudged(p.x, 1);
    if (left_held(in)) p.x = nudged(p.x, -1);
    if (right_held(in)) p.x = nudged(p.x, 1);
  }
  if (p.airborne == 0) {
    p.jumplock = 0;
    p.yv = 0.0f;
  }

  // The stick is read here, once an update.
  p.stick = in & (in_jleft | in_jright);

  if (in & in_jright) p.walking = -1, p.xdir = 1;
  if (in & in_jleft) p.walking = -1, p.xdir = -1;
  if (right_held(in)) p.walking = -1, p.xdir = 1;
  if (left_held(in)) p.walking = -1, p.xdir = -1;

  if ((in & in_jb1) && p.jumplock == 0) take_off();
  if (in & in_jb2) fire_shot();
  if (jump_key(in) && p.jumplock == 0) take_off();

  if (world.joystickmode == -1) {
    if (!(in & (in_jleft | in_jright))) p.walking = 0;
  } else if (!right_held(in) && !left_held(in)) {
    p.walking = 0;
  }

  if (p.xdir == 1) {
    shell::draw_object(shell::buffer, shell::plyrgfx, p.frame, p.x, p.y);
  } else if (p.xdir == -1) {
    shell::draw_object_flipped(shell::buffer, shell::plyrgfx, p.frame, p.x, p.y);
  }

  if (p.yv > max_fall_speed) p.yv = max_fall_speed;
  if (in & in_space) fire_shot();
  if (in & in_f1) reset_position();
}

}  // namespace nightrun::player
