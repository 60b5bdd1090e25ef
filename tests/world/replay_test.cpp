// The replay tool, run as a program in the directory of the built data.
#include <allegro.h>
#include <gtest/gtest.h>
#include <loadpng.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_files.h"

namespace nightrun::testing {
namespace {

struct Replay {
  int status = -1;
  std::vector<std::string> lines;  // standard output
  std::string errors;              // standard error
};

Replay replay(const std::string& arguments) {
  const ToolRun run = run_tool("nightrun-replay", arguments);
  Replay result{run.status, {}, run.err};
  std::istringstream out(run.out);
  for (std::string line; std::getline(out, line);) result.lines.push_back(line);
  return result;
}

// Splits at white space, so an index here is the place of a name in the header: 1 is x, 2 is y, 5
// is xdir, 15 is score, 19 is objects. A list with nothing in it is written as "-", which keeps
// the later columns in place.
std::vector<std::string> fields(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string f; in >> f;) out.push_back(f);
  return out;
}

const char* const header =
    "n x y yv walking xdir frame framestep airborne jumplock onblock boxleft boxtop boxright boxbottom score ammo "
    "shots popups objects";

// Backdrop, ground at 400, and objects: a gem, an ammunition box, an animated decoration.
std::string ground_level() {
  // The numbers run in this order: the start's x and y, the count of blocks and six numbers for
  // each, then the count of objects and eight for each, beginning with kind, x, y, width and
  // height. A count must be changed along with its rows.
  return write_file(scratch("ground.lvl"), values({100, 370, 2, 0, 0, 0, 640, 480, 0, 1, 0, 400, 320, 48, 2, 3,
                             1, 150, 380, 16, 16, 0, 0, 0,      //
                             4, 170, 380, 16, 16, 0, 0, 0,      //
                             12, 400, 300, 8, 8, -1, 12, 15}));
}

TEST(ReplayTool, TracesEveryFrameAndEndsWhenTheScriptRunsOut) {
  // Comments and blank lines take no frame: 2 + 1 frames make three state lines, which with the
  // header and the ending are the five expected.
  const Replay run = replay(ground_level() + " " + write_file(scratch("walk.txt"), "# walk right\n\n2 right\n1 - # rest\n"));
  ASSERT_EQ(run.status, 0) << run.errors;
  ASSERT_EQ(run.lines.size(), 5u);
  EXPECT_EQ(run.lines[0], header);
  EXPECT_EQ(run.lines[1], "1 105 370 0 -1 1 6 1 0 0 1 107 372 121 400 0 0 - 0 1,4,12");
  // At 5 pixels a frame x goes 105, 110, 115. The third step comes in the frame that holds
  // nothing, so a release shows in x only a frame later.
  EXPECT_EQ(fields(run.lines[3])[1], "115");  // released: still one step
  EXPECT_EQ(run.lines[4], "end 3");
}

TEST(ReplayTool, EmptyScriptEndsAtZero) {
  const Replay run = replay(ground_level() + " " + write_file(scratch("empty.txt"), "# nothing\n"));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.lines, (std::vector<std::string>{header, "end 0"}));
}

TEST(ReplayTool, EscEndsAfterItsFramesLine) {
  const Replay run = replay(ground_level() + " " + write_file(scratch("esc.txt"), "2 -\n1 esc\n5 -\n"));
  ASSERT_EQ(run.status, 0);
  // The header, frames 1 to 3 and the ending. The five frames scripted after esc leave no line.
  ASSERT_EQ(run.lines.size(), 5u);
  EXPECT_EQ(fields(run.lines[3])[0], "3");
  EXPECT_EQ(run.lines[4], "esc 3");
}

