// The nightrun-level tool as a level maker uses it: exit codes, messages,
// and the files it writes. Runs in the run directory, beside the built
// datafiles.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_files.h"

namespace nightrun::testing {
namespace {

// Three blocks and three objects, valid as they stand, so tests that need faults append lines to
// it. It also holds the odd values a round trip could lose: a kind given as a number, a negative
// x, and one object with its animation fields set beside two that leave them out.
const std::string sound_text =
    "start x=40 y=402\n"
    "block image=0 x=0 y=0 w=640 h=480 kind=scenery\n"
    "block image=1 x=0 y=432 w=320 h=48 kind=solid\n"
    "block image=3 x=-20 y=300 w=96 h=16 kind=7\n"
    "object image=0 x=200 y=392 w=24 h=40\n"
    "object image=8 x=100 y=100 w=16 h=16 animated=-1 first=8 last=11\n"
    "object image=4 x=300 y=400 w=16 h=16\n";

// Goes build, dump, build again and compares the two binaries byte for byte. The steps that write
// a file are asserted, since what follows would otherwise read a file that was not made.
TEST(LevelTool, DumpOfABuiltFileBuildsTheSameFile) {
  const std::string source = write_file(scratch("a.level"), sound_text);
  ASSERT_EQ(run_level_tool("build " + source + " " + scratch("a.lvl")).status, 0);
  const ToolRun dumped = run_level_tool("dump " + scratch("a.lvl"));
  ASSERT_EQ(dumped.status, 0) << dumped.err;
  // Kind 7 has to come through as a number, while the sky block's kind is printed as a word.
  EXPECT_NE(dumped.out.find("kind=7"), std::string::npos);
  // Each record's comment names its picture, where the datafile has one.
  EXPECT_NE(dumped.out.find("kind=scenery  # block 0: sky\n"), std::string::npos) << dumped.out;
  EXPECT_NE(dumped.out.find("h=40  # object 0: wisp\n"), std::string::npos) << dumped.out;
  EXPECT_NE(dumped.out.find("last=11  # object 1: star face\n"), std::string::npos) << dumped.out;
  // The dump goes back in with its # comments, so build has to skip a comment at the end of a
  // record as well as one on its own line.
  write_file(scratch("b.level"), dumped.out);
  ASSERT_EQ(run_level_tool("build " + scratch("b.level") + " " + scratch("b.lvl")).status, 0);
  EXPECT_EQ(read_file(scratch("b.lvl")), read_file(scratch("a.lvl")));
  // A 16-byte header, 24 bytes a block and 32 an object: 16 + 72 + 96 = 184 bytes.
  EXPECT_EQ(read_file(scratch("a.lvl")).size(), 16u + 3 * 24 + 3 * 32);
}

TEST(LevelTool, BuildNamesFileAndLineOfEveryBadLine) {
  const std::string source =
      write_file(scratch("bad.level"), "start x=1 y=2\nblock image=1 x=0\n# fine\nobject image=1 x=0 y=0 w=16 h=1e3\n");
  const ToolRun run = run_level_tool("build " + source + " " + scratch("bad.lvl"));
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "nightrun-level: " + source + ":2: block: missing y, w, h, kind\n" + "nightrun-level: " + source +
                ":4: object h: '1e3' is not a number\n");
  EXPECT_TRUE(read_file(scratch("bad.lvl")).empty()) << "no level file is written";
}

// One broken level file for dump: its raw bytes and a piece of the message they must cause.
struct BadFileCase {
  const char* name;
  std::vector<uint8_t> bytes;
  std::string problem;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BadFileCase. Without it a failure would print the raw bytes of the case rather than its name.
void PrintTo(const BadFileCase& c, std::ostream* os) { *os << c.name; }

class LevelToolBadFile : public ::testing::TestWithParam<BadFileCase> {};

// A file that cannot be read gives exit code 2 and nothing on stdout, so a dump redirected to a
// file never holds half a level.
TEST_P(LevelToolBadFile, DumpReportsItInsteadOfText) {
  const std::string path = write_file(scratch("bad.lvl"), GetParam().bytes);
  const ToolRun run = run_level_tool("dump " + path);
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(run.out.empty());
  // rfind with position 0 can match only at the start, which makes this a starts-with test: the
  // message must open with the tool's name and the path.
  EXPECT_EQ(run.err.rfind("nightrun-level: " + path + ": ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find(GetParam().problem), std::string::npos) << run.err;
}

// The numbers are the start x and y, the block count and the object count. The 600 case ends right
// after its block count and must still be reported as above 512, so that count is judged before
// the missing object count is noticed. The names use underscores because GoogleTest accepts only
// letters, digits and underscores in a parameter name.
INSTANTIATE_TEST_SUITE_P(Files, LevelToolBadFile,
                         ::testing::Values(BadFileCase{"empty", {}, "cut short"},
                                           BadFileCase{"no_object_count", values({1, 2, 0}), "object count"},
                                           BadFileCase{"negative_blocks", values({1, 2, -1, 0}), "negative"},
                                           BadFileCase{"blocks_600", values({1, 2, 600}), "above 512"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LevelTool, DumpOfAMissingFileFails) {
  const ToolRun run = run_level_tool("dump " + scratch("none.lvl"));
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("none.lvl: cannot read"), std::string::npos) << run.err;
}

// Exit code 0 means no findings and 1 means findings; 2 is kept for input that cannot be used.
// Findings go to stdout, since they are the result of the command.
TEST(LevelTool, CheckSaysOkOrListsFindingsOnePerLine) {
  write_file(scratch("good.level"), sound_text);
  ASSERT_EQ(run_level_tool("build " + scratch("good.level") + " " + scratch("good.lvl")).status, 0);
  const ToolRun good = run_level_tool("check " + scratch("good.lvl"));
  EXPECT_EQ(good.status, 0) << good.out << good.err;
  EXPECT_EQ(good.out, "ok\n");

  // sound_text already has objects 0 to 2, so these become 3 and 4. The first spans x 630 to 646
  // and crosses the right edge at 640; the second names an image the datafile does not have. Both
  // still build, because build does not judge placement or images.
  write_file(scratch("bad.level"), sound_text + "object image=1 x=630 y=0 w=16 h=16\nobject image=99 x=0 y=23 w=1 h=1\n");
  ASSERT_EQ(run_level_tool("build " + scratch("bad.level") + " " + scratch("bad.lvl")).status, 0);
  const ToolRun bad = run_level_tool("check --data . " + scratch("bad.lvl"));
  EXPECT_EQ(bad.status, 1);
  const std::string prefix = scratch("bad.lvl") + ": ";
  const std::string pickup = prefix + "object 3: a pickup at (630, 0) size 16x16 is not wholly on the 640x480 screen\n";
  // The first line is compared whole, the second by its beginning, and the newline count then
  // shows that nothing else was reported.
  EXPECT_EQ(bad.out.substr(0, pickup.size()), pickup);
  EXPECT_EQ(bad.out.substr(pickup.size()).rfind(prefix + "object 4: image 99 is not a picture in sprgfx.dat", 0), 0u)
      << bad.out;
  EXPECT_EQ(std::count(bad.out.begin(), bad.out.end(), '\n'), 2);
}

// The level is a good one, so the failure can come only from the datafiles. It must exit with 2,
// not with the 1 that stands for findings.
TEST(LevelTool, CheckWithoutDatafilesIsAReadError) {
  write_file(scratch("good.level"), sound_text);
  ASSERT_EQ(run_level_tool("build " + scratch("good.level") + " " + scratch("good.lvl")).status, 0);
  const std::string empty_dir = scratch("no-data");
  // create_directory does not fail when the directory is already there, so a second run over the
  // same scratch files works.
  std::filesystem::create_directory(empty_dir);
  const ToolRun run = run_level_tool("check --data " + empty_dir + " " + scratch("good.lvl"));
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("blokgfx.dat: file not found"), std::string::npos) << run.err;
}

// Covers no command at all, missing operands, an option without its value, an unknown command and
// an unknown option.
TEST(LevelTool, UsageErrorsExitWithTwo) {
  for (const char* args : {"", "build one.level", "dump", "check", "check --data", "render x.lvl",
                                   "frobnicate x", "dump --verbose x.lvl"}) {
    const ToolRun run = run_level_tool(args);
    EXPECT_EQ(run.status, 2) << args;
    EXPECT_NE(run.err.find("usage:"), std::string::npos) << args;
  }
}

// Width and height from a PNG file's header chunk.
std::pair<uint32_t, uint32_t> png_size(const std::string& png) {
  // A PNG starts with 8 signature bytes, then a chunk length, the type IHDR at 12, the width at 16
  // and the height at 20, so 24 bytes are needed. Anything else gives 0 by 0, which no caller
  // expects, so a missing or broken picture fails the comparison.
  if (png.size() < 24 || png.compare(1, 3, "PNG") != 0 || png.compare(12, 4, "IHDR") != 0) return {0, 0};
  // PNG numbers are big-endian. The cast matters where char is signed: 640 is stored as 00 00 02
  // 80, and a sign-extended 80 would set all the higher bits instead of giving 2 * 256 + 128.
  const auto be = [&](size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>(png[at + i]);
    return v;
  };
  return {be(16), be(20)};
}

// The picture is the game's own first frame: the replay tool's picture of
// frame 1 with no input is the same file.
TEST(LevelTool, RenderWritesTheFirstFrameAsAScreenSizedPng) {
  write_file(scratch("good.level"), sound_text);
  ASSERT_EQ(run_level_tool("build " + scratch("good.level") + " " + scratch("good.lvl")).status, 0);
  const ToolRun run = run_level_tool("render " + scratch("good.lvl") + " " + scratch("good.png"));
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string png = read_file(scratch("good.png"));
  EXPECT_EQ(png_size(png), (std::pair<uint32_t, uint32_t>{640, 480}));

  // One frame with nothing pressed, of which --shot 1: then saves the picture. The two PNG files
  // must match byte for byte, not just in size.
  const std::string script = write_file(scratch("one.replay"), "1 -\n");
  const ToolRun replay = run_command(std::string(NIGHTRUN_TOOL_DIR) + "/nightrun-replay " + scratch("good.lvl") + " " +
                                     script + " --shot 1:" + scratch("replay.png"));
  ASSERT_EQ(replay.status, 0) << replay.err;
  EXPECT_EQ(read_file(scratch("replay.png")), png);
}

TEST(LevelTool, RenderStopsTheFrameAtADeadlyContact) {
  // On the first frame the player's box is still at (0, 0), inside this flame.
  write_file(scratch("deadly.level"), "start x=40 y=40\nobject image=0 x=-10 y=-10 w=24 h=40\n");
  ASSERT_EQ(run_level_tool("build " + scratch("deadly.level") + " " + scratch("deadly.lvl")).status, 0);
  const ToolRun run = run_level_tool("render " + scratch("deadly.lvl") + " " + scratch("deadly.png"));
  // A deadly contact is reported on stderr but is no failure: the exit code stays 0 and a
  // full-sized picture is still written.
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.err.find("deadly contact"), std::string::npos) << run.err;
  EXPECT_EQ(png_size(read_file(scratch("deadly.png"))), (std::pair<uint32_t, uint32_t>{640, 480}));
}

// Every subcommand (and the replay tool) given the text form does what it
// does given the binary built from it, and -v says which form it read.
struct FormCommand {
  const char* name;
  std::string args;  // LEVEL and OUT stand for the level file and an output file
  bool output_file;  // OUT is compared, not only stdout
  int status;
};

// Fills in a command template: "dump -v LEVEL" becomes "dump -v " and the path. The search starts
// again from the front after each replacement, so neither the paths nor the rest of the command
// may contain LEVEL or OUT, or the loop would replace inside them and might not end.
std::string with(std::string args, const std::string& level, const std::string& out) {
  for (const auto& [name, value] : {std::pair{std::string("LEVEL"), level}, std::pair{std::string("OUT"), out}})
    for (size_t at; (at = args.find(name)) != std::string::npos;) args.replace(at, name.size(), value);
  return args;
}

TEST(LevelTool, EveryCommandTakesTheTextFormAsTheBinaryBuiltFromIt) {
  // One check finding, so the report has more than "ok" in it.
  const std::string text = write_file(scratch("my.level"), sound_text + "object image=1 x=630 y=0 w=16 h=16\n");
  const std::string binary = scratch("my.lvl");
  ASSERT_EQ(run_level_tool("build " + text + " " + binary).status, 0);
  const std::string script = write_file(scratch("walk.replay"), "30 right\n");
  const std::string level_tool = std::string(NIGHTRUN_TOOL_DIR) + "/nightrun-level ";
  // play gets this as its TMPDIR, so whatever it leaves behind shows up here and nowhere else.
  const std::string temp = scratch("tmp");
  std::filesystem::create_directory(temp);
  for (const FormCommand& c : {
           FormCommand{"build", level_tool + "build -v LEVEL OUT", true, 0},
           FormCommand{"dump", level_tool + "dump -v LEVEL", false, 0},
           FormCommand{"check", level_tool + "check -v LEVEL", false, 1},
           FormCommand{"render", level_tool + "render -v LEVEL OUT", true, 0},
           // Without a display the game says so and exits 1: play gives its code.
           FormCommand{"play", "env -u DISPLAY TMPDIR=" + temp + " " + level_tool + "play -v LEVEL", false, 1},
           FormCommand{"replay", std::string(NIGHTRUN_TOOL_DIR) + "/nightrun-replay LEVEL " + script, false, 0},
       }) {
    SCOPED_TRACE(c.name);
    // The two runs write to different files, so neither can pass by finding the other's output.
    const ToolRun from_text = run_command(with(c.args, text, scratch("text.out")));
    const ToolRun from_binary = run_command(with(c.args, binary, scratch("binary.out")));
    EXPECT_EQ(from_text.status, c.status) << from_text.err;
    EXPECT_EQ(from_binary.status, c.status) << from_binary.err;
    if (c.output_file) {
      EXPECT_EQ(read_file(scratch("text.out")), read_file(scratch("binary.out")));
    }
    // Findings start with the path of the level, which differs between the runs. Putting the text
    // path in place of the binary one leaves the rest of the report to be compared exactly.
    std::string binary_out = from_binary.out;
    for (size_t at; (at = binary_out.find(binary + ":")) != std::string::npos;)
      binary_out.replace(at, binary.size(), text);
    EXPECT_EQ(from_text.out, binary_out);
    // The replay command is run without -v, so it has no line about the form to look for. The
    // std::string makes this compare characters, not pointers.
    if (c.name != std::string("replay")) {
      EXPECT_NE(from_text.err.find(text + ": read as text\n"), std::string::npos) << from_text.err;
      EXPECT_NE(from_binary.err.find(binary + ": read as binary\n"), std::string::npos) << from_binary.err;
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(temp)) << "play left its directory behind";
  // And the game got as far as the display: it was started.
  EXPECT_NE(run_command("env -u DISPLAY " + level_tool + "play " + text).err.find("nightrun: no X display"),
            std::string::npos);
}

// A failure to find the game exits with 2, which keeps it apart from the exit code of a game that
// did start. When NIGHTRUN_GAME is set but wrong, the message names that path alone, with no list
// of other places.
TEST(LevelTool, PlayNamesWhereItLookedForTheGame) {
  write_file(scratch("my.level"), sound_text);
  const ToolRun missing = run_command("NIGHTRUN_GAME=" + scratch("none") + " " + std::string(NIGHTRUN_TOOL_DIR) +
                                      "/nightrun-level play " + scratch("my.level"));
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "nightrun-level: NIGHTRUN_GAME names " + scratch("none") + ", which is not an executable file\n");
  // A copy of the tool with no game beside it lists the places it tried.
  const std::string root = scratch("place"), bin = root + "/bin";
  std::filesystem::create_directories(bin);
  // copy_file carries the permissions over, so the copy can be run. Overwriting lets the test pass
  // when an earlier run stopped before its cleanup.
  std::filesystem::copy_file(std::string(NIGHTRUN_TOOL_DIR) + "/nightrun-level", bin + "/nightrun-level",
                             std::filesystem::copy_options::overwrite_existing);
  // The variable is removed from the environment, since an inherited value would be used in place
  // of the search. The places searched are relative to the parent of the tool's own directory,
  // here root.
  const ToolRun alone = run_command("env -u NIGHTRUN_GAME " + bin + "/nightrun-level play " + scratch("my.level"));
  EXPECT_EQ(alone.status, 2);
  EXPECT_NE(alone.err.find("the game is not found (looked for " + root + "/run/nightrun, " + root +
                           "/lib/games/nightrun/nightrun"),
            std::string::npos)
      << alone.err;
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace nightrun::testing
