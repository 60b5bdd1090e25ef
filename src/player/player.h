// The player: its fields, the per-frame update, block collision and shots.
#pragma once

#include <array>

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

extern int x, y;  // top-left of the player's bitmap
extern float xv, yv;
extern int walking;    // -1 walking, 0 standing
extern int xdir;       // 1 right, -1 left
extern int frame;      // picture index in plyrgfx.dat
extern int framestep;  // direction of the walking cycle
extern int airborne;   // -1 in the air
extern int jumplock;   // -1 while still in the air after the fall of the latest update
extern int onblock;    // block last landed on; 0 also means none
extern int boxleft, boxtop, boxright, boxbottom;

// x, y, airborne, walking, xdir, framestep and xv as at start-up and after F1.
void reset_position();

// Every player field to its start value (start-up).
void start_player();

void update_player();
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
};

extern std::array<Shot, max_shots> shots;
extern int shot_count;

void fire_shot();
void update_shots();
void clear_shots();

}  // namespace nightrun::player
