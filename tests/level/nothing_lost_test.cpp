// The tools on output they cannot write and input they must not read: the
// old file stays, lost output is an error, and every such case is one line
// and a non-zero exit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "support/full_disk.h"
#include "support/test_files.h"

namespace nightrun::testing {
namespace {

namespace fs = std::filesystem;

// The player's box ends at 402 + 30 = 432, on the ground, which spans the whole width. The solver
// can finish this level quickly, so it serves wherever a tool has to succeed.
const std::string tiny_level =
    "start x=40 y=402\n"
    "block image=0 x=0 y=0 w=640 h=480 kind=scenery\n"
    "block image=1 x=0 y=432 w=640 h=48 kind=solid\n"
    "object image=4 x=100 y=400 w=16 h=16\n";

// Stays under the limit of 512 with 302 blocks and 301 objects, yet encodes to 16896 bytes where
// the tiny level takes 96. The remainders keep the blocks' corners on the screen: block i = 20
// gets x 740 % 640 = 100 and y 1060 % 480 = 100.
std::string busy_level() {
  std::string text = tiny_level;
  for (int i = 0; i < 300; ++i)
    text += "block image=" + std::to_string(i % 14) + " x=" + std::to_string(i * 37 % 640) + " y=" +
            std::to_string(i * 53 % 480) + " w=48 h=48 kind=scenery\n";
  for (int i = 0; i < 300; ++i) text += "object image=19 x=" + std::to_string(i) + " y=420 w=12 h=12\n";
  return text;
}

// The first line feed must be the last character, so an empty text, a second line and a line
// without an end all fail.
bool one_line(const std::string& text) { return !text.empty() && text.find('\n') == text.size() - 1; }

TEST(NothingLost, OnAFullDiskBuildRenderAndSolveLeaveTheGoodFile) {
  const std::string level = write_file(scratch("tiny.level"), tiny_level);
  const std::string busy = write_file(scratch("busy.level"), busy_level());
  const std::string disk = scratch("disk");
  fs::create_directory(disk);
  struct Case {
    std::string command, out, again;  // the tool writes `out`, then on a full disk writes it from `again`
  };
  // Solving the busy level would take long: the disk is full, so any script fails.
  const Case cases[] = {{"build", "good.lvl", busy}, {"render", "good.png", busy}, {"solve -o", "good.replay", level}};
  // The body reports by return code instead of by expectations. The code is the step of the
  // command plus the number of the check that failed: 34 means that the failed render changed the
  // good file.
  const int code = with_small_disk(disk, 96, [&] {
    int step = 20;
    for (const Case& c : cases) {
      const std::string path = disk + "/" + c.out;
      // Splits "solve -o" into "solve" and " -o" so that the level can go between them. Without a
      // space, find gives npos, the head is the whole command and the option is empty.
      const std::string head = c.command.substr(0, c.command.find(' '));
      const std::string option = c.command.find(' ') == std::string::npos ? "" : c.command.substr(c.command.find(' '));
      if (run_level_tool(head + " " + level + option + " " + path).status != 0) return step + 1;
      // Read before the disk is filled, to compare with what the failed write leaves behind.
      const std::string good = read_file(path);
      fill_disk(disk);
      const ToolRun failed = run_level_tool(head + " " + c.again + option + " " + path);
      if (failed.status == 0) return step + 2;
      if (failed.err.find("nightrun-level: " + path + ": cannot write: No space left on device\n") == std::string::npos)
        return std::fprintf(stderr, "%s", failed.err.c_str()), step + 3;
      if (read_file(path) != good) return step + 4;
      // A name with a leading dot counts as a temporary file that the failed write left behind.
      for (const auto& entry : fs::directory_iterator(disk))
        if (entry.path().filename().string()[0] == '.') return step + 5;
      // Frees the space again, or the next command could not write its good file.
      std::remove((disk + "/filler").c_str());
      step += 10;
    }
    return 0;
  });
  // Without a small disk nothing was tested, so this is a skip and not a pass.
  if (code == no_full_disk) GTEST_SKIP() << "no tmpfs can be mounted here (needs root or user namespaces)";
  EXPECT_EQ(code, 0) << "2x build, 3x render, 4x solve; x1 the first write failed, x2 the failed write said 0, "
                        "x3 its message, x4 the good file changed, x5 a temporary file was left";
}

TEST(NothingLost, WhatIsNotARegularFileAtTheOutputIsLeftAsItIs) {
  const std::string level = write_file(scratch("tiny.level"), tiny_level);
  const std::string dir = scratch("out_dir");
  fs::create_directory(dir);
  const std::string fifo = scratch("out_fifo");
  // Opening a FIFO for writing normally waits until someone reads, so a tool that simply opened
  // its output would hang here.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Each command ends where the output path goes, so the path can be appended directly.
  for (const std::string& command : {"build " + level + " ", "render " + level + " ", "solve " + level + " -o "}) {
    for (const std::string& out : {dir, fifo}) {
      const ToolRun run = run_level_tool(command + out);
      EXPECT_NE(run.status, 0) << command << out;
      // Compares from the last message on, since the tool may print other lines before it.
      EXPECT_EQ(run.err.substr(run.err.rfind("nightrun-level: ")), "nightrun-level: " + out + ": not a regular file; left as it is\n");
    }
  }
  // An empty directory also shows that no temporary file was put inside it.
  EXPECT_TRUE(fs::is_directory(dir) && fs::is_empty(dir));
  EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST(NothingLost, LostStandardOutputIsAnError) {
  const std::string level = write_file(scratch("tiny.level"), tiny_level);
  const std::string script = write_file(scratch("walk.replay"), "30 right\n");
  for (const auto& [tool, args] : {std::pair{"nightrun-level", "dump " + level}, {"nightrun-level", "check " + level},
                                   {"nightrun-level", "solve " + level}, {"nightrun-replay", level + " " + script}}) {
    // Writes to /dev/full fail with "No space left on device". The redirection stands inside the
    // braces, so it applies to the tool's own output.
    const ToolRun run = run_command("{ " + std::string(NIGHTRUN_TOOL_DIR) + "/" + tool + " " + args + " >/dev/full; }");
    EXPECT_NE(run.status, 0) << args;
    EXPECT_NE(run.err.find(std::string(tool) + ": standard output: cannot write: No space left on device\n"), std::string::npos)
        << args << ": " << run.err;
  }
}

TEST(NothingLost, InputThatIsNoFileOrTooLargeIsOneLineAtOnce) {
  const std::string level = write_file(scratch("tiny.level"), tiny_level);
  const std::string script = write_file(scratch("walk.replay"), "30 right\n");
  const std::string sparse = scratch("sparse");
  {
    std::FILE* file = std::fopen(sparse.c_str(), "w");
    ASSERT_NE(file, nullptr);
    // Only sets the length. The constant is long long because 16 << 30 does not fit in an int.
    ASSERT_EQ(ftruncate(fileno(file), 16LL << 30), 0);  // 16 GiB, no block of it on the disk
    std::fclose(file);
  }
  const std::string dir = scratch("a_dir");
  fs::create_directory(dir);
  struct Case {
    // The args go to the tool, named is the path the message must quote, and problem is how it
    // must end.
    std::string args, named, problem;
  };
  const Case cases[] = {
      {"dump " + dir, dir, "not a regular file"},
      {"dump /dev/zero", "/dev/zero", "not a regular file"},
      {"dump " + sparse, sparse, "larger than 16 MiB"},
      {"build " + sparse + " " + scratch("out.lvl"), sparse, "larger than 16 MiB"},
      {"check " + sparse, sparse, "larger than 16 MiB"},
  };
  for (const Case& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    const ToolRun run = run_level_tool(c.args);
    // The limit shows that the input is refused before it is read: /dev/zero has no end, and 16
    // GiB would take far longer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.args;
    EXPECT_EQ(run.status, 2) << c.args;
    // Compared whole, so a second line of output fails as well.
    EXPECT_EQ(run.err, "nightrun-level: " + c.named + ": cannot read: " + c.problem + "\n");
  }
  for (const std::string& bad : {dir, std::string("/dev/zero"), sparse}) {
    const ToolRun run = run_tool("nightrun-replay", level + " " + bad);
    EXPECT_EQ(run.status, 2) << bad;
    EXPECT_TRUE(one_line(run.err)) << run.err;
    EXPECT_EQ(run.err.rfind("nightrun-replay: " + bad + ": cannot read: ", 0), 0u) << run.err;
    // Nothing may reach standard output before the script has been refused.
    EXPECT_TRUE(run.out.empty());
  }
  // A refused build must not create its output either.
  EXPECT_FALSE(fs::exists(scratch("out.lvl")));
}

TEST(NothingLost, ALongListOfErrorsStopsAfterTenWithACountOfTheRest) {
  std::string text = "start x=1 y=2\n";
  for (int i = 0; i < 600; ++i) text += "object image=1 x=0 y=0 w=16 h=16\n";
  const std::string source = write_file(scratch("many.level"), text);
  const ToolRun run = run_level_tool("build " + source + " " + scratch("many.lvl"));
  EXPECT_EQ(run.status, 2);
  const std::string first = "nightrun-level: " + source + ":514: object 513 is one too many: the game holds 512\n";
  const std::string second = "nightrun-level: " + source + ":515: object 514 is beyond the last: the game holds 512\n";
  const std::string last = "nightrun-level: " + source + ": and 78 more errors, not listed\n";
  EXPECT_EQ(run.err.rfind(first + second, 0), 0u) << run.err;
  // Ten errors and the line with the count.
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 11);
  EXPECT_TRUE(run.err.ends_with(last)) << run.err;
}

TEST(NothingLost, AnOversizedTokenIsQuotedByItsStartAndLength) {
  // 1 << 20 is 1048576, the length the message gives after the first 40 characters.
  const std::string token(1 << 20, 'A');
  const std::string quote = "'" + std::string(40, 'A') + "...' (1048576 bytes)";
  const std::string level = write_file(scratch("token.level"), "start x=1 y=" + token + "\n");
  const ToolRun built = run_level_tool("build " + level + " " + scratch("token.lvl"));
  EXPECT_EQ(built.err, "nightrun-level: " + level + ":1: start y: " + quote + " is not a number\n");
  const std::string tiny = write_file(scratch("tiny.level"), tiny_level);
  const std::string script = write_file(scratch("token.replay"), "1 " + token + "\n");
  // The replay tool has to shorten the token in the same way in its own message.
  const ToolRun replayed = run_tool("nightrun-replay", tiny + " " + script);
  EXPECT_EQ(replayed.status, 2);
  EXPECT_EQ(replayed.err, "nightrun-replay: " + script + ":1: unknown input " + quote + "\n");
}

TEST(NothingLost, OptionValuesAreCheckedWhole) {
  const std::string level = write_file(scratch("tiny.level"), tiny_level);
  // The value must be a whole number above zero to its last character: "5abc" may not pass as 5,
  // nor "1e3" as 1, and a number too large to hold is refused. The quotes hand the empty value to
  // the tool as an argument.
  for (const char* memory : {"5abc", "-1", "0", "", "1e3", "99999999999999999999999"})
    EXPECT_EQ(run_level_tool("solve " + level + " --memory '" + memory + "'").status, 2) << memory;
  // "nan" is here because the usual conversions to floating point accept it as a number.
  for (const char* seconds : {"5abc", "-1", "", "nan"})
    EXPECT_EQ(run_level_tool("solve " + level + " --seconds '" + seconds + "'").status, 2) << seconds;
  // Shows that both options work with good values, so the refusals above are due to the values.
  EXPECT_EQ(run_level_tool("solve " + level + " --memory 768 --seconds 100").status, 0);
}

TEST(NothingLost, PlayNamesAMissingTemporaryDirectory) {
  const std::string level = write_file(scratch("tiny.level"), tiny_level);
  // The assignment before the command sets TMPDIR for that one run only. The directory is never
  // made in this test.
  const ToolRun run = run_command("TMPDIR=" + scratch("gone") + " " + std::string(NIGHTRUN_TOOL_DIR) +
                                  "/nightrun-level play " + level);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "nightrun-level: cannot make a directory to play in: TMPDIR=" + scratch("gone") +
                         ": the temporary directory: No such file or directory\n");
}

}  // namespace
}  // namespace nightrun::testing
