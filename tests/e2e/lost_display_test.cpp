// Events from outside the game that it cannot prevent: its X server going
// away at any moment (at the question, in play, on the game-over screen,
// during the fade) ends it with one line naming the display and exit code
// 1; a SIGKILL in play leaves the terminal as it was; keys typed on the
// terminal during play never reach the shell after the game.
#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <sstream>

#include "game_session.h"

namespace nightrun::e2e {
namespace {

const fs::path built_dir = NIGHTRUN_RUN_DIR;

enum class Moment { question, play, game_over, fade };

const char* name_of(Moment moment) {
  switch (moment) {
    case Moment::question: return "at the question";
    case Moment::play: return "in play";
    case Moment::game_over: return "on the game-over screen";
    case Moment::fade: return "during the fade";
  }
  return "";
}

// xdotool in its own process: the test keeps no connection of its own to a
// server it is about to kill.
CommandResult xdotool(const XServer& x, const std::vector<std::string>& args) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_command(argv, {{"DISPLAY", x.display()}});
}

// The game's window once it is on the screen; empty when it did not come.
std::string game_window(const XServer& x) {
  const CommandResult found = xdotool(x, {"search", "--sync", "--onlyvisible", "--name", std::string("^") + window_title + "$"});
  if (!found.exit.ok()) return "";
  return found.out.substr(0, found.out.find('\n'));
}

// Holds Esc down in the window (it is never let go: the game ends meanwhile).
bool hold_escape(const XServer& x, const std::string& window) {
  return xdotool(x, {"mousemove", "--window", window, "320", "240"}).exit.ok() &&
         xdotool(x, {"windowfocus", "--sync", window}).exit.ok() && xdotool(x, {"keydown", "Escape"}).exit.ok();
}

// A level whose one object, deadly, covers the screen: the game is over in
// its second frame and shows the game-over screen until Esc.
std::vector<uint8_t> deadly_level() { return level_values({50, 50, 0, 1, 0, 0, 0, 640, 480, 0, 0, 0}); }

// Brings the game to `moment`; false (with a failure) when it did not get there.
bool reach(GameSession& session, Moment moment) {
  Game& game = session.game();
  if (!game.wait_output(joystick_question)) {
    ADD_FAILURE() << "no question; stderr: " << game.errors();
    return false;
  }
  if (moment == Moment::question) return true;
  game.type("n");
  const std::string window = game_window(session.x());
  if (window.empty()) {
    ADD_FAILURE() << "no window; stderr: " << game.errors();
    return false;
  }
  if (moment == Moment::fade && !hold_escape(session.x(), window)) {
    ADD_FAILURE() << "cannot press Esc in the window";
    return false;
  }
  return true;
}

// How long the fade after Esc lasts here, from the key to the game's end.
milliseconds fade_length(const SoundServer& sound) {
  GameSession session(built_dir, &sound);
  if (!reach(session, Moment::play)) return milliseconds(0);
  const std::string window = game_window(session.x());
  const auto pressed = Clock::now();
  EXPECT_TRUE(hold_escape(session.x(), window));
  const auto exit = session.game().wait();
  EXPECT_TRUE(exit && exit->ok()) << (exit ? exit->describe() : "the game does not end");
  return std::chrono::duration_cast<milliseconds>(Clock::now() - pressed);
}

TEST(LostDisplay, EndsTheGameWithOneLineAtAnyMoment) {
  SoundServer sound;
  const milliseconds fade = fade_length(sound);
  ASSERT_GT(fade.count(), 200) << "the fade is too short to be caught";

  std::random_device entropy;
  const unsigned seed = entropy();
  std::mt19937 random(seed);
  SCOPED_TRACE(testing::Message() << "random seed " << seed << ", fade " << fade.count() << " ms");
  struct Window {
    Moment moment;
    int from_ms, to_ms;  // after the moment is reached
  };
  // The Esc of the fade is seen within a frame and the fade then takes most
  // of the time to the end; the first half of it is surely within the fade.
  const int fade_half = static_cast<int>(fade.count() / 2);
  const Window windows[] = {{Moment::question, 0, 400}, {Moment::play, 0, 1500},
                            {Moment::game_over, 150, 1500}, {Moment::fade, 100, fade_half}};
  constexpr int runs_per_moment = 6;
  for (int run = 0; run < runs_per_moment; ++run) {
    for (const Window& w : windows) {
      const int delay = std::uniform_int_distribution<int>(w.from_ms, w.to_ms)(random);
      const int signal_number = run % 2 == 0 ? SIGKILL : SIGTERM;
      SCOPED_TRACE(testing::Message() << name_of(w.moment) << ", " << delay << " ms in, X server sent signal "
                                      << signal_number);
      std::unique_ptr<RunDir> dir =
          w.moment == Moment::game_over ? std::make_unique<RunDir>(deadly_level()) : std::make_unique<RunDir>();
      GameSession session(dir->path(), &sound);
      if (!reach(session, w.moment)) continue;
      std::this_thread::sleep_for(milliseconds(delay));
      ASSERT_TRUE(session.game().running()) << "the game ended before its X server went";
      session.x().signal(signal_number);

      Game& game = session.game();
      const auto exit = game.wait();
      ASSERT_TRUE(exit.has_value()) << "the game hangs without its X server";
      EXPECT_TRUE(exit->exited && exit->code == 1) << exit->describe() << "; stderr: " << game.errors();
      EXPECT_EQ(game.errors(), "nightrun: lost the connection to the X display " + session.x().display() + "\n");
      EXPECT_TRUE(same_settings(game.terminal(), game.terminal_before()));
    }
  }
}

TEST(Terminal, IsAsItWasAfterASigkillInPlay) {
  GameSession session;
  ASSERT_NE(session.answer_and_wait_for_window(), nullptr);
  Game& game = session.game();
  EXPECT_TRUE(same_settings(game.terminal(), game.terminal_before())) << "single-key mode lasts into play";
  game.signal(SIGKILL);
  const auto exit = game.wait();
  ASSERT_TRUE(exit.has_value());
  EXPECT_TRUE(!exit->exited && exit->signal_number == SIGKILL) << exit->describe();
  EXPECT_TRUE(same_settings(game.terminal(), game.terminal_before()));
}

TEST(Terminal, KeysTypedOnItDuringPlayDoNotReachTheShell) {
  GameSession session;
  ASSERT_NE(session.answer_and_wait_for_window(), nullptr);
  Game& game = session.game();
  game.type("echo typed during play\n");
  EXPECT_TRUE(wait_until([&] { return game.unread_input() > 0; }, milliseconds(2000)));
  session.expect_clean_end(session.hold_until_exit("Escape"));
  EXPECT_EQ(game.unread_input(), 0) << "what was typed during play is left for the shell";
}

}  // namespace
}  // namespace nightrun::e2e
