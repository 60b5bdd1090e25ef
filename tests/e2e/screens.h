// Pictures of the game compared as the player sees them: every pixel as the
// colour it shows, at the palette's own precision (6 bits per channel), so a
// window picture and a replay picture (8-bit with the palette) compare
// exactly.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace nightrun::e2e {

struct Screen {
  int w = 0, h = 0;
  std::vector<uint32_t> colour;  // r << 12 | g << 6 | b, each 0..63
  [[nodiscard]] uint32_t at(int x, int y) const { return colour[static_cast<size_t>(y) * w + x]; }
};

[[nodiscard]] uint32_t vga_colour(int r, int g, int b);  // 0..63 each

// Allegro in the test process, only to read and write the game's files: no display, no sound.
void start_allegro();

// The window's picture; each 8-bit channel comes back to the 6 bits it was made from.
[[nodiscard]] Screen screen_of(const Window::Picture& picture);

// The pictures nightrun-replay makes of the given frames of LEVEL under SCRIPT,
// run in `dir` (which holds the datafiles).
[[nodiscard]] std::vector<Screen> replay_screens(const fs::path& dir, const fs::path& level,
                                                 const std::string& script, const std::vector<int>& frames);

// The 256 colours of the game's palette (object 0 of plyrgfx.dat in `dir`).
[[nodiscard]] std::vector<uint32_t> game_palette(const fs::path& dir);

// Pixels where the two differ (every pixel when their sizes differ).
[[nodiscard]] size_t differing_pixels(const Screen& a, const Screen& b);

// Takes pictures of the window until one is exactly one of `expected`, or
// `timeout` has passed.
struct PictureMatch {
  int index = -1;               // which of `expected` was shown, -1 for none
  size_t fewest = SIZE_MAX;     // the fewest differing pixels seen (0 on a match)
  Screen seen;                  // the last picture taken
  explicit operator bool() const { return index >= 0; }
};
[[nodiscard]] PictureMatch wait_for_picture(const Window& window, const std::vector<Screen>& expected,
                                            milliseconds timeout);

// The bounding box of the pixels where `a` and `b` differ, limited to pixels
// where every picture of `still` agrees (so animation is left out).
struct Box {
  int left = 0, top = 0, right = -1, bottom = -1;  // inclusive; empty when right < left
  [[nodiscard]] bool empty() const { return right < left; }
};
[[nodiscard]] Box changed_box(const Screen& a, const Screen& b, const std::vector<Screen>& still);

// "press esc" as the game writes it: Allegro's 8x8 font, the text's colour on colour 0.
// Returns a w x 8 mask: 1 where a letter pixel is.
[[nodiscard]] std::vector<uint8_t> text_mask(const std::string& text, int& width);

// Pictures of the window taken one after another on a thread of its own,
// from construction until stop() or until a picture with the fingerprint
// `last` is taken, each kept as a fingerprint of its pixels (the last few
// whole, to show on a failure). The window is the film's while it runs.
class WindowFilm {
 public:
  explicit WindowFilm(const Window& window, uint64_t last = 0);
  ~WindowFilm();
  WindowFilm(const WindowFilm&) = delete;
  WindowFilm& operator=(const WindowFilm&) = delete;
  void stop();
  // Waits until the picture `last` was taken; false on timeout.
  bool wait_for_last(milliseconds timeout);
  // Fingerprints of the pictures taken, a picture the same as the one
  // before it counted once.
  [[nodiscard]] const std::vector<uint64_t>& prints() const { return prints_; }
  [[nodiscard]] const std::vector<Screen>& last_pictures() const { return last_; }

 private:
  void run();
  const Window& window_;
  const uint64_t last_print_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> ended_{false};
  std::vector<uint64_t> prints_;
  std::vector<Screen> last_;
  std::thread thread_;
};

[[nodiscard]] uint64_t fingerprint(const Screen& screen);

// Whether every picture of `film` is one of `expected` (a run's frames in
// order), the frames they show never going back.
[[nodiscard]] ::testing::AssertionResult shows_frames_in_order(const WindowFilm& film,
                                                               const std::vector<Screen>& expected);

// Writes a screen as a PNG next to the test's output, for a failure to be looked at.
void save_screen(const Screen& screen, const fs::path& path);

}  // namespace nightrun::e2e
