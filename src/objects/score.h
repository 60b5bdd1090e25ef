// Score, ammunition, the rising award popups and the score display.
#pragma once

#include <array>

namespace nightrun::objects {

inline constexpr int max_popups = 64;
inline constexpr int popup_rise = 24;  // frames a popup is shown, one pixel higher each
inline constexpr int free_slot = -1;
inline constexpr int gem_points = 100;
inline constexpr int star_points = 200;
inline constexpr int ammo_points = 1;  // an ammunition pickup's score
inline constexpr int ammo_per_pickup = 5;
inline constexpr int pickup_volume = 210;
inline constexpr int sample_pan = 128;
inline constexpr int sample_pitch = 1000;  // the sample's own pitch
inline constexpr int score_colour = 48;
inline constexpr int ammo_colour = 80;
inline constexpr int hud_x = 500;
inline constexpr int score_y = 1;
inline constexpr int ammo_y = 8;

void award(int points, int x, int y);
void update_popups();
void draw_hud();

// Slots in use.
[[nodiscard]] int popups_in_use();

// score, ammo and the popup table as at start-up.
void start_score();

}  // namespace nightrun::objects
