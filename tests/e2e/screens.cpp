/*
 * Brings pictures from the window and from the replay tool into one form, a Screen of packed 6-bit
 * channels, so that they can be compared to the pixel. Expected pictures come from running
 * nightrun-replay; seen ones are polled by wait_for_picture or gathered by WindowFilm on a thread
 * of its own. A film keeps a fingerprint of each change and only a few whole pictures, and
 * shows_frames_in_order matches those fingerprints with the expected frames. The film's thread
 * takes no lock, so stop it before reading its results.
 */
#include "screens.h"

#include <allegro.h>
#include <loadpng.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace nightrun::e2e {

// SYSTEM_NONE lets Allegro work on bitmaps in memory without a display. Depth 8 without conversion
// keeps indexed pictures indexed, so getpixel gives palette indices.
void start_allegro() {
  static bool started = false;
  if (started) return;
  started = true;
  install_allegro(SYSTEM_NONE, &errno, atexit);
  set_color_depth(8);
  set_color_conversion(COLORCONV_NONE);
}

namespace {

uint32_t colour_of(const RGB& c) { return vga_colour(c.r, c.g, c.b); }

// `picture` must be 8 bits deep, as its pixel values index the palette.
Screen screen_of(BITMAP* picture, const RGB* palette) {
  Screen s;
  s.w = picture->w;
  s.h = picture->h;
  s.colour.resize(static_cast<size_t>(s.w) * s.h);
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x) s.colour[static_cast<size_t>(y) * s.w + x] = colour_of(palette[getpixel(picture, x, y)]);
  return s;
}

}  // namespace

// Each channel must be from 0 to 63, since a larger value would spill into its neighbour. For
// example (63, 0, 1) gives 63 * 4096 + 1 = 258049.
uint32_t vga_colour(int r, int g, int b) {
  return static_cast<uint32_t>(r) << 12 | static_cast<uint32_t>(g) << 6 | static_cast<uint32_t>(b);
}

Screen screen_of(const Window::Picture& picture) {
  Screen s;
  s.w = picture.w;
  s.h = picture.h;
  s.colour.resize(picture.rgb.size());
  // The window has 8 bits a channel, the palette 6: dropping the low two bits makes them
  // comparable, so 255 becomes 63 and 130 becomes 32.
  for (size_t i = 0; i < picture.rgb.size(); ++i) {
    const uint32_t p = picture.rgb[i];
    s.colour[i] = vga_colour((p >> 16 & 0xFF) >> 2, (p >> 8 & 0xFF) >> 2, (p & 0xFF) >> 2);
  }
  return s;
}

std::vector<Screen> replay_screens(const fs::path& dir, const fs::path& level, const std::string& script,
                                   const std::vector<int>& frames) {
  start_allegro();
  TempDir scratch;
  const fs::path script_path = scratch.path() / "script.txt";
  write_file(script_path, script);
  std::vector<std::string> argv{std::string(NIGHTRUN_TOOL_DIR) + "/nightrun-replay", level.string(),
                                script_path.string()};
  for (int frame : frames) {
    argv.push_back("--shot");
    argv.push_back(std::to_string(frame) + ":" + (scratch.path() / (std::to_string(frame) + ".png")).string());
  }
  // A level may hold 512 full-screen blocks: give the replay time.
  const CommandResult run = run_command(argv, {}, dir, milliseconds(120000));
  // Throws instead of returning fewer pictures: callers index the result by the order of `frames`.
  if (!run.exit.ok())
    throw std::runtime_error("nightrun-replay failed (" + std::string(run.timed_out ? "timed out" : run.exit.describe()) +
                             "): " + run.err);
  std::vector<Screen> screens;
  for (int frame : frames) {
    PALETTE palette;
    const std::string png = (scratch.path() / (std::to_string(frame) + ".png")).string();
    BITMAP* picture = load_png(png.c_str(), palette);
    if (picture == nullptr) throw std::runtime_error("no replay picture of frame " + std::to_string(frame));
    screens.push_back(screen_of(picture, palette));
    destroy_bitmap(picture);
  }
  return screens;
}

