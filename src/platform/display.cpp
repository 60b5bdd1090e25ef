#include "platform/display.h"

#include <allegro.h>
// Allegro's X11 driver: the display connection, its windows and its key map.
#include <xalleg.h>
#include <X11/Xatom.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/console.h"
#include "platform/scaler.h"

namespace nightrun::platform {

namespace {

int picture_width = 0, picture_height = 0;
ScreenSettings wanted;
bool fullscreen = false;
Layout layout;
BITMAP* scaled = nullptr;  // the frame at layout.factor, before it goes to the screen
volatile int switch_requested = 0;

bool on_x11();

// ------------------------------------------------------- the fast picture
//
// Allegro's way to a scaled window is three passes over the big picture:
// stretch_blit into a bitmap of the window's size, the copy of that into its
// 8-bit screen, and its conversion of the whole screen to the X server's
// pixels. Where the X server takes 32-bit pixels in our byte order, the
// frame instead goes once from the game's 640x480 indices straight into the
// image Allegro keeps of the window (the one it shows again on an Expose),
// one palette lookup per game pixel, and that image is put to the window.
// Allegro's own 8-bit screen then lags behind the window; it is brought up
// to date (finish_presenting) before anything of Allegro's reads it again:
// a palette change, a fade, a new mode.
//
// The colours are Allegro's own: each palette index is drawn once through
// Allegro onto its screen and read back from the image it converted it to
// (without drawing the window), whenever the palette has changed.
//
// Pacing. Putting a 4x picture to the X server takes it several ms of work;
// the game's frame must not wait for that. A thread of its own takes each
// frame (copied from the back buffer, so the game draws the next one
// meanwhile), converts it and puts it, then waits until the X server has
// drawn it. The next frame waits until that one is done, so every frame is
// shown once and in order, none skipped. The thread's X calls are made under
// Allegro's X lock like Allegro's own; the main thread makes none while the
// thread is busy.

constexpr int probe_width = 256;  // one pixel for each palette index

struct Fast {
  bool usable = false;        // the window's image takes our 32-bit pixels
  bool colours_ready = false;
  std::uint32_t colours[256]{};
  PALETTE probed_palette{};   // the palette the colours were read for
  BITMAP* probe = nullptr;    // the indices 0..255 in a row
  BITMAP* saved = nullptr;    // what the probe covered on the screen
  BITMAP* handed = nullptr;   // the frame the thread shows
  bool screen_behind = false; // the window shows a frame Allegro's screen lacks
} fast;

class Presenter {
public:
  // Waits until the frame before is on the screen, then hands `frame` over.
  void hand(BITMAP* frame) {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return !pending_ && !busy_; });
    blit(frame, fast.handed, 0, 0, 0, 0, frame->w, frame->h);
    pending_ = true;
    lock.unlock();
    wake_.notify_one();
  }

  void wait_idle() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return !pending_ && !busy_; });
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      quitting_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  // Starts the thread (once; at start-up, so the frame loop allocates nothing).
  void start() {
    std::lock_guard lock(mutex_);
    if (thread_.joinable()) return;
    quitting_ = false;
    thread_ = std::thread([this] { run(); });
    // Gone before Allegro's exit handler takes the screen away (registered
    // after it, so it runs first).
    static const bool stops_at_exit = std::atexit([] { presenter().stop(); }) == 0;
    (void)stops_at_exit;
  }

  static Presenter& presenter() {
    static Presenter instance;
    return instance;
  }

private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return pending_ || quitting_; });
      if (!pending_) return;
      pending_ = false;
      busy_ = true;
      lock.unlock();
      put_frame();
      lock.lock();
      busy_ = false;
      done_.notify_all();
    }
  }

  static void put_frame();

  std::mutex mutex_;
  std::condition_variable wake_, done_;
  bool pending_ = false, busy_ = false, quitting_ = false;
  std::thread thread_;
};

void Presenter::put_frame() {
  XImage* image = _xwin.ximage;
  BITMAP* frame = fast.handed;
  const IndexedPicture picture{frame->line[0], frame->w, frame->h, frame->line[1] - frame->line[0]};
  const int w = frame->w * layout.factor, h = frame->h * layout.factor;
  std::uint8_t* corner = reinterpret_cast<std::uint8_t*>(image->data) +
                         static_cast<std::ptrdiff_t>(layout.top) * image->bytes_per_line + layout.left * 4;
  // Allegro's input thread may show the image again meanwhile (an Expose);
  // at worst that shows part of this frame a few ms early.
  scale_picture(picture, fast.colours, layout.factor, corner, image->bytes_per_line);
  XLOCK();
#ifdef ALLEGRO_XWINDOWS_WITH_SHM
  if (_xwin.use_shm)
    XShmPutImage(_xwin.display, _xwin.window, _xwin.gc, image, layout.left, layout.top, layout.left, layout.top,
                 static_cast<unsigned>(w), static_cast<unsigned>(h), False);
  else
#endif
    XPutImage(_xwin.display, _xwin.window, _xwin.gc, image, layout.left, layout.top, layout.left, layout.top,
              static_cast<unsigned>(w), static_cast<unsigned>(h));
  // Drawn, and done reading the shared image, before the next frame goes into it.
  XSync(_xwin.display, False);
  XUNLOCK();
}