TEST(ReplayTool, PickupsShotsAndPopupsShowInTheTrace) {
  // Walk onto the gem and the ammunition, then fire.
  const Replay run = replay(ground_level() + " " + write_file(scratch("collect.txt"), "1 right\n15 right\n1 space\n"));
  ASSERT_EQ(run.status, 0) << run.errors;
  // The last line is the ending, so the final frame's state is the one before it.
  const auto last = fields(run.lines[run.lines.size() - 2]);
  EXPECT_EQ(last[15], "101");  // score
  EXPECT_EQ(last[16], "4");    // ammo: 5 gained, 1 fired
  EXPECT_NE(last[17], "-");    // a shot in flight x:y:dir
  EXPECT_EQ(last[17].substr(last[17].size() - 2), ":1");
  EXPECT_EQ(last[18], "2");  // both popups still rising
  // An object taken shows as -1 in its own place and the list does not close up, so the decoration
  // is still third.
  EXPECT_EQ(last[19].substr(0, 6), "-1,-1,");
}

TEST(ReplayTool, DeadlyContactEndsWithGameOverAndNoLineForItsFrame) {
  const std::string level =
      write_file(scratch("deadly.lvl"), values({100, 100, 0, 1, 0, 90, 90, 40, 40, 0, 0, 0}));
  const Replay run = replay(level + " " + write_file(scratch("wait.txt"), "10 -\n"));
  ASSERT_EQ(run.status, 0);
  // Frame 1 sees the box the start left (all 0); frame 2 sees the figure.
  EXPECT_EQ(run.lines, (std::vector<std::string>{header, run.lines[1], "game-over 2"}));
  EXPECT_EQ(fields(run.lines[1])[0], "1");
}

TEST(ReplayTool, JoystickDirectiveStopsTheArrowsWalking) {
  // Both runs start at 100 and take a first step right to 105. The keyboard run then steps left
  // twice, to 95, while the joystick run stays at 105 but still turns to face left.
  const Replay keyboard = replay(ground_level() + " " + write_file(scratch("k.txt"), "3 left\n"));
  const Replay joystick = replay(ground_level() + " " + write_file(scratch("j.txt"), "joystick\n3 left\n"));
  EXPECT_EQ(fields(keyboard.lines[3])[1], "95");
  EXPECT_EQ(fields(joystick.lines[3])[1], "105");
  EXPECT_EQ(fields(joystick.lines[3])[5], "-1");
}

struct BadScript {
  const char* text;
  const char* message;
};

TEST(ReplayTool, UnreadableLinesAreErrorsNamingTheLine) {
  // The line numbers expected count comment lines too: in the second script the bad line is 2
  // because "# x" is 1.
  for (const BadScript& c : {BadScript{"1 right\n0 left\n", ":2: a frame count must be at least 1"},
                             BadScript{"# x\n3 jump\n", ":2: unknown input 'jump'"},
                             BadScript{"1 -\njoystick\n", ":2: joystick must come before the first frame line"},
                             BadScript{"right\n", ":1: expected a frame count or 'joystick', found 'right'"},
                             BadScript{"2x left\n", ":1: expected a frame count"}}) {
    const Replay run = replay(ground_level() + " " + write_file(scratch("bad.txt"), c.text));
    EXPECT_EQ(run.status, 2) << c.text;
    EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
    // Not even the header is printed, so a script is read to its end before the trace begins.
    EXPECT_TRUE(run.lines.empty());
  }
}

