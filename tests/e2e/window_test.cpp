// The real game in a real (virtual) X window: its prompts on a terminal,
// its picture, its keys, and the ways it ends.
#include <gtest/gtest.h>

#include <sstream>

#include "game_session.h"
#include "screens.h"

namespace nightrun::e2e {
namespace {

constexpr milliseconds picture_timeout{10000};

struct Answer {
  const char* keys;  // typed on the terminal
  bool joystick;     // a yes: with no stick here, the line that says the keyboard plays follows
};

TEST(GameWindow, JoystickQuestionTakesYAndNothingElse) {
  for (const Answer answer : {Answer{"y", true}, Answer{"Y", true}, Answer{"\x19", true}, Answer{"n", false},
                              Answer{"\r", false}, Answer{"j", false}}) {
    SCOPED_TRACE(testing::Message() << "answer " << testing::PrintToString(std::string(answer.keys)));
    GameSession::Options options;
    options.allegro_config = "[joystick]\njoytype = 0\n";  // no stick, whatever this machine has
    GameSession session(options);
    Game& game = session.game();
    ASSERT_TRUE(game.wait_output(joystick_question)) << game.output();
    EXPECT_EQ(game.output(), joystick_question);
    game.type(answer.keys);
    std::string expected = joystick_question;
    if (answer.joystick) {
      ASSERT_TRUE(game.wait_output(no_joystick_line)) << game.output();
      expected += no_joystick_line;
    }
    Window window(session.x(), window_title);
    ASSERT_TRUE(window.found()) << window.problem() << "\n" << game.output() << game.errors();
    // By the time the window is up, nothing more is printed.
    EXPECT_EQ(game.output(), expected);
    session.terminate();
  }
}

// One picture per animation step: the figure stands still from frame 2 on,
// and animated objects change every 10 frames (up to 20 steps long).
std::vector<int> still_frames() {
  std::vector<int> frames{2};
  for (int frame = 10; frame <= 200; frame += 10) frames.push_back(frame);
  return frames;
}

// Takes pictures of the window until one is exactly one of `expected`.
// The index of the match, or -1 with the closest picture saved for a look.
int wait_for_match(const Window& window, const std::vector<Screen>& expected, const std::string& name) {
  const PictureMatch match = wait_for_picture(window, expected, picture_timeout);
  if (match) return match.index;
  const fs::path saved = fs::temp_directory_path() / (name + "-window.png");
  save_screen(match.seen, saved);
  save_screen(expected.front(), fs::temp_directory_path() / (name + "-expected.png"));
  ADD_FAILURE() << "the window never showed the expected picture; closest differs in " << match.fewest
                << " pixels; see " << saved;
  return -1;
}

TEST(GameWindow, ShowsTheLevelExactlyAsTheReplayDrawsIt) {
  GameSession session;
  Window* window = session.answer_and_wait_for_window();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->size(), (std::pair{640, 480}));
  const auto expected = replay_screens(NIGHTRUN_RUN_DIR, fs::path(NIGHTRUN_RUN_DIR) / "night.lvl", "200 -\n",
                                       still_frames());
  EXPECT_GE(wait_for_match(*window, expected, "night"), 0);
  window->close();
  session.expect_clean_end(session.game().wait());
}

// The night level's pictures, but ground all the way and nothing else: the
// figure starts standing on it, so nothing moves unless a key is held.
std::vector<uint8_t> flat_ground_level() {
  return level_values({100, 370, 2,                //
                       0, 0, 0, 640, 480, 0,       // block 0: the sky, not solid
                       1, 0, 400, 640, 48, 2,      // the ground, solid
                       0});
}

TEST(GameWindow, HoldingTheRightArrowWalksTheFigureRight) {
  const RunDir dir(flat_ground_level());
  GameSession session(dir.path());
  Window* window = session.answer_and_wait_for_window();
  ASSERT_NE(window, nullptr);
  const auto still = replay_screens(dir.path(), dir.path() / "night.lvl", "10 -\n", {10});
  ASSERT_EQ(wait_for_match(*window, still, "ground"), 0);

  window->focus();
  window->key_down("Right");
  Box moved;
  const int figure_left = 100 + 5;  // the first frame's step
  const int figure_right = figure_left + 16;
  const bool walked = wait_until(
      [&] {
        moved = changed_box(still[0], screen_of(window->picture()), still);
        return !moved.empty() && moved.right >= figure_right + 50;
      },
      picture_timeout);
  window->key_up("Right");
  EXPECT_TRUE(walked) << "changes reach only x " << moved.right;
  EXPECT_GE(moved.left, figure_left) << "something changed left of where the figure stood";
  // Only the figure's own rows: it stays on the ground.
  EXPECT_GE(moved.top, 370);
  EXPECT_LE(moved.bottom, 370 + 31);
  session.expect_clean_end(session.hold_until_exit("Escape"));
}

TEST(GameWindow, EscEndsTheGameWithExitCodeZero) {
  GameSession session;
  ASSERT_NE(session.answer_and_wait_for_window(), nullptr);
  session.expect_clean_end(session.hold_until_exit("Escape"));
}

TEST(GameWindow, CloseButtonEndsTheGameWithExitCodeZero) {
  GameSession session;
  Window* window = session.answer_and_wait_for_window();
  ASSERT_NE(window, nullptr);
  window->close();
  session.expect_clean_end(session.game().wait());
}

TEST(GameWindow, DeadlyContactShowsGameOverUntilEsc) {
  // A deadly object around the start: the figure is caught in frame 2.
  const RunDir dir(level_values({100, 100, 0, 1, 0, 90, 90, 40, 40, 0, 0, 0}));
  GameSession session(dir.path());
  Window* window = session.answer_and_wait_for_window();
  ASSERT_NE(window, nullptr);

  const std::vector<uint32_t> palette = game_palette(dir.path());
  int width = 0;
  const std::vector<uint8_t> letters = text_mask("press esc", width);
  const auto shows_press_esc = [&](const Screen& s) {
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < width; ++x)
        if (s.at(1 + x, 1 + y) != palette[letters[static_cast<size_t>(y) * width + x] ? 48 : 0]) return false;
    return true;
  };
  Screen seen;
  EXPECT_TRUE(wait_until([&] { return shows_press_esc(seen = screen_of(window->picture())); }, picture_timeout))
      << "no \"press esc\" in the top-left corner";
  // It stays until Esc.
  EXPECT_TRUE(session.game().running());
  session.expect_clean_end(session.hold_until_exit("Escape"));
}

}  // namespace
}  // namespace nightrun::e2e