std::vector<uint32_t> game_palette(const fs::path& dir) {
  start_allegro();
  const std::string path = (dir / "plyrgfx.dat").string();
  DATAFILE* data = load_datafile(path.c_str());
  if (data == nullptr || data[0].type != DAT_PALETTE) throw std::runtime_error("no palette in " + path);
  const RGB* palette = static_cast<const RGB*>(data[0].dat);
  std::vector<uint32_t> colours;
  // Copied out before the unload, because `palette` points into the datafile's memory.
  for (int i = 0; i < PAL_SIZE; ++i) colours.push_back(colour_of(palette[i]));
  unload_datafile(data);
  return colours;
}

size_t differing_pixels(const Screen& a, const Screen& b) {
  // Pictures of different sizes count as wholly different, by the larger one's pixel count, so
  // they never match while either has pixels.
  if (a.w != b.w || a.h != b.h) return std::max(a.colour.size(), b.colour.size());
  size_t count = 0;
  for (size_t i = 0; i < a.colour.size(); ++i) count += a.colour[i] != b.colour[i];
  return count;
}

// `seen` is the latest picture taken, while `fewest` is the minimum over all tries and all
// expected pictures. If several expected pictures are equal, the index of the last is kept.
PictureMatch wait_for_picture(const Window& window, const std::vector<Screen>& expected, milliseconds timeout) {
  PictureMatch match;
  wait_until(
      [&] {
        match.seen = screen_of(window.picture());
        for (size_t i = 0; i < expected.size(); ++i) {
          const size_t differing = differing_pixels(match.seen, expected[i]);
          match.fewest = std::min(match.fewest, differing);
          if (differing == 0) match.index = static_cast<int>(i);
        }
        return match.index >= 0;
      },
      timeout);
  return match;
}

Box changed_box(const Screen& a, const Screen& b, const std::vector<Screen>& still) {
  // Starts inside out, so when nothing changed the right edge stays at -1, left of the left edge.
  // Right and bottom are inclusive: one changed pixel at (5, 7) gives 5, 7, 5, 7.
  Box box{a.w, a.h, -1, -1};
  for (int y = 0; y < a.h; ++y)
    for (int x = 0; x < a.w; ++x) {
      if (a.at(x, y) == b.at(x, y)) continue;
      bool animated = false;
      // A pixel that varies among the `still` pictures changes by itself and is left out. With
      // `still` empty, every difference counts.
      for (const Screen& s : still) animated = animated || s.at(x, y) != still.front().at(x, y);
      if (animated) continue;
      box.left = std::min(box.left, x);
      box.top = std::min(box.top, y);
      box.right = std::max(box.right, x);
      box.bottom = std::max(box.bottom, y);
    }
  return box;
}

std::vector<uint8_t> text_mask(const std::string& text, int& width) {
  start_allegro();
  width = text_length(font, text.c_str());
  BITMAP* strip = create_bitmap(width, text_height(font));
  clear_to_color(strip, 0);
  // Drawn in colour 1 on 0, so the test for 1 below picks out the letters. The mask is row by row,
  // `width` entries to a row.
  textout_ex(strip, font, text.c_str(), 0, 0, 1, 0);
  std::vector<uint8_t> mask;
  for (int y = 0; y < strip->h; ++y)
    for (int x = 0; x < strip->w; ++x) mask.push_back(getpixel(strip, x, y) == 1);
  destroy_bitmap(strip);
  return mask;
}

