#include "platform/window_identity.h"

#include <allegro.h>
#include <xalleg.h>

// The XPM data Allegro's X11 driver makes the window's icon from; it holds
// Allegro's own until a program sets its own.
extern "C" void* allegro_icon;
// Written by nightrun-icon at build time.
extern "C" const char* nightrun_icon_xpm[];

namespace nightrun::platform {

void name_window() {
  allegro_icon = static_cast<void*>(nightrun_icon_xpm);
  xwin_set_window_name("nightrun", "Nightrun");
}

}  // namespace nightrun::platform
