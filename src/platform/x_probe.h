// A time limit on reaching the X server.
//
// Xlib waits without limit: for a server that accepts the connection and
// never answers, and for an authority file that never ends (XAUTHORITY
// naming /dev/zero). Before Allegro connects, a child process connects
// once and is given a few seconds to do so.
#pragma once

#include <string>

namespace nightrun::platform {

inline constexpr int x_connect_seconds = 5;

// False, with one line in `error`, when connecting to `display` did not
// finish within `seconds`. True otherwise, also when the connection failed
// (Allegro then says so itself).
bool x_display_answers(const std::string& display, int seconds, std::string& error);

}  // namespace nightrun::platform
