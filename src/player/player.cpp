#include "player/player.h"

#include <allegro.h>

#include "platform/joystick.h"
#include "shell/frame.h"
#include "shell/gamedata.h"
#include "shell/wrap.h"

namespace nightrun::player {

int x = start_x, y = start_y;
float xv = walk_speed, yv = 0.0f;
int walking = -1;
int xdir = 1;
int frame = 0;
int framestep = 1;
int airborne = 0;
int jumplock = 0;
int onblock = 0;
int boxleft = 0, boxtop = 0, boxright = 0, boxbottom = 0;

namespace {

// Keypad 4 and 6 act as the arrow keys.
bool left_key() { return key[KEY_LEFT] || key[KEY_4_PAD]; }
bool right_key() { return key[KEY_RIGHT] || key[KEY_6_PAD]; }
bool jump_key() { return key[KEY_LCONTROL]; }  // right Ctrl does not jump

// The float sum cut towards zero, as int conversion does. Far off screen the
// float steps run out of precision, but a level file may start the figure at
// the very ends of the int range, where the sum leaves it: there it wraps
// like every other sum of positions.
int moved(int position, float by) {
  return wrapped(static_cast<Wide>(static_cast<double>(static_cast<float>(position) + by)));
}

int nudged(int position, int by) { return wrapped(Wide{position} + by); }

void set_box(int width) {
  boxleft = nudged(x, box_inset);
  boxtop = nudged(y, box_inset);
  boxright = nudged(boxleft, width);
  boxbottom = nudged(boxtop, box_height);
}

void take_off() {
  airborne = -1;
  yv = jump_speed;
  y = nudged(y, -jump_lift);
}

}  // namespace

void reset_position() {
  x = start_x;
  y = start_y;
  airborne = 0;
  walking = -1;
  xdir = 1;
  framestep = 1;
  xv = walk_speed;
}

void start_player() {
  reset_position();
  yv = 0.0f;
  frame = 0;
  jumplock = 0;
  onblock = 0;
  boxleft = boxtop = boxright = boxbottom = 0;
}

void advance_walk_frame() {
  if (frame <= shell::player_standing) frame = shell::player_walk_first;
  if (frame == shell::player_walk_last) framestep = -1;
  if (frame == shell::player_walk_first) framestep = 1;
  frame += framestep;
}

void update_player() {
  if (jumplock == -1) onblock = 0;
  if (walking == 0) frame = shell::player_standing;
  if (walking == -1) {
    advance_walk_frame();
    x = moved(x, xdir == 1 ? xv : -xv);
  }
  set_box(walking == -1 ? walking_box_width : standing_box_width);
  collide_blocks();

  if (airborne == -1) {
    jumplock = -1;
    collide_blocks();
    yv += gravity;
    y = moved(y, yv);
    frame = shell::player_air;
    set_box(walking_box_width);
    // The joystick values here are still those of the previous frame's poll.
    if (joy_left) x = nudged(x, -1);
    if (joy_right) x = nudged(x, 1);
    if (left_key()) x = nudged(x, -1);
    if (right_key()) x = nudged(x, 1);
  }
  if (airborne == 0) {
    jumplock = 0;
    yv = 0.0f;
  }

  platform::read_joystick();

  if (joy_right) walking = -1, xdir = 1;
  if (joy_left) walking = -1, xdir = -1;
  if (right_key()) walking = -1, xdir = 1;
  if (left_key()) walking = -1, xdir = -1;

  if (joy_b1 && jumplock == 0) take_off();
  if (joy_b2) fire_shot();
  if (jump_key() && jumplock == 0) take_off();

  if (shell::joystickmode == -1) {
    if (!joy_left && !joy_right) walking = 0;
  } else if (!right_key() && !left_key()) {
    walking = 0;
  }

  if (xdir == 1) {
    shell::draw_object(shell::buffer, shell::plyrgfx, frame, x, y);
  } else if (xdir == -1) {
    shell::draw_object_flipped(shell::buffer, shell::plyrgfx, frame, x, y);
  }

  if (yv > max_fall_speed) yv = max_fall_speed;
  if (key[KEY_SPACE]) fire_shot();
  if (key[KEY_F1]) reset_position();
}

}  // namespace nightrun::player
