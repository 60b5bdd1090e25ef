// The level objects' pass: animation, drawing, pickups and deadly contact.
#pragma once

namespace nightrun::objects {

inline constexpr int gone = -1;
inline constexpr int deadly_image = 0;
inline constexpr int gem_image = 1;  // 100 points
inline constexpr int ammo_image_first = 4;
inline constexpr int ammo_image_last = 5;
inline constexpr int star_image_first = 8;  // 200 points, 8..11
inline constexpr int star_image_last = 11;
inline constexpr int animation_period = 10;  // frames each picture of a cycle shows

void update_objects();

}  // namespace nightrun::objects
