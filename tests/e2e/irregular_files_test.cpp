// Data files that Allegro's own loader cannot survive, and files that are no
// files: a named pipe or a directory in place of the level is read as a
// level that cannot be opened (an empty level), and in place of a datafile
// or the module it ends start-up with one line; nothing waits on them.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <climits>

#include "game_session.h"
#include "screens.h"
#include "seed_text.h"

namespace nightrun::e2e {
namespace {

const fs::path built_dir = NIGHTRUN_RUN_DIR;
const fs::path reproducers = fs::path(NIGHTRUN_SOURCE_DIR) / "tests/fuzz/corpus/datafile";
constexpr milliseconds time_limit{10000};

enum class Kind { fifo, directory };
const char* name_of(Kind kind) { return kind == Kind::fifo ? "a named pipe" : "a directory"; }

// Puts `kind` in the place of the run directory's `file`.
void put_in_place(const fs::path& file, Kind kind) {
  fs::remove(file);
  if (kind == Kind::fifo) {
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
  } else {
    fs::create_directory(file);
  }
}

// Runs the game in `dir` and expects start-up to end with exactly `line`.
void expect_one_line(const fs::path& dir, const XServer& x, const fs::path& home, const std::string& line) {
  Game game({dir, game_env(home, &x, nullptr), {}});
  const auto exit = game.wait(time_limit);
  ASSERT_TRUE(exit.has_value()) << "the game waits on it";
  EXPECT_TRUE(exit->exited && exit->code == 1) << exit->describe();
  EXPECT_EQ(game.errors(), "nightrun: " + line + "\n");
  EXPECT_EQ(game.output(), "");
  EXPECT_TRUE(same_settings(game.terminal(), game.terminal_before()));
}

// Fuzzing found these; each passed the game's datafile check and then made
// Allegro's loader free its objects twice or allocate a wrapped size. They
// are kept as fuzz seeds in text form.
TEST(IrregularFiles, DatafilesAllegroCannotLoadEndStartUpWithOneLine) {
  XServer x;
  TempDir home;
  struct Case {
    const char* seed;
    std::string problem;
  };
  for (const Case& c : {Case{"font-of-depth-39.txt", "object 0 is damaged (font characters of colour depth 39)"},
                        Case{"proportional-font-too-short.txt", "object 0 is cut short"}}) {
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(fuzz::seed_file_bytes(reproducers / c.seed, bytes, error)) << error;
    for (const char* file : {"plyrgfx.dat", "blokgfx.dat", "sprgfx.dat", "sfx.dat"}) {
      SCOPED_TRACE(std::string(c.seed) + " as " + file);
      RunDir dir;
      fs::remove(dir.path() / file);
      write_file(dir.path() / file, bytes);
      expect_one_line(dir.path(), x, home.path(), std::string(file) + ": " + c.problem);
    }
  }
}

TEST(IrregularFiles, NoDataFileOrModuleIsWaitedOn) {
  XServer x;
  TempDir home;
  for (const Kind kind : {Kind::fifo, Kind::directory}) {
    for (const char* file : {"plyrgfx.dat", "blokgfx.dat", "sprgfx.dat", "sfx.dat", "stlum.xm"}) {
      SCOPED_TRACE(std::string(name_of(kind)) + " as " + file);
      RunDir dir;
      put_in_place(dir.path() / file, kind);
      const std::string name = file;
      expect_one_line(dir.path(), x, home.path(),
                      name == "stlum.xm" ? "cannot load music \"stlum.xm\": not a regular file"
                                         : name + ": not a regular file");
    }
  }
}

TEST(IrregularFiles, ALevelThatIsNoFilePlaysAsAnEmptyLevel) {
  SoundServer sound;
  // What the replay tool shows of a level file that is not there.
  RunDir empty;
  fs::remove(empty.path() / "night.lvl");
  std::vector<int> frames{2};
  for (int frame = 10; frame <= 80; frame += 10) frames.push_back(frame);
  const auto expected = replay_screens(empty.path(), empty.path() / "night.lvl", "80 -\n", frames);

  for (const Kind kind : {Kind::fifo, Kind::directory}) {
    SCOPED_TRACE(name_of(kind));
    RunDir dir;
    put_in_place(dir.path() / "night.lvl", kind);
    GameSession session(dir.path(), &sound);
    Window* window = session.answer_and_wait_for_window();
    ASSERT_NE(window, nullptr) << "the game waits on the level";
    const PictureMatch match = wait_for_picture(*window, expected, time_limit);
    EXPECT_TRUE(match) << "the window differs from the empty level's pictures in " << match.fewest << " pixels";
    session.expect_clean_end(session.hold_until_exit("Escape"));
    EXPECT_EQ(session.game().errors(), "");
  }
}

}  // namespace
}  // namespace nightrun::e2e
