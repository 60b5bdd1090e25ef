// What the game's window tells the desktop about itself: its class
// ("nightrun", "Nightrun", which the desktop entry's StartupWMClass names)
// and its icon, made from the game's own pictures at build time.
#pragma once

namespace nightrun::platform {

// Call before install_allegro: Allegro's X11 driver gives the window these
// when it creates it (the title is set with the graphics mode).
void name_window();

}  // namespace nightrun::platform
