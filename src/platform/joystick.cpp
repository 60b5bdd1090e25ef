#include "platform/joystick.h"

#include <allegro.h>

#include <cerrno>

namespace nightrun::platform {

namespace {

int centre = 0;

JOYSTICK_AXIS_INFO& horizontal() { return joy[0].stick[0].axis[0]; }

bool have_stick() { return num_joysticks > 0 && joy[0].num_sticks > 0; }

}  // namespace

// A device that has gone (unplugged) answers reads with ENODEV: from then on
// the stick reads as at rest and is no longer polled.
void read_joystick() {
  if (num_joysticks == 0) return;
  errno = 0;
  poll_joystick();
  if (errno == ENODEV || errno == EIO) {
    remove_joystick();
    return;
  }
  if (!have_stick()) return;
  JOYSTICK_AXIS_INFO& axis = horizontal();
  axis.d1 = stick_left(axis.pos, centre);
  axis.d2 = stick_right(axis.pos, centre);
}

void start_joystick() {
  if (install_joystick(JOY_TYPE_AUTODETECT) != 0) return;  // no stick: keyboard only, quietly
  // install_joystick has read the device's state once.
  centre = have_stick() ? horizontal().pos : 0;
  read_joystick();
}

bool joystick_found() { return have_stick(); }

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
