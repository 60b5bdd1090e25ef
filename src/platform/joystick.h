// The joystick: Allegro's own driver (on Linux the kernel's joystick device),
// and the read of each frame.
#pragma once

namespace nightrun::platform {

// Installs Allegro's joystick driver as its configuration says ([joystick]
// joytype, joystick_device), else the first stick found, and takes the
// first stick's horizontal position now as its centre. Without a stick the
// game reads a stick at rest and says nothing.
void start_joystick();

// Whether start_joystick found a stick to play with.
[[nodiscard]] bool joystick_found();

// Reads the joystick into Allegro's joy[] state (joy_left, joy_right,
// joy_b1, joy_b2); sample_input (platform/input.h) calls it once a frame.
void read_joystick();

// How far (in Allegro's -128..127 positions) the stick must leave its centre
// to count as left or right: a quarter of the way, as Allegro's driver has it.
inline constexpr int stick_threshold = 32;

// Left and right from a horizontal position measured against the centre.
[[nodiscard]] constexpr bool stick_left(int position, int centre) { return position - centre <= -stick_threshold; }
[[nodiscard]] constexpr bool stick_right(int position, int centre) { return position - centre >= stick_threshold; }

// One-step calibration with the stick held in its upper left position, for
// drivers that ask for calibration; the kernel's joystick devices need none
// (they are calibrated by the system, jscal), so there it does nothing.
int calibrate_joystick_tl();

}  // namespace nightrun::platform
