// Runs kept as data: a session recorded in the real game replays to the
// pictures its window showed, a script played back in the real window shows
// the replay's pictures, a recording survives the game's violent ends, and a
// key tapped between two frames still counts.
#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <thread>

#include "game_session.h"
#include "screens.h"
#include "shell/script.h"

namespace nightrun::e2e {
namespace {

constexpr milliseconds picture_timeout{10000};

// Ground all the way, a star that spins out of reach (so that every frame
// shows the time), a wall on the right.
constexpr const char* level_text =
    "start  x=300 y=370\n"
    "block  image=0 x=0 y=0   w=640 h=480 kind=scenery\n"
    "block  image=1 x=0 y=400 w=640 h=48  kind=solid\n"
    "block  image=2 x=560 y=360 w=40 h=40 kind=solid\n"
    "object image=8 x=100 y=100 w=16 h=16 animated=yes first=8 last=11\n";

std::vector<int> frames_up_to(int64_t last) {
  std::vector<int> frames;
  for (int f = 1; f <= last; ++f) frames.push_back(f);
  return frames;
}

replay::Script parsed(const std::string& text) {
  replay::Script script;
  std::string error;
  EXPECT_TRUE(replay::parse_script(text, script, error)) << error << "\n" << text;
  return script;
}

// The level and the game's files in a directory of their own.
struct RecordDir {
  RecordDir() {
    write_file(dir.path() / "level.txt", level_text);
    const CommandResult built = run_command({std::string(NIGHTRUN_TOOL_DIR) + "/nightrun-level", "build",
                                             (dir.path() / "level.txt").string(), level().string()});
    EXPECT_TRUE(built.exit.ok()) << built.err;
  }
  [[nodiscard]] fs::path level() const { return run.path() / "night.lvl"; }
  [[nodiscard]] fs::path recording() const { return dir.path() / "session.replay"; }
  [[nodiscard]] std::vector<std::string> game(const std::string& option, const fs::path& file) const {
    return {(run.path() / "nightrun").string(), option, file.string()};
  }