TEST(ReplayTool, ShotPictureShowsTheFigureWhereTheTraceSaysItIs) {
  const std::string png = ::testing::TempDir() + "frame3.png";
  // A picture left by an earlier run would let the test pass without the tool having written one.
  std::remove(png.c_str());
  const Replay run = replay(ground_level() + " " + write_file(scratch("shot.txt"), "5 right\n") + " --shot 3:" + png);
  ASSERT_EQ(run.status, 0) << run.errors;
  const auto state = fields(run.lines[3]);
  const int x = std::stoi(state[1]), y = std::stoi(state[2]), picture = std::stoi(state[6]);

  // No system driver is needed, since the test only loads files and reads pixels of bitmaps in
  // memory.
  install_allegro(SYSTEM_NONE, &errno, atexit);
  set_color_depth(8);
  // With 8-bit depth and no conversion both pictures keep their palette indices, so the pixels
  // below compare as plain numbers.
  set_color_conversion(COLORCONV_NONE);
  PALETTE palette;
  BITMAP* shot = load_png(png.c_str(), palette);
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(shot->w, 640);
  EXPECT_EQ(shot->h, 480);
  // The path is relative, which is why the test must run in the directory of the built data. The
  // trace's frame column is the index into this file.
  DATAFILE* figures = load_datafile("plyrgfx.dat");
  ASSERT_NE(figures, nullptr);
  BITMAP* figure = static_cast<BITMAP*>(figures[picture].dat);
  int opaque = 0, matching = 0;
  for (int j = 0; j < figure->h; ++j)
    for (int i = 0; i < figure->w; ++i) {
      const int c = getpixel(figure, i, j);
      // Index 0 is the transparent colour of an 8-bit sprite. The backdrop shows through there, so
      // those pixels say nothing about the figure.
      if (c == 0) continue;
      ++opaque;
      matching += getpixel(shot, x + i, y + j) == c;
    }
  // Without this a blank figure would pass the next check as 0 of 0.
  EXPECT_GT(opaque, 50);
  EXPECT_EQ(matching, opaque);
}

TEST(ReplayTool, AMissingLevelIsAnEmptyOneWithAWarning) {
  const Replay run = replay(scratch("none.lvl") + " " + write_file(scratch("wait.txt"), "2 -\n"));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors, "nightrun-replay: " + scratch("none.lvl") +
                            ": cannot read: No such file or directory; the run goes on with an empty level, as the "
                            "game's would\n");
  ASSERT_EQ(run.lines.size(), 4u);
  EXPECT_EQ(fields(run.lines[1])[19], "-");  // no objects
  EXPECT_EQ(run.lines[3], "end 2");
}

struct LateShot {
  // Status 2 goes with a frame the script's length already rules out, before any output. Status 1
  // goes with a run that ended early, after its trace: esc at frame 3 gives 5 lines, and game over
  // at frame 2 gives 3, as that frame has no line of its own.
  const char* script;
  int frame;
  int status;
  std::string message;  // after "--shot N:FILE: "
  size_t trace_lines;   // the run's output before the message
};

// A picture of a frame the run never reaches is an error, never a quiet
// success: past the script's end before anything runs, past an earlier end
// once the run is over.
TEST(ReplayTool, AShotFrameTheRunNeverReachesIsAnError) {
  const std::string deadly = write_file(scratch("deadly.lvl"), values({100, 100, 0, 1, 0, 90, 90, 40, 40, 0, 0, 0}));
  for (const LateShot& c : {
           LateShot{"5 right\n", 6, 2, "past the end of the script, which runs 5 frames", 0},
           LateShot{"2 -\n1 esc\n5 -\n", 5, 1, "no picture, the run ended at frame 3 (esc)", 5},
           LateShot{"10 -\n", 3, 1, "no picture, the run ended at frame 2 (game-over)", 3},
       }) {
    SCOPED_TRACE(c.script);
    // The level follows from the message expected, so a new game-over case must keep that word in
    // its message.
    const std::string level = c.message.find("game-over") != std::string::npos ? deadly : ground_level();
    const std::string png = scratch("late.png");
    const Replay run = replay(level + " " + write_file(scratch("s.txt"), c.script) + " --shot " +
                              std::to_string(c.frame) + ":" + png);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.errors, "nightrun-replay: --shot " + std::to_string(c.frame) + ":" + png + ": " + c.message + "\n");
    EXPECT_EQ(run.lines.size(), c.trace_lines);
    EXPECT_FALSE(std::ifstream(png).good());
  }
}

}  // namespace
}  // namespace nightrun::testing
