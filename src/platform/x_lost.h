// The X display going away while the game runs.
//
// Xlib's own answer to a broken connection is to print a line and call
// exit() on whichever thread noticed it, usually Allegro's X event thread.
// exit() then runs Allegro's shutdown while the main thread may still be
// drawing into the window it is tearing down, and the game dies of a
// signal. Here the first thread that finds the display gone writes one
// line naming it, puts the terminal back and ends the process at once with
// exit code 1, running no exit handler; any other thread that finds it gone
// meanwhile waits for that end.
#pragma once

namespace nightrun::platform {

// Takes over Xlib's handling of a lost display, and of any X protocol error
// (which Xlib would likewise answer with exit()). Call once the display is open.
void watch_x_display();

}  // namespace nightrun::platform