  RunDir run{std::vector<uint8_t>{}};
  TempDir dir;
};

std::string contents(const fs::path& path) {
  const std::vector<uint8_t> bytes = read_file(path);
  return {bytes.begin(), bytes.end()};
}

void tap(const Window& window, const std::string& key) {
  window.key_down(key);
  window.key_up(key);
}

void hold(const Window& window, const std::string& key, milliseconds time) {
  window.key_down(key);
  std::this_thread::sleep_for(time);
  window.key_up(key);
}

// The session's window, focused, once it shows one of the frames of a run
// that holds no key (until a key is pressed, every frame is one of those);
// null, with the failure said, when it shows none.
Window* focused_window_at_rest(GameSession& session, const RecordDir& dir) {
  Window* window = session.answer_and_wait_for_window();
  if (window == nullptr) return nullptr;
  if (!wait_for_picture(*window, replay_screens(dir.run.path(), dir.level(), "100 -\n", frames_up_to(100)),
                        picture_timeout)) {
    ADD_FAILURE() << "the window showed none of the first frames of a run holding no key";
    return nullptr;
  }
  window->focus();
  return window;
}

TEST(Recording, ASessionReplaysToEveryPictureItsWindowShowedInOrder) {
  const RecordDir dir;
  GameSession session(dir.run.path(), nullptr, dir.game("--record", dir.recording()));
  Window* window = focused_window_at_rest(session, dir);
  ASSERT_NE(window, nullptr);
  WindowFilm film(*window);
  hold(*window, "Right", milliseconds(400));
  tap(*window, "Control_L");
  std::this_thread::sleep_for(milliseconds(600));
  hold(*window, "Left", milliseconds(300));
  window->key_down("Right");
  tap(*window, "Control_L");
  std::this_thread::sleep_for(milliseconds(300));
  window->key_up("Right");
  std::this_thread::sleep_for(milliseconds(200));
  film.stop();
  session.expect_clean_end(session.hold_until_exit("Escape"));

  const std::string text = contents(dir.recording());
  const replay::Script script = parsed(text);
  const int64_t frames = replay::script_frames(script);
  ASSERT_GT(frames, 40) << text;
  EXPECT_NE(text.find("right"), std::string::npos) << text;
  EXPECT_NE(text.find("ctrl"), std::string::npos) << text;
  EXPECT_EQ(script.spans.back().held & in_esc, in_esc) << "the last frame is the one Esc ended";
  EXPECT_GT(film.prints().size(), 20u);
  EXPECT_TRUE(shows_frames_in_order(film, replay_screens(dir.run.path(), dir.level(), text, frames_up_to(frames))));
}

TEST(Recording, TheSolversScriptPlayedBackShowsTheReplaysPicturesAndEndsWithExitZero) {
  const fs::path script = fs::path(NIGHTRUN_SOURCE_DIR) / "data/levels/night-collect.replay";
  const std::string text = contents(script);
  const RunDir dir;
  const std::vector<Screen> expected =
      replay_screens(dir.path(), dir.path() / "night.lvl", text, frames_up_to(replay::script_frames(parsed(text))));
  std::set<uint64_t> prints;
  for (const Screen& s : expected) prints.insert(fingerprint(s));
  GameSession session(dir.path(), nullptr, {(dir.path() / "nightrun").string(), "--playback", script.string()});
  // No question: the script says how it was answered.
  Window window(session.x(), window_title);
  ASSERT_TRUE(window.found()) << window.problem() << session.game().errors();
  ASSERT_TRUE(wait_until([&] { return prints.count(fingerprint(screen_of(window.picture()))) > 0; }, picture_timeout));
  // The script's end ends the game as Esc does; the fade is no frame of it.
  WindowFilm film(window, fingerprint(expected.back()));
  EXPECT_TRUE(film.wait_for_last(picture_timeout)) << "the script's last frame was not seen";
  session.expect_clean_end(session.game().wait());
  EXPECT_EQ(session.game().output(), "") << "a script played back asks nothing";
  EXPECT_GT(film.prints().size(), 20u);
  EXPECT_TRUE(shows_frames_in_order(film, expected));
}

// xdotool in a process of its own: the test keeps no connection of its own
// to an X server it is about to kill.
bool xdotool(const XServer& x, const std::vector<std::string>& args, std::string* out = nullptr) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  const CommandResult result = run_command(argv, {{"DISPLAY", x.display()}});
  if (out != nullptr) *out = result.out.substr(0, result.out.find('\n'));
  return result.exit.ok();
}

// SIGTERM, or the X server killed under the game: what was played up to then
// is in the file, and it replays.
TEST(Recording, SurvivesSigtermAndALostDisplay) {
  for (const bool lost_display : {false, true}) {
    SCOPED_TRACE(lost_display ? "X server killed" : "SIGTERM");
    const RecordDir dir;
    write_file(dir.recording(), "the old file\n");
    GameSession session(dir.run.path(), nullptr, dir.game("--record", dir.recording()));
    ASSERT_TRUE(session.game().wait_output(joystick_question));
    session.game().type("n");
    std::string window;
    ASSERT_TRUE(xdotool(session.x(), {"search", "--sync", "--onlyvisible", "--name", "^Nightrun$"}, &window));
    ASSERT_TRUE(xdotool(session.x(), {"mousemove", "--window", window, "320", "240"}));
    ASSERT_TRUE(xdotool(session.x(), {"windowfocus", "--sync", window}));
    ASSERT_TRUE(xdotool(session.x(), {"keydown", "Right"}));
    std::this_thread::sleep_for(milliseconds(300));
    ASSERT_TRUE(xdotool(session.x(), {"keyup", "Right"}));
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_EQ(contents(dir.recording()), "the old file\n") << "the old file stays until the game ends";
    if (lost_display) session.x().signal(SIGKILL);
    else session.game().signal(SIGTERM);
    const auto exit = session.game().wait();
    ASSERT_TRUE(exit.has_value());
    if (lost_display) EXPECT_TRUE(exit->exited && exit->code == 1) << exit->describe();
    else EXPECT_TRUE(!exit->exited && exit->signal_number == SIGTERM) << exit->describe();

    const std::string text = contents(dir.recording());
    const replay::Script script = parsed(text);
    EXPECT_GT(replay::script_frames(script), 10) << text;
    EXPECT_NE(text.find("right"), std::string::npos) << text;
    const CommandResult replayed =
        run_command({std::string(NIGHTRUN_TOOL_DIR) + "/nightrun-replay", dir.level().string(),
                     dir.recording().string()},
                    {}, dir.run.path());
    EXPECT_TRUE(replayed.exit.ok()) << replayed.err;
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.dir.path())) ++files;
    EXPECT_EQ(files, 2u) << "a temporary file was left beside the recording";
  }
}

// A key pressed and let go between two frames counts as held in the next:
// three quick taps of the right arrow are three frames that hold it, and a
// quick tap of Esc ends the game.
TEST(Recording, ATapShorterThanAFrameCounts) {
  const RecordDir dir;
  GameSession session(dir.run.path(), nullptr, dir.game("--record", dir.recording()));
  Window* window = focused_window_at_rest(session, dir);
  ASSERT_NE(window, nullptr);
  for (int i = 0; i < 3; ++i) {
    tap(*window, "Right");
    std::this_thread::sleep_for(milliseconds(150));
  }
  tap(*window, "Escape");
  session.expect_clean_end(session.game().wait());
  const replay::Script script = parsed(contents(dir.recording()));
  int taps = 0;
  bool held_before = false;
  for (const replay::Span& span : script.spans) {
    const bool held = (span.held & in_right) != 0;
    taps += held && !held_before;
    held_before = held;
  }
  EXPECT_EQ(taps, 3) << contents(dir.recording());
}

}  // namespace
}  // namespace nightrun::e2e