void save_screen(const Screen& screen, const fs::path& path) {
  start_allegro();
  BITMAP* picture = create_bitmap_ex(24, screen.w, screen.h);
  for (int y = 0; y < screen.h; ++y)
    for (int x = 0; x < screen.w; ++x) {
      const uint32_t c = screen.at(x, y);
      // Repeats the top bits at the bottom so that the full range is reached: 63 becomes 255 and
      // 32 becomes 130, which screen_of would turn back into 32.
      const auto widen = [](uint32_t v) { return static_cast<int>(v << 2 | v >> 4); };
      putpixel(picture, x, y, makecol24(widen(c >> 12 & 63), widen(c >> 6 & 63), widen(c & 63)));
    }
  save_png(path.c_str(), picture, nullptr);
  destroy_bitmap(picture);
}

uint64_t fingerprint(const Screen& screen) {
  // The size goes in first, so that one plain colour at 2x8 and at 4x4 gives different prints.
  uint64_t h = 1469598103934665603ull ^ (static_cast<uint64_t>(screen.w) << 32 | static_cast<uint32_t>(screen.h));
  for (uint32_t c : screen.colour) h = (h ^ c) * 1099511628211ull;
  return h;
}

// The thread starts using the other members at once, so they must be initialised before it. The
// window must outlive the film. A `last` of 0 means that no picture ends the film.
WindowFilm::WindowFilm(const Window& window, uint64_t last)
    : window_(window), last_print_(last), thread_([this] { run(); }) {}

bool WindowFilm::wait_for_last(milliseconds timeout) {
  const bool seen = wait_until([this] { return ended_.load(); }, timeout);
  stop();
  return seen;
}

WindowFilm::~WindowFilm() { stop(); }

// May be called again, as the destructor does: after the first join the thread is no longer
// joinable.
void WindowFilm::stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void WindowFilm::run() {
  constexpr size_t kept = 4;
  while (!stop_) {
    Screen picture = screen_of(window_.picture());
    if (picture.w == 0) break;  // the window has gone
    const uint64_t print = fingerprint(picture);
    // Only changes are kept: pictures A, B, B, A leave the prints A, B, A.
    if (!prints_.empty() && prints_.back() == print) continue;
    prints_.push_back(print);
    if (last_.size() == kept) last_.erase(last_.begin());
    last_.push_back(std::move(picture));
    if (last_print_ != 0 && print == last_print_) break;
  }
  ended_ = true;
}

::testing::AssertionResult shows_frames_in_order(const WindowFilm& film, const std::vector<Screen>& expected) {
  std::vector<uint64_t> frames;
  for (const Screen& s : expected) frames.push_back(fingerprint(s));
  // Frames may be skipped but not revisited: for frames A, B, C, D the pictures A, C, D pass,
  // while A, C, B fail at B, since the search starts from C.
  size_t at = 0;  // the earliest frame the next picture may show
  const auto& prints = film.prints();
  if (prints.empty()) return ::testing::AssertionFailure() << "no picture was taken";
  for (size_t i = 0; i < prints.size(); ++i) {
    size_t j = at;
    while (j < frames.size() && frames[j] != prints[i]) ++j;
    if (j < frames.size()) {
      at = j;
      continue;
    }
    const bool earlier = std::find(frames.begin(), frames.end(), prints[i]) != frames.end();
    const size_t from_end = prints.size() - 1 - i;
    if (from_end < film.last_pictures().size()) {
      // Both lists end with the same picture, so they are lined up from the end: of 10 prints with
      // 4 pictures kept, print index 7 is 2 from the end and so picture index 1.
      save_screen(film.last_pictures()[film.last_pictures().size() - 1 - from_end],
                  fs::temp_directory_path() / "film-picture.png");
    }
    return ::testing::AssertionFailure()
           << "picture " << i + 1 << " of " << prints.size() << " taken "
           << (earlier ? "shows a frame before frame " + std::to_string(at + 1) + ", which an earlier picture showed"
                       : "is none of the run's " + std::to_string(frames.size()) + " frames");
  }
  return ::testing::AssertionSuccess() << prints.size() << " pictures, the last one frame " << at + 1;
}

}  // namespace nightrun::e2e
