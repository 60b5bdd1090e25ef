// nightrun-level play: the real game on a level of the author's, started from
// a directory that holds no game data, in a play directory that is gone when
// the game is.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

#include "game_session.h"
#include "screens.h"

namespace nightrun::e2e {
namespace {

constexpr milliseconds picture_timeout{10000};

// Ground all the way and a gem out of reach: nothing moves unless a key is held.
constexpr const char* level_text =
    "# the author's level\n"
    "start  x=100 y=370\n"
    "block  image=0 x=0 y=0   w=640 h=480 kind=scenery\n"
    "block  image=1 x=0 y=400 w=640 h=48  kind=solid\n"
    "object image=1 x=400 y=200 w=16 h=16\n";

class PlayLevel : public ::testing::Test {
 protected:
  PlayLevel() { write_file(level_, level_text); }

  std::unique_ptr<GameSession> start() {
    return std::make_unique<GameSession>(
        author_.path(), nullptr,
        std::vector<std::string>{std::string(NIGHTRUN_TOOL_DIR) + "/nightrun-level", "play", level_.string()},
        Environment{{"TMPDIR", temp_.path().string()}});
  }

  // What is in the temporary area now.
  std::vector<std::string> temp_entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(temp_.path())) names.push_back(entry.path().filename().string());
    return names;
  }

  TempDir author_;  // where the author runs the tool: the level and nothing else
  TempDir temp_;    // the tool's TMPDIR
  fs::path level_ = author_.path() / "my.level";
};

TEST_F(PlayLevel, ShowsTheLevelAndEscEndsItWithExitZeroAndNothingLeft) {
  auto session = start();
  Window* window = session->answer_and_wait_for_window();
  ASSERT_NE(window, nullptr);
  // The replay tool reads the text form too: the same level, the same picture.
  const auto expected = replay_screens(NIGHTRUN_RUN_DIR, level_, "10 -\n", {10});
  const PictureMatch match = wait_for_picture(*window, expected, picture_timeout);
  EXPECT_TRUE(match) << "the window differs from the level's picture in " << match.fewest << " pixels";
  const auto during = temp_entries();
  ASSERT_EQ(during.size(), 1u);
  EXPECT_EQ(during[0].rfind("nightrun-play-", 0), 0u) << during[0];
  EXPECT_TRUE(fs::is_regular_file(temp_.path() / during[0] / "night.lvl"));

  session->expect_clean_end(session->hold_until_exit("Escape"));
  EXPECT_EQ(session->game().errors(), "");
  EXPECT_TRUE(temp_entries().empty());
}

// SIGTERM reaches the tool alone, Ctrl-C on the terminal the tool and the
// game together: either way the game ends of it, then the tool does, the
// terminal is as it was and the play directory is gone.
TEST_F(PlayLevel, SigtermOrCtrlCEndTheGameAndTheToolAndLeaveNothing) {
  for (const int signal_number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(signal_number));
    auto session = start();
    ASSERT_NE(session->answer_and_wait_for_window(), nullptr);
    ASSERT_EQ(temp_entries().size(), 1u);
    Game& game = session->game();
    if (signal_number == SIGTERM) game.signal(SIGTERM);
    else game.type("\x03");
    const auto exit = game.wait();
    ASSERT_TRUE(exit.has_value()) << "the tool did not end";
    EXPECT_TRUE(!exit->exited && exit->signal_number == signal_number) << exit->describe() << game.errors();
    EXPECT_TRUE(same_settings(game.terminal(), game.terminal_before())) << "terminal settings not restored";
    EXPECT_TRUE(temp_entries().empty());
  }
}

}  // namespace
}  // namespace nightrun::e2e
