// The game's frames as the window shows them, watched from outside: the
// figure walking on the ground (its front moving on from frame to frame)
// and the score. For measuring when frames reach the screen.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "harness.h"

namespace nightrun::e2e {

// Takes pictures of two parts of the window as fast as it can, on a thread
// of its own: the score, and a strip above the ground (y 360 to 400 of the
// game's picture, as in a level whose ground is at y 400 and which has no
// sky). Notes each frame in which the walking figure's front moved on (a
// fade never moves it on) and when the score first changed. Every time is
// the start of the picture before the one that showed the change: the
// earliest the change can have been on the screen.
class FrameWatch {
 public:
  // `factor`: the whole scale of the picture in the window.
  FrameWatch(const XServer& x, unsigned long window, int factor = 1);
  ~FrameWatch();
  FrameWatch(const FrameWatch&) = delete;
  FrameWatch& operator=(const FrameWatch&) = delete;

  [[nodiscard]] std::optional<Clock::time_point> score_changed() const;
  [[nodiscard]] std::vector<Clock::time_point> steps() const;

 private:
  void run();
  void* display_ = nullptr;  // Display*
  unsigned long window_;
  int factor_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::optional<Clock::time_point> score_changed_;
  std::vector<Clock::time_point> steps_;
  std::thread thread_;
};

}  // namespace nightrun::e2e
