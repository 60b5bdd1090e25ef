// The real game on a joystick: Allegro's Linux driver reading a stand-in
// device the test moves (a FIFO of js_event records, answered as a joystick
// by a library preloaded under the game).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/joystick.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <thread>

#include "game_session.h"
#include "screens.h"
#include "shell/script.h"

namespace nightrun::e2e {
namespace {

constexpr milliseconds picture_timeout{10000};
constexpr int16_t full_left = -32767, full_right = 32767;

// A two-axis, two-button stick at the end of a FIFO.
class Stick {
 public:
  explicit Stick(int16_t x_at_rest = 0) : path_(fs::canonical(dir_.path()) / "js0") {
    if (mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    // Read and write: the FIFO stays open (plugged in) without a reader yet.
    fd_ = open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("cannot open the FIFO");
    // The state the kernel reports to a device's new reader.
    send(JS_EVENT_AXIS | JS_EVENT_INIT, 0, x_at_rest);
    send(JS_EVENT_AXIS | JS_EVENT_INIT, 1, 0);
    send(JS_EVENT_BUTTON | JS_EVENT_INIT, 0, 0);
    send(JS_EVENT_BUTTON | JS_EVENT_INIT, 1, 0);
  }
  ~Stick() { unplug(); }
  Stick(const Stick&) = delete;
  Stick& operator=(const Stick&) = delete;

  void move_x(int16_t value) const { send(JS_EVENT_AXIS, 0, value); }
  void button(uint8_t number, bool down) const { send(JS_EVENT_BUTTON, number, down ? 1 : 0); }
  // Holds a button for `time` (several frames: the game sees only the state at each poll).
  void hold_button(uint8_t number, milliseconds time) const {
    button(number, true);
    std::this_thread::sleep_for(time);
    button(number, false);
  }
  void unplug() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  [[nodiscard]] GameSession::Options session(const fs::path& dir) const {
    GameSession::Options options;
    options.dir = dir;
    options.allegro_config = "[joystick]\njoystick_device = " + path_.string() + "\n";
    options.env = standin_env(path_);
    return options;
  }

  static Environment standin_env(const fs::path& device) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Preloaded ahead of the sanitizers' runtime, which accepts that when told.
    return {{"LD_PRELOAD", JOYSTICK_STANDIN},
            {"NIGHTRUN_STANDIN_JOYSTICK", device.string()},
            {"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0"}};
  }

 private:
  void send(uint8_t type, uint8_t number, int16_t value) const {
    js_event event{};
    event.type = type;
    event.number = number;
    event.value = value;
    if (write(fd_, &event, sizeof event) != static_cast<ssize_t>(sizeof event))
      throw std::runtime_error("cannot write to the FIFO");
  }

