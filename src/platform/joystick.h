// The joystick read of each frame.
#pragma once

namespace nightrun::platform {

// Reads the joystick into Allegro's joy[] state (joy_left, joy_right,
// joy_b1, joy_b2). The game polls the hardware; a headless run replaces
// the source with scripted input.
using JoystickSource = void (*)();
extern JoystickSource joystick_source;

inline void read_joystick() { joystick_source(); }

// One-step calibration with the stick held in its upper left position.
// Allegro on this platform has no such call; drivers that need no calibration
// are left as they are.
int calibrate_joystick_tl();

}  // namespace nightrun::platform
