// The real game on a screen of today's size (1920x1080): the window scaled
// by whole factors, full screen centred on black, Alt+Enter between them,
// and every pixel the replay's picture scaled.
#include <gtest/gtest.h>

#include <thread>

#include "game_session.h"
#include "screens.h"

namespace nightrun::e2e {
namespace {

constexpr milliseconds picture_timeout{10000};
// Width x height x depth. A 640x480 picture fits twice here (1080 / 480 is 2.25), which is why the
// tests on this screen expect factor 2.
constexpr const char* full_hd = "1920x1080x24";

// `picture` with each pixel a factor x factor square, at (left, top) of a
// black screen of w x h.
Screen scaled_onto(const Screen& picture, int factor, int w, int h, int left, int top) {
  Screen s;
  s.w = w;
  s.h = h;
  s.colour.assign(static_cast<size_t>(w) * h, vga_colour(0, 0, 0));
  // Nothing is clipped: the scaled picture must lie wholly inside w x h, or the index runs into
  // the next row or past the end. The divisions give every target pixel its source pixel: with
  // factor 2, x 4 and 5 both read source x 2.
  for (int y = 0; y < picture.h * factor; ++y)
    for (int x = 0; x < picture.w * factor; ++x)
      s.colour[static_cast<size_t>(top + y) * w + left + x] = picture.at(x / factor, y / factor);
  return s;
}

Screen scaled(const Screen& picture, int factor) {
  return scaled_onto(picture, factor, picture.w * factor, picture.h * factor, 0, 0);
}

// Twice 640x480 is 1280x960, which leaves margins of (1920 - 1280) / 2 = 320 and (1080 - 960) / 2
// = 60. The numbers hold for a 640x480 picture only.
Screen centred_on_full_hd(const Screen& picture) { return scaled_onto(picture, 2, 1920, 1080, 320, 60); }

// Waits until the window is `expected` to the pixel.
bool shows(const Window& window, const Screen& expected, const std::string& name) {
  // A mismatch is recorded as a test failure here, with both pictures saved under `name`, so
  // callers in one test need different names. The result only lets the caller decide whether to go
  // on.
  const PictureMatch match = wait_for_picture(window, {expected}, picture_timeout);
  const bool matched = static_cast<bool>(match);
  const Screen& seen = match.seen;
  const size_t fewest = match.fewest;
  if (!matched) {
    const fs::path saved = fs::temp_directory_path() / (name + "-window.png");
    save_screen(seen, saved);
    save_screen(expected, fs::temp_directory_path() / (name + "-expected.png"));
    ADD_FAILURE() << name << ": the window (" << seen.w << "x" << seen.h << ") never showed the expected picture ("
                  << expected.w << "x" << expected.h << "); closest differs in " << fewest << " pixels; see " << saved;
  }
  return matched;
}

// Ground all the way and nothing else: the figure stands still from frame 2 on.
std::vector<uint8_t> flat_ground_level() {
  // The start position, then the count of blocks and six values for each (image, x, y, w, h,
  // kind), then a count of zero objects. With no object to animate, one replayed frame can stand
  // for all later ones while no key is held.
  return level_values({100, 370, 2, 0, 0, 0, 640, 480, 0, 1, 0, 400, 640, 48, 2, 0});
}

// `dir` has to come before `session`: the session's options take its path, and the game is gone
// before its directory is. `window` stays null when no window came up; a constructor can't use
// ASSERT, so each test checks it before anything else.
struct ScreenRun {
  const RunDir dir{flat_ground_level()};
  GameSession session;
  Window* window = nullptr;
  explicit ScreenRun(const std::string& config, const std::vector<uint8_t>& level = flat_ground_level(),
                     const std::string& screen = full_hd)
      : dir(level), session(options(dir.path(), config, screen)) {
    window = session.answer_and_wait_for_window();
  }
  // The replay's picture once the figure stands.
  [[nodiscard]] Screen still() const { return replay_screens(dir.path(), dir.path() / "night.lvl", "10 -\n", {10})[0]; }
  // Static, as it runs in the initializer list while `session` does not exist yet.
  static GameSession::Options options(const fs::path& dir, const std::string& config, const std::string& screen) {
    GameSession::Options o;
    o.dir = dir;
    o.screen = screen;
    o.allegro_config = config;
    return o;
  }
  // One whole press and release, so one call asks for one switch. Focus is taken first so that the
  // keys reach the game's window.
  void alt_enter() const {
    window->focus();
    window->key_down("alt+Return");
    window->key_up("alt+Return");
  }
};

// The factor is bounded by the tighter side: 2160 / 480 is 4.5, so 4, although 3840 / 640 is 6. On
// 1280x1024 the expected factor is 1 even though 1280x960 would just go in, so a window needs more
// room than its bare size.
TEST(Screen, DefaultWindowIsThePictureAtTheLargestScaleThatFits) {
  struct Case {
    const char* screen;
    int factor;
  };
  for (const Case c : {Case{full_hd, 2}, Case{"3840x2160x24", 4}, Case{"1280x1024x24", 1}}) {
    SCOPED_TRACE(c.screen);
    ScreenRun run("", flat_ground_level(), c.screen);
    ASSERT_NE(run.window, nullptr);
    EXPECT_EQ(run.window->size(), (std::pair{640 * c.factor, 480 * c.factor}));
    EXPECT_TRUE(shows(*run.window, scaled(run.still(), c.factor), "window-" + std::to_string(c.factor) + "x"));
    EXPECT_EQ(run.session.game().errors(), "");
    run.session.expect_clean_end(run.session.hold_until_exit("Escape"));
  }
}

// Left to itself the game would choose factor 2 on this screen, so a 640x480 window shows that the
// setting was obeyed.
TEST(Screen, ScaleOneIsThePlainWindow) {
  ScreenRun run("[nightrun]\nscale = 1\n");
  ASSERT_NE(run.window, nullptr);
  EXPECT_EQ(run.window->size(), (std::pair{640, 480}));
  EXPECT_TRUE(shows(*run.window, run.still(), "window-1x"));
  run.session.terminate();
}

TEST(Screen, FullScreenCoversTheDesktopWithThePictureCentredOnBlack) {
  ScreenRun run("[nightrun]\nfullscreen = yes\n");
  ASSERT_NE(run.window, nullptr);
  EXPECT_EQ(run.window->size(), (std::pair{1920, 1080}));
  EXPECT_TRUE(shows(*run.window, centred_on_full_hd(run.still()), "fullscreen"));
  run.session.expect_clean_end(run.session.hold_until_exit("Escape"));
}

// Each bad value falls back by itself: fullscreen to no, which gives a window, and scale to auto,
// which gives factor 2 and so 1280x960. The error text is compared whole, so an extra or reordered
// message fails too.
TEST(Screen, BadSettingsAreNamedAndTheirDefaultsUsed) {
  ScreenRun run("[nightrun]\nfullscreen = maybe\nscale = 2x\n");
  ASSERT_NE(run.window, nullptr);
  EXPECT_EQ(run.window->size(), (std::pair{1280, 960}));
  EXPECT_TRUE(shows(*run.window, scaled(run.still(), 2), "window-after-bad-settings"));
  EXPECT_EQ(run.session.game().errors(),
            "nightrun: [nightrun] fullscreen = maybe: not yes or no; using no\n"
            "nightrun: [nightrun] scale = 2x: not auto or a whole number from 1 to 64; using auto\n");
  run.session.terminate();
}

TEST(Screen, AltEnterSwitchesBothWaysAndThePictureStaysExact) {
  ScreenRun run("");
  ASSERT_NE(run.window, nullptr);
  // Taken once and used for all three comparisons: the figure stands still, so switching there and
  // back must bring the very same picture.
  const Screen still = run.still();
  ASSERT_TRUE(shows(*run.window, scaled(still, 2), "before-switch"));
  run.alt_enter();
  EXPECT_TRUE(wait_until([&] { return run.window->size() == std::pair{1920, 1080}; }, picture_timeout));
  EXPECT_TRUE(shows(*run.window, centred_on_full_hd(still), "switched-to-fullscreen"));
  run.alt_enter();
  EXPECT_TRUE(wait_until([&] { return run.window->size() == std::pair{1280, 960}; }, picture_timeout));
  EXPECT_TRUE(shows(*run.window, scaled(still, 2), "switched-back"));
  // The question is all the game may have written to its output; a switch adds nothing to it.
  EXPECT_EQ(run.session.game().output(), joystick_question);
  // The close button still ends the game.
  run.window->close();
  run.session.expect_clean_end(run.session.game().wait());
}

// A key held this long repeats. If each repeat counted as a new press, the window would flip back
// and forth instead of staying in full screen.
TEST(Screen, AltEnterHeldDownSwitchesOnce) {
  ScreenRun run("");
  ASSERT_NE(run.window, nullptr);
  const Screen still = run.still();
  ASSERT_TRUE(shows(*run.window, scaled(still, 2), "before-held-switch"));
  run.window->focus();
  run.window->key_down("alt+Return");
  std::this_thread::sleep_for(milliseconds(1500));  // long past the keyboard's repeat delay
  run.window->key_up("alt+Return");
  EXPECT_TRUE(shows(*run.window, centred_on_full_hd(still), "after-held-switch"));
  // Needs no waiting of its own, as the picture check above has already waited for the full-screen
  // size.
  EXPECT_EQ(run.window->size(), (std::pair{1920, 1080}));
  run.session.expect_clean_end(run.session.hold_until_exit("Escape"));
}

TEST(Screen, AKeyHeldThroughTheSwitchIsStillHeld) {
  ScreenRun run("");
  ASSERT_NE(run.window, nullptr);
  ASSERT_TRUE(shows(*run.window, scaled(run.still(), 2), "before-walk"));
  run.window->focus();
  // Left goes down before the switch and is let go only after the last picture check, so Alt+Enter
  // is pressed and released while it is held.
  run.window->key_down("Left");
  run.alt_enter();
  ASSERT_TRUE(wait_until([&] { return run.window->size() == std::pair{1920, 1080}; }, picture_timeout));
  // Still walking left after the switch: the figure reaches the screen's left edge and leaves it.
  const Screen gone = centred_on_full_hd(replay_screens(run.dir.path(), run.dir.path() / "night.lvl",
                                                        "10 -\n40 left\n", {50})[0]);
  // The window need not have run exactly 50 frames: once the figure is off the screen nothing else
  // moves, so the picture stays the same. The result is kept in a variable so that the key is
  // released before the test judges it.
  const bool walked_off = shows(*run.window, gone, "walked-off");
  run.window->key_up("Left");
  EXPECT_TRUE(walked_off) << "the held arrow was let go by the switch";
  run.session.expect_clean_end(run.session.hold_until_exit("Escape"));
}

// Whether every pixel of `s` is one of a factor x factor square of equal pixels.
bool made_of_squares(const Screen& s, int factor) {
  // Each pixel is compared with the top-left one of its square: with factor 2, x 5 is compared
  // with x 4.
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x)
      if (s.at(x, y) != s.at(x - x % factor, y - y % factor)) return false;
  return true;
}

TEST(Screen, TheEndFadesTheWholeScaledPicture) {
  ScreenRun run("");
  ASSERT_NE(run.window, nullptr);
  const Screen start = scaled(run.still(), 2);
  ASSERT_TRUE(shows(*run.window, start, "before-fade"));
  // Undoes the packing of vga_colour: shift 12 gives red, 6 green and 0 blue, each from 0 to 63.
  const auto channel = [](uint32_t colour, int shift) { return static_cast<int>(colour >> shift & 63); };
  // Part of the way: every pixel as dark as it was or darker, the bright ones darker.
  const auto faded_part_way = [&](const Screen& s) {
    if (differing_pixels(s, start) == 0) return false;
    for (size_t i = 0; i < s.colour.size(); ++i)
      for (int shift : {0, 6, 12}) {
        const int was = channel(start.colour[i], shift), now = channel(s.colour[i], shift);
        // A channel that was 40 must have dropped to 39 or less, while one that was 10 may still
        // be 10. Any channel brighter than before rules the picture out.
        if (now > was || (was >= 32 && now == was)) return false;
      }
    return true;
  };
  run.window->focus();
  run.window->key_down("Escape");
  Screen seen;
  // The assignment keeps the picture that was accepted, so the check for squares below judges that
  // one and not a later one.
  const bool fading = wait_until([&] { return faded_part_way(seen = screen_of(run.window->picture())); },
                                 picture_timeout);
  EXPECT_TRUE(fading) << "no picture part of the way through the fade";
  if (fading) {
    EXPECT_TRUE(made_of_squares(seen, 2)) << "the fading picture is not the picture scaled";
  }
  // Escape stays down until the game has ended, as the fade has to be watched in between.
  const auto exit = run.session.game().wait();
  run.window->key_up("Escape");
  run.session.expect_clean_end(exit);
}

// The level has no blocks and one object, whose box from 90 to 130 both ways holds the start at
// (100, 100).
TEST(Screen, AltEnterOnTheGameOverScreen) {
  // A deadly object around the start: the figure is caught in frame 2.
  ScreenRun run("", level_values({100, 100, 0, 1, 0, 90, 90, 40, 40, 0, 0, 0}));
  ASSERT_NE(run.window, nullptr);
  // The game-over screen's picture at the window's top-left: "press esc" in colour 48 on colour 0.
  const std::vector<uint32_t> palette = game_palette(run.dir.path());
  int width = 0;
  const std::vector<uint8_t> letters = text_mask("press esc", width);
  // The text starts one picture pixel in from the corner, hence the added `factor`: at factor 2
  // and (320, 60) its first pixel is at (322, 62). Allegro's built-in font is 8x8, so the nine
  // characters make an area 72 wide and 8 high before scaling. Background pixels are checked as
  // well as letters.
  const auto shows_press_esc = [&](int factor, int left, int top) {
    const Screen s = screen_of(run.window->picture());
    for (int y = 0; y < 8 * factor; ++y)
      for (int x = 0; x < width * factor; ++x) {
        const bool letter = letters[static_cast<size_t>(y / factor) * width + x / factor] != 0;
        if (s.at(left + factor + x, top + factor + y) != palette[letter ? 48 : 0]) return false;
      }
    return true;
  };
  EXPECT_TRUE(wait_until([&] { return shows_press_esc(2, 0, 0); }, picture_timeout));
  run.alt_enter();
  EXPECT_TRUE(wait_until([&] { return run.window->size() == std::pair{1920, 1080} && shows_press_esc(2, 320, 60); },
                         picture_timeout))
      << "no \"press esc\" at twice the size in the full screen";
  // Alt+Enter must not pass for a key that leaves the game-over screen.
  EXPECT_TRUE(run.session.game().running());
  run.session.expect_clean_end(run.session.hold_until_exit("Escape"));
}

}  // namespace
}  // namespace nightrun::e2e
