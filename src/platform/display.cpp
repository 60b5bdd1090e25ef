#include "platform/display.h"

#include <allegro.h>
// Allegro's X11 driver: the display connection, its windows and its key map.
#include <xalleg.h>
#include <X11/Xatom.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/console.h"

namespace nightrun::platform {

namespace {

int picture_width = 0, picture_height = 0;
ScreenSettings wanted;
bool fullscreen = false;
Layout layout;
BITMAP* scaled = nullptr;  // the frame at layout.factor, before it goes to the screen
volatile int switch_requested = 0;

// ----------------------------------------------------------------- the keys

bool is_enter(int scancode) { return scancode == KEY_ENTER || scancode == KEY_ENTER_PAD; }

// Whether an Enter key is down, and whether the press being handled now is
// a new one rather than the keyboard's repeat of a key held down.
volatile int enter_down = 0;
volatile int new_enter_press = 0;

// Allegro's callbacks, on its input thread. Every press and release first:
void on_key_change(int scancode) {
  if (!is_enter(scancode & 0x7F)) return;
  const bool pressed = (scancode & 0x80) == 0;
  new_enter_press = pressed && !enter_down;
  enter_down = pressed;
}

// Then what goes into the key buffer: Alt+Enter (either Enter, either Alt)
// asks for one switch per press and goes no further, so it never reaches
// the key buffer.
int on_key(int key_value, int* scancode) {
  if (is_enter(*scancode) && (key[KEY_ALT] || key[KEY_ALTGR])) {
    if (new_enter_press) switch_requested = 1;
    new_enter_press = 0;
    *scancode = 0;
    return 0;
  }
  return key_value;
}

bool on_x11() { return system_driver != nullptr && system_driver->id == SYSTEM_XWINDOWS && _xwin.display; }

int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// Unmapping the window for the new mode made the keyboard driver let go of
// every key; the keys still held down are held again, so a walk or a held
// jump goes on as before.
void hold_keys_still_down() {
  XLOCK();
  XSync(_xwin.display, False);
  XUNLOCK();
  _xwin_handle_input();  // the focus change from the unmapping, before the keys are read
  char down[32];
  XLOCK();
  XQueryKeymap(_xwin.display, down);
  XUNLOCK();
  for (int code = 0; code < 256; ++code) {
    if (!(down[code / 8] & (1 << (code % 8)))) continue;
    const int scancode = _xwin.keycode_to_scancode[code];
    if (scancode > 0 && scancode < KEY_MAX && !key[scancode]) _handle_key_press(-1, scancode);
  }
}

// ------------------------------------------------------------- the window

Atom atom(const char* name) { return XInternAtom(_xwin.display, name, False); }

// The window manager's full-screen state: as a property for the window's next
// mapping, and as a request for the window as it is mapped now.
void mark_fullscreen(bool on) {
  XLOCK();
  const Atom state = atom("_NET_WM_STATE");
  Atom full = atom("_NET_WM_STATE_FULLSCREEN");
  if (on) {
    XChangeProperty(_xwin.display, _xwin.wm_window, state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&full), 1);
    XMoveWindow(_xwin.display, _xwin.wm_window, 0, 0);
  } else {
    XDeleteProperty(_xwin.display, _xwin.wm_window, state);
  }
  XUNLOCK();
}

void ask_window_manager(bool on) {
  constexpr long remove = 0, add = 1, from_application = 1;
  XLOCK();
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = _xwin.wm_window;
  event.xclient.message_type = atom("_NET_WM_STATE");
  event.xclient.format = 32;
  event.xclient.data.l[0] = on ? add : remove;
  event.xclient.data.l[1] = static_cast<long>(atom("_NET_WM_STATE_FULLSCREEN"));
  event.xclient.data.l[3] = from_application;
  XSendEvent(_xwin.display, DefaultRootWindow(_xwin.display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XUNLOCK();
}

// The keyboard comes back to the window that was just mapped again.
void take_focus() {
  XLOCK();
  XSync(_xwin.display, False);
  const auto previous = XSetErrorHandler(ignore_x_error);  // not viewable yet: no focus, no harm
  XSetInputFocus(_xwin.display, _xwin.wm_window, RevertToParent, CurrentTime);
  XSync(_xwin.display, False);
  XSetErrorHandler(previous);
  XUNLOCK();
}

// ------------------------------------------------------------- the mode

Layout layout_for(bool full) {
  int w = picture_width, h = picture_height;
  if (get_desktop_resolution(&w, &h) != 0 || w <= 0 || h <= 0) {
    w = picture_width;
    h = picture_height;
  }
  return full ? fullscreen_layout(w, h, picture_width, picture_height, wanted.scale)
              : window_layout(w, h, picture_width, picture_height, wanted.scale);
}

bool set_mode(bool full, std::string& error) {
  const Layout next = layout_for(full);
  if (on_x11()) mark_fullscreen(full);
  if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, next.width, next.height, 0, 0) != 0) {
    error = allegro_error;
    return false;
  }
  if (on_x11()) ask_window_manager(full);
  if (scaled != nullptr) destroy_bitmap(scaled);
  scaled = nullptr;
  if (next.factor > 1) {
    scaled = create_bitmap(picture_width * next.factor, picture_height * next.factor);
    if (scaled == nullptr) {
      error = "out of memory for the scaled picture";
      return false;
    }
  }
  fullscreen = full;
  layout = next;
  return true;
}

// Alt+Enter: the other mode, with the palette as it was and the keys still held.
void switch_screen() {
  PALETTE palette;
  get_palette(palette);
  std::string error;
  const bool was_full = fullscreen;
  if (!set_mode(!was_full, error) && !set_mode(was_full, error)) {
    console_restore();
    std::fprintf(stderr, "nightrun: cannot set the graphics mode again: %s\n", error.c_str());
    std::exit(1);
  }
  set_palette(palette);
  if (on_x11()) {
    take_focus();
    hold_keys_still_down();
  }
}

}  // namespace