bool host_is_little_endian() {
  const std::uint32_t one = 1;
  std::uint8_t first = 0;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

// Whether the window's image takes our pixels: 32 bits each, in our byte order.
bool image_takes_our_pixels() {
  const XImage* image = _xwin.ximage;
  return on_x11() && image != nullptr && screen != nullptr && bitmap_color_depth(screen) == 8 &&
         image->bits_per_pixel == 32 && image->byte_order == (host_is_little_endian() ? LSBFirst : MSBFirst) &&
         image->width >= layout.width && image->height >= layout.height && _xwin.scroll_x == 0 &&
         _xwin.scroll_y == 0;
}

void draw_nothing(int, int, int, int) {}

// Allegro's own colours for the palette now set: each index drawn on its
// screen and read back from the window's image Allegro converted it into,
// then what the probe covered put back; the window is not drawn meanwhile.
void probe_colours() {
  XLOCK();
  const auto redrawer = _xwin_window_redrawer;
  _xwin_window_redrawer = draw_nothing;
  XUNLOCK();
  blit(screen, fast.saved, 0, 0, 0, 0, probe_width, 1);
  blit(fast.probe, screen, 0, 0, 0, 0, probe_width, 1);
  XLOCK();
  std::memcpy(fast.colours, _xwin.ximage->data, sizeof fast.colours);
  XUNLOCK();
  blit(fast.saved, screen, 0, 0, 0, 0, probe_width, 1);
  XLOCK();
  _xwin_window_redrawer = redrawer;
  XUNLOCK();
  get_palette(fast.probed_palette);
  fast.colours_ready = true;
}

bool palette_changed() {
  PALETTE now;
  get_palette(now);
  return std::memcmp(now, fast.probed_palette, sizeof now) != 0;
}

// Bitmaps the fast path needs; false when there is no memory for them.
bool prepare_fast() {
  if (fast.probe == nullptr) {
    fast.probe = create_bitmap_ex(8, probe_width, 1);
    fast.saved = create_bitmap_ex(8, probe_width, 1);
    fast.handed = create_bitmap_ex(8, picture_width, picture_height);
    if (fast.probe == nullptr || fast.saved == nullptr || fast.handed == nullptr) return false;
    for (int i = 0; i < probe_width; ++i) fast.probe->line[0][i] = static_cast<std::uint8_t>(i);
  }
  return true;
}

// Allegro's screen shows the last frame again, as its own blit would have
// left it (a no-op when it already does).
void bring_screen_up_to_date() {
  Presenter::presenter().wait_idle();
  if (!fast.screen_behind) return;
  fast.screen_behind = false;
  if (scaled == nullptr) {
    blit(fast.handed, screen, 0, 0, layout.left, layout.top, fast.handed->w, fast.handed->h);
    return;
  }
  stretch_blit(fast.handed, scaled, 0, 0, fast.handed->w, fast.handed->h, 0, 0, scaled->w, scaled->h);
  blit(scaled, screen, 0, 0, layout.left, layout.top, scaled->w, scaled->h);
}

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
  bring_screen_up_to_date();
  fast.usable = false;
  fast.colours_ready = false;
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
  fast.usable = image_takes_our_pixels() && prepare_fast();
  if (fast.usable) Presenter::presenter().start();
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
  const bool fits = bitmap_color_depth(frame) == 8 && frame->w == picture_width && frame->h == picture_height;
  if (fast.usable && fits) {
    if (!fast.colours_ready || palette_changed()) {
      bring_screen_up_to_date();
      probe_colours();
    }
    fast.screen_behind = true;
    Presenter::presenter().hand(frame);
    return;
  }
  bring_screen_up_to_date();
  if (scaled == nullptr) {
    blit(frame, screen, 0, 0, layout.left, layout.top, frame->w, frame->h);
    return;
  }
  stretch_blit(frame, scaled, 0, 0, frame->w, frame->h, 0, 0, scaled->w, scaled->h);
  blit(scaled, screen, 0, 0, layout.left, layout.top, scaled->w, scaled->h);
}

void finish_presenting() { bring_screen_up_to_date(); }

void wait_until_presented() { Presenter::presenter().wait_idle(); }

bool presenting_directly() { return fast.usable; }

const Layout& current_layout() { return layout; }

}  // namespace nightrun::platform
