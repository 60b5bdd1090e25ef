// The game's screen on X11: a window or the whole desktop, showing the
// 640x480 picture scaled by a whole factor, each game pixel an exact square,
// and Alt+Enter switching between the two.
#pragma once

#include <allegro.h>

#include <string>

#include "platform/settings.h"

namespace nightrun::platform {

// Room the window manager's frame and panels take around a window.
inline constexpr int frame_room_width = 32;
inline constexpr int frame_room_height = 64;

// Where the picture goes: the screen Allegro is asked for, the whole factor
// and the picture's top-left corner on it.
struct Layout {
  int width = 0, height = 0;
  int factor = 1;
  int left = 0, top = 0;
  bool operator==(const Layout&) const = default;
};

// The largest whole factor (at least 1) at which a picture of picture_w x
// picture_h fits into room_w x room_h.
[[nodiscard]] int largest_factor(int room_w, int room_h, int picture_w, int picture_h);

// A window just big enough for the picture: with `scale` auto, the largest
// factor that fits the desktop with room for the window's frame; with a
// number, that factor unless the desktop cannot hold it.
[[nodiscard]] Layout window_layout(int desktop_w, int desktop_h, int picture_w, int picture_h, int scale);

// The whole desktop, the picture scaled the same way (without frame room)
// and centred.
[[nodiscard]] Layout fullscreen_layout(int desktop_w, int desktop_h, int picture_w, int picture_h, int scale);

// Sets the graphics mode for the picture of picture_w x picture_h as the
// settings ask, titles the window and starts watching for Alt+Enter. False
// with Allegro's reason in `error` when no mode can be had.
bool open_screen(const ScreenSettings& settings, int picture_w, int picture_h, const char* title,
                 std::string& error);

// Shows `frame` on the screen at the current scale (switching between window
// and full screen first when Alt+Enter asked for it). Before open_screen,
// `frame` is copied as it is.
void show_frame(BITMAP* frame);

// Waits until the frames handed to show_frame are on the screen, and
// leaves Allegro's screen bitmap showing the last one, for whatever of
// Allegro's reads it next (fade_out, a palette change).
void finish_presenting();

// Waits until the frames handed to show_frame are on the screen (for
// benchmarks).
void wait_until_presented();

// Whether frames go straight into the window's image (the X server takes
// 32-bit pixels) rather than through Allegro's blits.
[[nodiscard]] bool presenting_directly();

// The layout in use (for tests and benchmarks).
[[nodiscard]] const Layout& current_layout();

}  // namespace nightrun::platform
