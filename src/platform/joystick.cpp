#include "platform/joystick.h"

#include <allegro.h>

namespace nightrun::platform {

namespace {
void poll_hardware() { poll_joystick(); }
}  // namespace

JoystickSource joystick_source = poll_hardware;

int calibrate_joystick_tl() {
  if (num_joysticks < 1) return -1;
  // Drivers that need calibration ask for it through this flag, one step at
  // a time; the player has already been told to hold the stick upper left.
  for (int step = 0; step < 8 && (joy[0].flags & JOYFLAG_CALIBRATE); ++step) {
    if (calibrate_joystick(0) != 0) return -1;
  }
  return 0;
}

}  // namespace nightrun::platform
