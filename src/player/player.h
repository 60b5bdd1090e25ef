// The player: its fields, the per-frame update, block collision and shots.
#pragma once

#include <array>

#include "shell/input.h"

namespace nightrun::player {

inline constexpr int start_x = 50;
inline constexpr int start_y = 50;
inline constexpr float walk_speed = 5.0f;
inline constexpr float jump_speed = -20.0f;
inline constexpr int jump_lift = 5;       // pixels the take-off raises the figure at once
inline constexpr float gravity = 2.0f;
inline constexpr float max_fall_speed = 30.0f;
inline constexpr int box_inset = 2;        // the box starts this far in from the bitmap's top-left
inline constexpr int standing_box_width = 8;
inline constexpr int walking_box_width = 14;
inline constexpr int box_height = 28;

// The player's fields: the figure, its motion and its collision box.
struct Player {
  int x = start_x, y = start_y;  // top-left of the player's bitmap
  float xv = walk_speed, yv = 0.0f;
  int walking = -1;    // -1 walking, 0 standing
  int xdir = 1;        // 1 right, -1 left
  int frame = 0;       // picture index in plyrgfx.dat
  int framestep = 1;   // direction of the walking cycle
  int airborne = 0;    // -1 in the air
  int jumplock = 0;    // -1 while still in the air after the fall of the latest update
  int onblock = 0;     // block last landed on; 0 also means none
  int boxleft = 0, boxtop = 0, boxright = 0, boxbottom = 0;
  // The stick's left and right as the latest update read them: the air
  // nudge of the next update reads these, before the stick is read again.
  Input stick = 0;

  bool operator==(const Player&) const = default;
};

// x, y, airborne, walking, xdir, framestep and xv as at start-up and after F1.
void reset_position();

// Every player field to its start value (start-up).
void start_player();

// Reads only `in`: the keys and the stick of this frame.
void update_player(Input in);
void collide_blocks();

// The walking cycle's next picture: 6, 7, 6, 5, 6, ... (shared with the game-over screen).
void advance_walk_frame();

// Shots.
inline constexpr int max_shots = 16;
inline constexpr int shot_speed = 22;

struct Shot {
  int x = 0;
  int y = 0;
  int dir = 1;

  bool operator==(const Shot&) const = default;
};

void fire_shot();
void update_shots();
void clear_shots();

}  // namespace nightrun::player