  TempDir dir_;
  fs::path path_;
  int fd_ = -1;
};

// Flat ground, the figure standing on it at (100, 370), and a pouch of
// pebbles around it that the first frame picks up: 5 throws.
std::vector<uint8_t> ground_with_pebbles() {
  return level_values({100, 370, 2,                //
                       0, 0, 0, 640, 480, 0,       // block 0: the sky, not solid
                       1, 0, 400, 640, 48, 2,      // the ground, solid
                       1,                          //
                       4, 90, 360, 50, 40, 0, 0, 0});
}

constexpr int figure_left = 100 + 5;  // after the first frame's step
constexpr int figure_right = figure_left + 16;
constexpr int figure_top = 370;

// Whether any pixel of `region` differs.
bool differs_in(const Screen& a, const Screen& b, const Box& region) {
  for (int y = region.top; y <= region.bottom; ++y)
    for (int x = region.left; x <= region.right; ++x)
      if (a.at(x, y) != b.at(x, y)) return true;
  return false;
}

// Waits until the window shows exactly `expected`.
bool shows(const Window& window, const Screen& expected) {
  Screen seen;
  const bool matched =
      wait_until([&] { return differing_pixels(seen = screen_of(window.picture()), expected) == 0; }, picture_timeout);
  if (!matched) {
    const fs::path saved = fs::temp_directory_path() / "joystick-window.png";
    save_screen(seen, saved);
    save_screen(expected, fs::temp_directory_path() / "joystick-expected.png");
    ADD_FAILURE() << "the window never showed the expected picture; see " << saved;
  }
  return matched;
}

// Waits until some picture differs from `still` inside `region`.
bool changes_in(const Window& window, const Screen& still, const Box& region) {
  return wait_until([&] { return differs_in(screen_of(window.picture()), still, region); }, picture_timeout);
}

// Waits until the pictures' changes from `still` reach past `test`.
bool changes_reach(const Window& window, const Screen& still, const std::function<bool(const Box&)>& test) {
  return wait_until([&] { return test(changed_box(still, screen_of(window.picture()), {still})); }, picture_timeout);
}

constexpr Box above_the_figure{80, 0, 160, figure_top - 40};
constexpr Box right_of_the_figure{figure_right + 60, 330, 639, 420};
constexpr Box left_of_the_figure{0, 330, figure_left - 60, 420};

struct StickRun {
  const RunDir dir{ground_with_pebbles()};
  Stick stick;
  GameSession session;
  std::unique_ptr<Window> window;
  explicit StickRun(const std::string& answer, int16_t x_at_rest = 0, const std::vector<std::string>& options = {})
      : stick(x_at_rest), session(with_options(stick.session(dir.path()), options)) {
    Game& game = session.game();
    if (!game.wait_output(joystick_question)) return;
    game.type(answer);
    if (answer == "y") {
      if (!game.wait_output(calibration_prompt)) return;
      game.type("k");
    }
    window = std::make_unique<Window>(session.x(), window_title);
    if (!window->found()) ADD_FAILURE() << window->problem() << "\n" << game.output() << game.errors();
  }
  static GameSession::Options with_options(GameSession::Options session, const std::vector<std::string>& options) {
    if (!options.empty()) {
      session.command = {(session.dir / "nightrun").string()};
      session.command.insert(session.command.end(), options.begin(), options.end());
    }
    return session;
  }
  [[nodiscard]] Screen replay(const std::string& script, int frame) const {
    return replay_screens(dir.path(), dir.path() / "night.lvl", script, {frame})[0];
  }
  void end() {
    window->focus();
    window->key_down("Escape");
    const auto exit = session.game().wait();
    window->key_up("Escape");
    ASSERT_TRUE(exit.has_value()) << "the game did not end";
    EXPECT_TRUE(exit->ok()) << exit->describe() << "; stderr: " << session.game().errors();
    EXPECT_EQ(session.game().errors(), "");
  }
};

// Button 1 jumps and the figure lands where it stood; button 2 throws until
// the five pebbles are gone, and the shots fly off. Both end on the replay's
// picture of the same inputs.
void jump_and_throw(StickRun& run, const std::string& joystick_line, const Screen& still, const Box& throw_side,
                    const std::string& turn) {
  run.stick.hold_button(0, milliseconds(100));
  EXPECT_TRUE(changes_in(*run.window, still, above_the_figure)) << "button 1 does not jump";
  EXPECT_TRUE(shows(*run.window, still)) << "the figure does not land where it stood";

  run.stick.button(1, true);
  EXPECT_TRUE(changes_in(*run.window, still, throw_side)) << "button 2 throws nothing";
  std::this_thread::sleep_for(milliseconds(1000));  // every pebble thrown
  run.stick.button(1, false);
  EXPECT_TRUE(shows(*run.window, run.replay(joystick_line + "60 -\n" + turn + "40 jb2\n60 -\n", 60 + (turn.empty() ? 0 : 5) + 100)))
      << "after the throws the picture is not the replay's";
}

TEST(Joystick, AnsweredYesTheStickWalksAndItsButtonsJumpAndThrow) {
  StickRun run("y");
  ASSERT_TRUE(run.window != nullptr && run.window->found());
  const Screen still = run.replay("joystick\n60 -\n", 60);
  ASSERT_TRUE(shows(*run.window, still));
  jump_and_throw(run, "joystick\n", still, right_of_the_figure, "");

  const Screen thrown = screen_of(run.window->picture());
  run.stick.move_x(full_left);
  EXPECT_TRUE(changes_reach(*run.window, thrown, [](const Box& b) { return b.left <= figure_left - 50; }))
      << "the stick held left does not walk the figure left";
  run.stick.move_x(full_right);
  EXPECT_TRUE(changes_reach(*run.window, thrown, [](const Box& b) { return b.right >= figure_right + 50; }))
      << "the stick held right does not walk the figure right";
  run.stick.move_x(0);
  run.end();
}

TEST(Joystick, AnsweredNoTheStickTurnsTheFigureAndItsButtonsStillWork) {
  StickRun run("n");
  ASSERT_TRUE(run.window != nullptr && run.window->found());
  const Screen still = run.replay("60 -\n", 60);
  ASSERT_TRUE(shows(*run.window, still));

  // Held left it turns the figure, which stays where it is.
  run.stick.move_x(full_left);
  const Screen turned = run.replay("60 -\n5 jleft\n", 65);
  EXPECT_TRUE(shows(*run.window, turned)) << "the stick does not turn the figure";
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_EQ(differing_pixels(screen_of(run.window->picture()), turned), 0u) << "the stick walks the figure";
  run.stick.move_x(0);

  jump_and_throw(run, "", turned, left_of_the_figure, "5 jleft\n");
  run.end();
}

TEST(Joystick, ItsCentreIsWhereItRestedAtStartUp) {
  // A worn stick resting a third of the way right: that is its centre.
  constexpr int16_t rest = 12000;
  StickRun run("y", rest);
  ASSERT_TRUE(run.window != nullptr && run.window->found());
  const Screen still = run.replay("joystick\n60 -\n", 60);
  ASSERT_TRUE(shows(*run.window, still));
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_EQ(differing_pixels(screen_of(run.window->picture()), still), 0u) << "the stick at rest walks the figure";
  run.stick.move_x(full_right);
  EXPECT_TRUE(changes_reach(*run.window, still, [](const Box& b) { return b.right >= figure_right + 50; }))
      << "the stick held right does not walk the figure right";
  run.stick.move_x(rest);
  run.end();
}

TEST(Joystick, AStickThatGoesAwayInPlayReadsAsAtRest) {
  StickRun run("y");
  ASSERT_TRUE(run.window != nullptr && run.window->found());
  const Screen still = run.replay("joystick\n60 -\n", 60);
  ASSERT_TRUE(shows(*run.window, still));
  run.stick.move_x(full_right);
  ASSERT_TRUE(changes_reach(*run.window, still, [](const Box& b) { return b.right >= figure_right + 20; }));
  run.stick.unplug();  // held right as it goes
  // The figure stops: two pictures a while apart are the same.
  Screen before, after;
  EXPECT_TRUE(wait_until(
      [&] {
        before = screen_of(run.window->picture());
        std::this_thread::sleep_for(milliseconds(200));
        after = screen_of(run.window->picture());
        return differing_pixels(before, after) == 0;
      },
      picture_timeout))
      << "the figure goes on walking after the stick has gone";
  // It stopped on the screen, right of where it stood, not by walking off it.
  const Box stopped = changed_box(still, after, {still});
  EXPECT_GE(stopped.right, figure_right + 20);
  EXPECT_LT(stopped.right, 600);
  EXPECT_TRUE(run.session.game().running());
  run.end();
}

// A session on the stick, recorded: it replays to every picture the window
// showed, in order.
TEST(Joystick, ASessionOnTheStickIsRecordedAndReplaysToItsPictures) {
  const TempDir out;
  const fs::path recording = out.path() / "stick.replay";
  StickRun run("y", 0, {"--record", recording.string()});
  ASSERT_TRUE(run.window != nullptr && run.window->found());
  std::vector<int> idle;
  for (int f = 1; f <= 100; ++f) idle.push_back(f);
  ASSERT_TRUE(wait_for_picture(*run.window, replay_screens(run.dir.path(), run.dir.path() / "night.lvl",
                                                           "joystick\n100 -\n", idle),
                               picture_timeout));
  {
    WindowFilm film(*run.window);
    run.stick.move_x(full_right);
    std::this_thread::sleep_for(milliseconds(300));
    run.stick.hold_button(0, milliseconds(100));
    std::this_thread::sleep_for(milliseconds(300));
    run.stick.move_x(full_left);
    run.stick.hold_button(1, milliseconds(200));
    run.stick.move_x(0);
    std::this_thread::sleep_for(milliseconds(300));
    film.stop();
    run.end();
    const std::vector<uint8_t> bytes = read_file(recording);
    const std::string text(bytes.begin(), bytes.end());
    replay::Script script;
    std::string error;
    ASSERT_TRUE(replay::parse_script(text, script, error)) << error;
    EXPECT_TRUE(script.joystick) << text;
    for (const char* name : {"jright", "jleft", "jb1", "jb2"}) EXPECT_NE(text.find(name), std::string::npos) << text;
    std::vector<int> frames;
    for (int f = 1; f <= replay::script_frames(script); ++f) frames.push_back(f);
    EXPECT_GT(film.prints().size(), 20u);
    EXPECT_TRUE(shows_frames_in_order(film, replay_screens(run.dir.path(), run.dir.path() / "night.lvl", text, frames)));
  }
}

// Without a stick the keyboard walks, whatever the answer; after Y one line
// says why (no calibration prompt then).
TEST(Joystick, NoStickMeansTheKeyboardWhateverTheAnswer) {
  for (const char* answer : {"n", "y"}) {
    SCOPED_TRACE(std::string("answer ") + answer);
    const RunDir dir(ground_with_pebbles());
    GameSession::Options options;
    options.dir = dir.path();
    options.allegro_config = "[joystick]\njoystick_device = " + (dir.path() / "no-such-stick").string() + "\n";
    options.env = Stick::standin_env(dir.path() / "no-such-stick");
    GameSession session(options);
    Window* window = session.answer_and_wait_for_window(answer);
    ASSERT_NE(window, nullptr);
    const Screen still = replay_screens(dir.path(), dir.path() / "night.lvl", "60 -\n", {60})[0];
    ASSERT_TRUE(shows(*window, still));
    window->focus();
    window->key_down("Right");
    EXPECT_TRUE(changes_reach(*window, still, [](const Box& b) { return b.right >= figure_right + 50; }))
        << "the right arrow does not walk the figure";
    window->key_up("Right");
    EXPECT_EQ(session.game().output(), std::string(joystick_question) + (answer[0] == 'y' ? no_joystick_line : ""));
    session.expect_clean_end(session.hold_until_exit("Escape"));
    EXPECT_EQ(session.game().errors(), "");
  }
}

}  // namespace
}  // namespace nightrun::e2e