int largest_factor(int room_w, int room_h, int picture_w, int picture_h) {
  if (picture_w <= 0 || picture_h <= 0) return 1;
  return std::max(1, std::min(room_w / picture_w, room_h / picture_h));
}

Layout window_layout(int desktop_w, int desktop_h, int picture_w, int picture_h, int scale) {
  const int factor =
      scale == scale_auto
          ? largest_factor(desktop_w - frame_room_width, desktop_h - frame_room_height, picture_w, picture_h)
          : std::min(scale, largest_factor(desktop_w, desktop_h, picture_w, picture_h));
  return Layout{picture_w * factor, picture_h * factor, factor, 0, 0};
}

Layout fullscreen_layout(int desktop_w, int desktop_h, int picture_w, int picture_h, int scale) {
  int factor = largest_factor(desktop_w, desktop_h, picture_w, picture_h);
  if (scale != scale_auto) factor = std::min(factor, scale);
  const int w = std::max(desktop_w, picture_w * factor);
  const int h = std::max(desktop_h, picture_h * factor);
  return Layout{w, h, factor, (w - picture_w * factor) / 2, (h - picture_h * factor) / 2};
}

bool open_screen(const ScreenSettings& settings, int picture_w, int picture_h, const char* title,
                 std::string& error) {
  picture_width = picture_w;
  picture_height = picture_h;
  wanted = settings;
  if (!set_mode(settings.fullscreen, error)) return false;
  set_window_title(title);
  keyboard_lowlevel_callback = on_key_change;
  keyboard_ucallback = on_key;
  return true;
}

void show_frame(BITMAP* frame) {
  if (switch_requested) {
    switch_requested = 0;
    switch_screen();
  }
  if (scaled == nullptr) {
    blit(frame, screen, 0, 0, layout.left, layout.top, frame->w, frame->h);
    return;
  }
  stretch_blit(frame, scaled, 0, 0, frame->w, frame->h, 0, 0, scaled->w, scaled->h);
  blit(scaled, screen, 0, 0, layout.left, layout.top, scaled->w, scaled->h);
}

const Layout& current_layout() { return layout; }

}  // namespace nightrun::platform
