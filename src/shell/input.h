// One frame's input: everything the passes read, sampled once a frame by the
// platform (or taken from a script), as bits of one small value.
#pragma once

#include <cstdint>

namespace nightrun {

using Input = uint32_t;

inline constexpr Input in_left = 1u << 0;   // left arrow
inline constexpr Input in_right = 1u << 1;  // right arrow
inline constexpr Input in_pad4 = 1u << 2;   // keypad 4: acts as the left arrow
inline constexpr Input in_pad6 = 1u << 3;   // keypad 6: acts as the right arrow
inline constexpr Input in_ctrl = 1u << 4;   // left Ctrl: jump
inline constexpr Input in_rctrl = 1u << 5;  // right Ctrl: read by nothing
inline constexpr Input in_space = 1u << 6;  // throw
inline constexpr Input in_f1 = 1u << 7;     // back to the start corner
inline constexpr Input in_esc = 1u << 8;    // quit (also the window's close button)
inline constexpr Input in_jleft = 1u << 9;  // the stick held left
inline constexpr Input in_jright = 1u << 10; // the stick held right
inline constexpr Input in_jb1 = 1u << 11;   // stick button 1: jump
inline constexpr Input in_jb2 = 1u << 12;   // stick button 2: throw

inline constexpr Input stick_bits = in_jleft | in_jright | in_jb1 | in_jb2;
inline constexpr Input every_input = (in_jb2 << 1) - 1;

[[nodiscard]] constexpr bool left_held(Input in) { return (in & (in_left | in_pad4)) != 0; }
[[nodiscard]] constexpr bool right_held(Input in) { return (in & (in_right | in_pad6)) != 0; }

}  // namespace nightrun
