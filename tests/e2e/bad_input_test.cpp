// The real game and the replay tool given damaged files, no display, or a
// signal: one clear line and a non-zero exit, or for the level file exactly
// what its loader documents; never a crash or a hang, and the terminal is
// always put back.
#include <allegro.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <csignal>
#include <functional>
#include <random>
#include <sstream>

#include "game_session.h"
#include "screens.h"

namespace nightrun::e2e {
namespace {

const fs::path built_dir = NIGHTRUN_RUN_DIR;
constexpr milliseconds picture_timeout{10000};

// A file of the run directory made bad in some way.
using Spoil = std::function<void(const fs::path& file)>;

// The run directory's files are links to the built ones: every change
// replaces the link, never writes through it.
void own_copy(const fs::path& file) {
  fs::remove(file);
  fs::copy_file(built_dir / file.filename(), file);
}
template <typename Bytes>
void replace(const fs::path& file, const Bytes& bytes) {
  fs::remove(file);
  write_file(file, bytes);
}

Spoil removed() {
  return [](const fs::path& file) { fs::remove(file); };
}
Spoil emptied() {
  return [](const fs::path& file) { replace(file, std::string()); };
}
Spoil cut_to(size_t size) {
  return [size](const fs::path& file) {
    own_copy(file);
    fs::resize_file(file, size);
  };
}
Spoil cut_by(size_t bytes) {
  return [bytes](const fs::path& file) {
    own_copy(file);
    fs::resize_file(file, fs::file_size(file) - bytes);
  };
}
Spoil random_bytes() {
  return [](const fs::path& file) {
    std::mt19937 generator(7);
    std::vector<uint8_t> bytes(4096);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(generator());
    replace(file, bytes);
  };
}
Spoil copy_of(const char* other) {
  return [other](const fs::path& file) {
    fs::remove(file);
    fs::copy_file(built_dir / other, file);
  };
}

// The object names of a datafile, in file order, as Allegro's dat lists them.
std::vector<std::string> object_names(const fs::path& file) {
  const CommandResult list = run_command({DAT_TOOL, "-l", file.string()});
  std::vector<std::string> names;
  std::istringstream lines(list.out);
  for (std::string line; std::getline(lines, line);) {
    // "- TYPE - NAME - description"
    std::istringstream fields(line);
    std::string dash, type, dash2, name;
    if (fields >> dash >> type >> dash2 >> name && dash == "-" && dash2 == "-") names.push_back(name);
  }
  return names;
}

// Deletes objects by index with Allegro's dat.
Spoil without_objects(std::vector<int> indices) {
  return [indices](const fs::path& file) {
    own_copy(file);
    const auto names = object_names(file);
    // -n0: keep the order of what is left; -s1: add no grabber information object.
    std::vector<std::string> argv{DAT_TOOL, "-n0", "-s1", "-d", file.string()};
    for (int i : indices) argv.push_back(i < 0 ? names.at(names.size() + i) : names.at(static_cast<size_t>(i)));
    const CommandResult r = run_command(argv);
    if (!r.exit.ok()) throw std::runtime_error("dat -d failed: " + r.out + r.err);
  };
}

// Objects before the end marker of a built datafile.
int object_count(const char* name) {
  start_allegro();
  DATAFILE* data = load_datafile((built_dir / name).c_str());
  int count = 0;
  while (data != nullptr && data[count].type != DAT_END) ++count;
  if (data != nullptr) unload_datafile(data);
  return count;
}

struct DataCase {
  std::string what;
  const char* file;
  Spoil spoil;
  std::string message;  // after the program's name
  bool music = false;   // only the game loads the module
};

std::vector<DataCase> data_cases() {
  const int player_objects = object_count("plyrgfx.dat");
  std::vector<DataCase> cases;
  for (const char* file : {"plyrgfx.dat", "blokgfx.dat", "sprgfx.dat", "sfx.dat"}) {
    const std::string name = file;
    const int count = object_count(file);
    cases.push_back({"missing", file, removed(), name + ": file not found in "});
    cases.push_back({"empty", file, emptied(), name + ": not an Allegro datafile"});
    cases.push_back({"random bytes", file, random_bytes(), name + ": not an Allegro datafile"});
    cases.push_back({"cut in its header", file, cut_to(8), name + ": cut short"});
    cases.push_back({"cut after its count", file, cut_to(12),
                     name + ": cut short (it declares " + std::to_string(count) + " objects)"});
    cases.push_back({"cut by one byte", file, cut_by(1),
                     name + ": object " + std::to_string(count - 1) + " is cut short"});
  }
  cases.push_back({"palette removed", "plyrgfx.dat", without_objects({0}), "plyrgfx.dat: object 0 is not a palette"});
  cases.push_back({"last walking picture removed", "plyrgfx.dat", without_objects({-1}),
                   "plyrgfx.dat: object 7 is missing (the file holds " + std::to_string(player_objects - 1) + ")"});
  cases.push_back({"end sound removed", "sfx.dat", without_objects({1}),
                   "sfx.dat: object 1 is missing (the file holds 1)"});
  cases.push_back({"sounds in place of the sprites", "sprgfx.dat", copy_of("sfx.dat"),
                   "sprgfx.dat: object 0 is not a bitmap"});
  cases.push_back({"sprites in place of the sounds", "sfx.dat", copy_of("sprgfx.dat"),
                   "sfx.dat: object 0 is not a sample"});
  cases.push_back({"palette file in place of the blocks", "blokgfx.dat", copy_of("plyrgfx.dat"),
                   "blokgfx.dat: object 0 is not a bitmap"});
  const std::string music = "cannot load music \"stlum.xm\": ";
  cases.push_back({"missing", "stlum.xm", removed(), music + "No such file or directory", true});
  cases.push_back({"empty", "stlum.xm", emptied(), music + "the file is empty", true});
  cases.push_back({"random bytes", "stlum.xm", random_bytes(),
                   music + "libopenmpt cannot read it as a module (error loading file)", true});
  cases.push_back({"only its first 60 bytes", "stlum.xm", cut_to(60),
                   music + "libopenmpt cannot read it as a module (error loading file)", true});
  // Sparse: refused by their size, at once, with nothing of them read.
  cases.push_back({"padded to 1 GiB", "sfx.dat", cut_to(size_t{1} << 30), "sfx.dat: larger than 256 MiB"});
  cases.push_back({"padded to 10 GiB", "stlum.xm", cut_to(size_t{10} << 30), music + "larger than 64 MiB", true});
  return cases;
}

TEST(BadInput, EveryDamagedDataFileEndsStartUpWithOneLine) {
  XServer x;
  TempDir home;
  for (const DataCase& c : data_cases()) {
    SCOPED_TRACE(std::string(c.file) + " " + c.what);
    RunDir dir;
    c.spoil(dir.path() / c.file);

    Game game({dir.path(), game_env(home.path(), &x, nullptr), {}});
    const auto exit = game.wait();
    ASSERT_TRUE(exit.has_value()) << "the game hangs";
    EXPECT_TRUE(exit->exited && exit->code == 1) << exit->describe();
    // A file not found is said with the directory it was looked for in.
    const std::string message =
        c.message + (c.message.ends_with(" in ") ? fs::canonical(dir.path()).string() : "") + "\n";
    EXPECT_EQ(game.errors(), "nightrun: " + message);
    EXPECT_EQ(game.output(), "") << "nothing is asked before the data is in";
    EXPECT_TRUE(same_settings(game.terminal(), game.terminal_before()));

    if (c.music) continue;
    write_file(dir.path() / "wait.txt", "5 -\n");
    const CommandResult replay = run_command(
        {std::string(NIGHTRUN_TOOL_DIR) + "/nightrun-replay", "night.lvl", "wait.txt"}, {}, dir.path());
    EXPECT_FALSE(replay.timed_out) << "the replay tool hangs";
    EXPECT_TRUE(replay.exit.exited && replay.exit.code == 1) << replay.exit.describe();
    EXPECT_EQ(replay.err, "nightrun-replay: " + message);
    EXPECT_EQ(replay.out, "");
  }
}

// Every program: --help gives the usage on stdout and --version the version,
// both with exit 0 and before anything else (no display needed); an option
// it does not know gives the usage on stderr and exit 2.
TEST(BadInput, EveryProgramAnswersHelpAndVersionAndRefusesAWrongOption) {
  TempDir home;
  const Environment env = game_env(home.path(), nullptr, nullptr);
  for (const fs::path& program : {built_dir / "nightrun", fs::path(NIGHTRUN_TOOL_DIR) / "nightrun-level",
                                  fs::path(NIGHTRUN_TOOL_DIR) / "nightrun-replay"}) {
    const std::string name = program.filename().string();
    SCOPED_TRACE(name);
    const CommandResult help = run_command({program.string(), "--help"}, env, built_dir);
    EXPECT_TRUE(help.exit.exited && help.exit.code == 0) << help.exit.describe();
    EXPECT_EQ(help.out.rfind("usage: " + name + " ", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    const CommandResult version = run_command({program.string(), "--version"}, env, built_dir);
    EXPECT_TRUE(version.exit.exited && version.exit.code == 0) << version.exit.describe();
    // "NAME X.Y.Z\n"
    const std::string number = version.out.substr(std::min(version.out.size(), name.size() + 1));
    EXPECT_EQ(version.out.rfind(name + " ", 0), 0u) << version.out;
    EXPECT_TRUE(!number.empty() && std::count(number.begin(), number.end(), '.') == 2 && number.back() == '\n' &&
                number.find_first_not_of("0123456789.\n") == std::string::npos && std::isdigit(number.front()))
        << version.out;
    EXPECT_EQ(version.err, "");
    const CommandResult wrong = run_command({program.string(), "--frobnicate"}, env, built_dir);
    EXPECT_TRUE(wrong.exit.exited && wrong.exit.code == 2) << wrong.exit.describe();
    EXPECT_EQ(wrong.out, "");
    EXPECT_NE(wrong.err.find("usage: " + name + " "), std::string::npos) << wrong.err;
  }
}

TEST(BadInput, NoDisplayEndsStartUpWithOneLine) {
  TempDir home;
  // A display number no server listens on.
  int unused = 200;
  while (fs::exists("/tmp/.X11-unix/X" + std::to_string(unused))) ++unused;
  struct Case {
    Environment env;
    std::vector<std::string> unset;
    std::string message;
  };
  for (const Case& c : {Case{{}, {"DISPLAY"}, "nightrun: no X display (DISPLAY is not set)\n"},
                        Case{{{"DISPLAY", ""}}, {}, "nightrun: no X display (DISPLAY is not set)\n"},
                        Case{{{"DISPLAY", ":" + std::to_string(unused)}}, {},
                             "nightrun: cannot open the X display :" + std::to_string(unused) + "\n"}}) {
    Environment env = game_env(home.path(), nullptr, nullptr);
    for (const auto& [name, value] : c.env) env[name] = value;
    Game game({built_dir, env, c.unset});
    const auto exit = game.wait();
    ASSERT_TRUE(exit.has_value()) << "the game hangs";
    EXPECT_TRUE(exit->exited && exit->code == 1) << exit->describe();
    EXPECT_EQ(game.errors(), c.message);
    EXPECT_EQ(game.output(), "");
    EXPECT_TRUE(same_settings(game.terminal(), game.terminal_before()));
  }
}

// An X server that takes the connection and never answers, and an authority
// file that never ends: the game gives up after its few seconds.
TEST(BadInput, AnXServerThatDoesNotAnswerEndsStartUpWithOneLine) {
  TempDir home;
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  int number = 100;
  for (;; ++number) {
    ASSERT_LT(number, 400) << "no free port for a silent X server";
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(6000 + number));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
  }
  ASSERT_EQ(listen(listener, 4), 0);  // the kernel takes the connection; nobody ever reads it
  XServer x;
  const std::string silent = "127.0.0.1:" + std::to_string(number);
  for (const auto& [display, authority] : {std::pair{silent, std::string()}, {x.display(), std::string("/dev/zero")}}) {
    SCOPED_TRACE(display + " " + authority);
    Environment env = game_env(home.path(), nullptr, nullptr);
    env["DISPLAY"] = display;
    if (!authority.empty()) env["XAUTHORITY"] = authority;
    Game game({built_dir, env, {}});
    const auto exit = game.wait(milliseconds(20000));
    ASSERT_TRUE(exit.has_value()) << "the game hangs";
    EXPECT_TRUE(exit->exited && exit->code == 1) << exit->describe();
    EXPECT_EQ(game.errors(), "nightrun: the X display " + display + " does not answer (waited 5 s)\n");
    EXPECT_EQ(game.output(), "");
    EXPECT_TRUE(same_settings(game.terminal(), game.terminal_before()));
  }
  close(listener);
}

// Settings of Allegro's own that it would crash on (a divide by zero in its
// sound driver, a key number past its key table): each is named in one line,
// its default is used, and the game plays and ends as always.
TEST(BadInput, AllegroSettingsThatWouldCrashItAreNamedAndTheirDefaultsUsed) {
  GameSession::Options options;
  options.allegro_config = "[sound]\nsound_freq = 1\n[xkeymap]\nkeycode9 = 100000\nkeycode114 = 2000000000\n";
  GameSession session(options);
  ASSERT_NE(session.answer_and_wait_for_window(), nullptr);
  session.window()->focus();
  session.window()->key_down("Right");
  session.window()->key_up("Right");
  session.expect_clean_end(session.hold_until_exit("Escape"));
  EXPECT_EQ(session.game().errors(),
            "nightrun: [sound] sound_freq = 1: not a rate from 8000 to 192000 Hz; using the default (44100)\n"
            "nightrun: [xkeymap] keycode9 = 100000: not an Allegro key number from 1 to 126; the key keeps its own "
            "meaning\n"
            "nightrun: [xkeymap] keycode114 = 2000000000: not an Allegro key number from 1 to 126; the key keeps its "
            "own meaning\n");
}

// Level files the loader reads without looking: the game runs on whatever
// they filled in, and shows exactly what the replay tool (the same loader and
// passes) draws of them.
struct LevelCase {
  std::string what;
  std::optional<std::vector<uint8_t>> bytes;  // none: no level file at all
};

std::vector<uint8_t> cut(std::vector<uint8_t> bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

std::vector<LevelCase> level_cases() {
  // Two blocks and two objects, each field in its place.
  const auto whole = level_values({120, 300, 2,                   //
                                   0, 0, 0, 640, 480, 0,          //
                                   1, 0, 400, 640, 48, 2,         //
                                   2,                             //
                                   1, 200, 380, 16, 16, 0, 0, 0,  //
                                   12, 300, 300, 16, 16, -1, 12, 15});
  const int32_t huge = 0x7FFFFFFF;
  return {
      {"missing", std::nullopt},
      {"empty", std::vector<uint8_t>{}},
      {"only the start and no counts", cut(whole, 8)},
      {"cut inside the first block", cut(whole, 12 + 10)},
      {"cut inside a value", cut(whole, 12 + 24 + 6)},
      {"cut before the object count", cut(whole, 12 + 48)},
      {"cut inside the second object", cut(whole, whole.size() - 9)},
      {"whole, with bytes behind it", [&] {
         auto b = whole;
         b.insert(b.end(), {1, 2, 3, 4, 5});
         return b;
       }()},
      {"negative block count: the next value is the object count",
       level_values({120, 300, -5, 1, 8, 200, 200, 16, 16, -1, 8, 11})},
      {"negative object count", level_values({120, 300, 1, 0, 0, 0, 640, 480, 0, -1, 1, 2, 3})},
      {"huge block count", level_values({120, 300, huge, 0, 0, 0, 640, 480, 0, 1, 0, 400, 640, 48, 2})},
      {"huge object count", level_values({120, 300, 0, huge, 1, 200, 380, 16, 16, 0, 0, 0})},
      {"more blocks than the table holds", [] {
         std::vector<int64_t> v{120, 300, 600};
         for (int i = 0; i < 600; ++i) v.insert(v.end(), {1, i % 40 * 16, 400 + i % 3, 16, 16, 2});
         v.insert(v.end(), {1, 12, 300, 300, 16, 16, -1, 12, 15});
         std::vector<uint8_t> bytes;
         for (int64_t value : v) {
           const auto one = level_values({value});
           bytes.insert(bytes.end(), one.begin(), one.end());
         }
         return bytes;
       }()},
      {"positions at the ends of the int range",
       level_values({INT32_MIN + 100, 300, 3, 0, 0, 0, 640, 480, 0, 1, INT32_MIN + 8, INT32_MIN + 8, 640, 48, 2,  //
                     1, INT32_MAX - 4, 400, 640, 48, 2,                                                       //
                     2, 1, INT32_MAX - 4, INT32_MAX - 4, 16, 16, 0, 0, 0, 12, INT32_MIN, 300, 16, 16, -1, 12, 15})},
      {"pictures beyond the datafiles",
       level_values({120, 300, 3, 0, 0, 0, 640, 480, 0, 999, 0, 400, 640, 48, 2, -7, 100, 100, 10, 10, 0,  //
                     3, 999, 200, 380, 16, 16, 0, 0, 0, -3, 250, 380, 16, 16, 0, 0, 0,                     //
                     100, 300, 300, 16, 16, -1, 100, 103})},
  };
}

// The figure is still or gone from the screen by frame 30, and no object
// here cycles through more than 4 pictures of 10 frames each.
std::vector<int> animation_frames() {
  std::vector<int> frames{2};
  for (int frame = 10; frame <= 80; frame += 10) frames.push_back(frame);
  return frames;
}

TEST(BadInput, DamagedLevelFilesAreReadAsTheLoaderDocuments) {
  SoundServer sound;
  for (const LevelCase& c : level_cases()) {
    SCOPED_TRACE(c.what);
    RunDir dir;
    fs::remove(dir.path() / "night.lvl");
    if (c.bytes) write_file(dir.path() / "night.lvl", *c.bytes);
    const auto expected = replay_screens(dir.path(), dir.path() / "night.lvl", "80 -\n", animation_frames());

    GameSession session(dir.path(), &sound);
    Window* window = session.answer_and_wait_for_window();
    ASSERT_NE(window, nullptr);
    const PictureMatch match = wait_for_picture(*window, expected, picture_timeout);
    EXPECT_TRUE(match) << "the window differs from the replay's pictures in " << match.fewest << " pixels";
    EXPECT_EQ(session.game().errors(), "");
    session.terminate();
  }
}

// Ctrl-C typed on the terminal, or SIGTERM, at the question or while playing.
TEST(BadInput, InterruptOrTerminateEndsTheGameWithTheTerminalPutBack) {
  SoundServer sound;
  struct Case {
    bool playing;
    bool typed;  // Ctrl-C on the terminal; otherwise SIGTERM
  };
  for (const Case c : {Case{false, true}, Case{false, false}, Case{true, true}, Case{true, false}}) {
    SCOPED_TRACE(testing::Message() << (c.typed ? "Ctrl-C" : "SIGTERM") << (c.playing ? " while playing" : " at the question"));
    GameSession session(built_dir, &sound);
    Game& game = session.game();
    if (c.playing) {
      ASSERT_NE(session.answer_and_wait_for_window(), nullptr);
    } else {
      ASSERT_TRUE(game.wait_output(joystick_question));
      EXPECT_FALSE(same_settings(game.terminal(), game.terminal_before())) << "the question is not in single-key mode";
    }
    if (c.typed)
      game.type("\x03");
    else
      game.signal(SIGTERM);
    const auto exit = game.wait();
    ASSERT_TRUE(exit.has_value()) << "the game does not end";
    const int expected = c.typed ? SIGINT : SIGTERM;
    EXPECT_TRUE(!exit->exited && exit->signal_number == expected) << exit->describe();
    EXPECT_TRUE(same_settings(game.terminal(), game.terminal_before()));
    EXPECT_EQ(game.errors(), "");
  }
}

// Ctrl-Z at the question under a shell: the shell gets its terminal as it
// was, and after `fg` a single key answers again.
TEST(BadInput, StoppedAtTheQuestionTheShellHasItsTerminalAndFgAsksAgain) {
  SoundServer sound;
  const std::string prompt = "prompt> ";
  GameSession session(built_dir, &sound, {"/bin/bash", "--norc", "--noprofile", "--noediting", "-i"}, {{"PS1", prompt}});
  Game& game = session.game();
  const auto prompts = [&game, &prompt] {  // bash prompts on its standard error
    const std::string out = game.errors();
    size_t count = 0;
    for (size_t at = out.find(prompt); at != std::string::npos; at = out.find(prompt, at + 1)) ++count;
    return count;
  };
  const auto single_key = [&game] { return (game.terminal().c_lflag & ICANON) == 0; };
  ASSERT_TRUE(wait_until([&] { return prompts() == 1; }, start_timeout));
  game.type("./nightrun\n");
  ASSERT_TRUE(game.wait_output(joystick_question));
  ASSERT_TRUE(wait_until(single_key, start_timeout));
  game.type("\x1a");
  ASSERT_TRUE(wait_until([&] { return prompts() == 2; }, start_timeout)) << game.errors();
  EXPECT_FALSE(single_key()) << "the shell got its terminal in single-key mode";
  game.type("fg\n");
  ASSERT_TRUE(wait_until(single_key, start_timeout)) << "fg: no single-key mode again";
  Window* window = session.answer_and_wait_for_window("n");
  ASSERT_NE(window, nullptr) << "one key does not answer after fg";
  window->focus();
  window->key_down("Escape");
  EXPECT_TRUE(wait_until([&] { return prompts() == 3; }, start_timeout)) << "the game did not end";
  window->key_up("Escape");
  game.type("exit\n");
  const auto exit = game.wait();
  ASSERT_TRUE(exit.has_value());
  EXPECT_TRUE(exit->ok()) << exit->describe() << game.errors();
  EXPECT_TRUE(same_settings(game.terminal(), game.terminal_before()));
}

// Started with its standard input, output and error closed, the game opens
// them on /dev/null: it reads no answer from a file that landed there.
TEST(BadInput, ClosedStandardDescriptorsAreOpenedOnDevNull) {
  SoundServer sound;
  GameSession session(built_dir, &sound, {"/bin/sh", "-c", "exec ./nightrun <&- >&- 2>&-"});
  Window window(session.x(), window_title);
  ASSERT_TRUE(window.found()) << "the game did not take the closed input as no: " << window.problem();
  window.focus();
  window.key_down("Escape");
  const auto exit = session.game().wait();
  window.key_up("Escape");
  ASSERT_TRUE(exit.has_value());
  EXPECT_TRUE(exit->ok()) << exit->describe();
}

// With no sound server and a home it cannot write, the sound library behind
// ALSA's pulse plugin has a complaint of its own: it stays off the terminal.
TEST(BadInput, NoSoundServerAndAnUnwritableHomeAddNoLine) {
  XServer x;
  TempDir dir;
  const fs::path home = dir.path() / "home";
  fs::create_directories(home);
  write_file(home / ".asoundrc", "pcm.!default { type pulse }\nctl.!default { type pulse }\n");
  Environment env{{"HOME", home.string()}, {"DISPLAY", x.display()}, {"XDG_RUNTIME_DIR", home.string()},
                  {"PULSE_SERVER", "unix:" + (dir.path() / "no-server").string()}};
  std::vector<std::string> unset{"PULSE_LOG", "PULSE_LOG_SYSLOG", "PULSE_LOG_JOURNAL", "PULSE_LOG_FILE"};
  std::vector<std::string> command{(built_dir / "nightrun").string()};
  if (geteuid() == 0) {
    // Nobody may not read a library preloaded from the checkout (the test
    // command's log of the programs run), and ld.so would say so.
    unset.push_back("LD_PRELOAD");
    // Root writes everywhere: the game runs as nobody, to whom the test's directory is closed.
    command.insert(command.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  } else {
    fs::permissions(home, fs::perms::owner_read | fs::perms::owner_exec);
  }
  Game game({built_dir, env, unset}, command);
  ASSERT_TRUE(game.wait_output(joystick_question)) << game.errors();
  game.type("n");
  Window window(x, window_title);
  ASSERT_TRUE(window.found()) << window.problem() << game.errors();
  window.focus();
  window.key_down("Escape");
  const auto exit = game.wait();
  window.key_up("Escape");
  fs::permissions(home, fs::perms::owner_all);
  ASSERT_TRUE(exit.has_value());
  EXPECT_TRUE(exit->ok()) << exit->describe();
  EXPECT_EQ(game.errors(), "");
}

}  // namespace
}  // namespace nightrun::e2e
