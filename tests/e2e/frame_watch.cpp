/*
 * Samples two regions of an X window on a background thread and turns differences between
 * successive samples into timestamps. The constructor opens a display connection of its own and
 * then starts the thread; run() grabs, compares and records until stop_ is set or a grab comes
 * back empty. The results are shared under mutex_, so the getters hand out copies, and the
 * destructor joins the thread before it closes the connection that thread uses.
 */
#include "frame_watch.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace nightrun::e2e {

namespace {

constexpr int strip_top = 360, strip_height = 40, picture_width = 640;
constexpr int score_left = 500, score_width = 140, score_height = 10;

// A part of the window in game pixels (one window pixel of each square).
std::vector<uint32_t> grab(Display* display, unsigned long window, int factor, int x, int y, int w, int h) {
  std::vector<uint32_t> pixels;
  XImage* image = XGetImage(display, window, x * factor, y * factor, static_cast<unsigned>(w * factor),
                            static_cast<unsigned>(h * factor), AllPlanes, ZPixmap);
  if (image == nullptr) return pixels;
  pixels.reserve(static_cast<size_t>(w) * h);
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i)
      pixels.push_back(static_cast<uint32_t>(XGetPixel(image, i * factor, j * factor)) & 0xFFFFFF);
  XDestroyImage(image);
  return pixels;
}

// The rightmost column of the strip with a bright pixel, -1 for none.
int front(const std::vector<uint32_t>& strip) {
  int right = -1;
  for (size_t i = 0; i < strip.size(); ++i) {
    const uint32_t p = strip[i];
    // The three channels together must exceed 96: (32, 32, 32) still counts as dark, (33, 32, 32)
    // as bright.
    if (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) > 96)
      right = std::max(right, static_cast<int>(i % picture_width));
  }
  return right;
}

}  // namespace

FrameWatch::FrameWatch(const XServer& x, unsigned long window, int factor) : window_(window), factor_(factor) {
  display_ = XOpenDisplay(x.display().c_str());
  if (display_ == nullptr) throw std::runtime_error("cannot open the X display " + x.display());
  thread_ = std::thread([this] { run(); });
}

FrameWatch::~FrameWatch() {
  stop_ = true;
  thread_.join();
  XCloseDisplay(static_cast<Display*>(display_));
}

std::optional<Clock::time_point> FrameWatch::score_changed() const {
  std::lock_guard lock(mutex_);
  return score_changed_;
}

std::vector<Clock::time_point> FrameWatch::steps() const {
  std::lock_guard lock(mutex_);
  return steps_;
}

void FrameWatch::run() {
  auto* display = static_cast<Display*>(display_);
  std::vector<uint32_t> first_score;
  int last_front = -1;
  Clock::time_point before = Clock::now();  // the start of the picture before this one
  while (!stop_) {
    const auto start = Clock::now();
    const auto score = grab(display, window_, factor_, score_left, 0, score_width, score_height);
    const auto strip = grab(display, window_, factor_, 0, strip_top, picture_width, strip_height);
    if (score.empty() || strip.empty()) break;
    const int f = front(strip);
    {
      std::lock_guard lock(mutex_);
      // The reference is replaced in each round until three steps are noted; a score change before
      // that goes unreported.
      if (steps_.size() < 3) first_score = score;  // the score as the game started
      else if (!score_changed_ && score != first_score) score_changed_ = before;
      // The first sighting only sets the mark. Fronts of -1, 100, 100, 104, 102 give one step, at
      // 104.
      if (f > last_front) {
        if (last_front >= 0) steps_.push_back(before);
        last_front = f;
      }
    }
    before = start;
  }
}

}  // namespace nightrun::e2e
