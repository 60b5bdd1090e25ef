// The level solver, run as level authors run it: its scripts replayed by the
// replay tool, its proofs and its verdict on pickups that cannot be had.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "shell/gamedata.h"
#include "support/replay_trace.h"
#include "support/test_files.h"

namespace nightrun::testing {
namespace {

// Runs the level tool and the replay tool as separate programs and judges them by exit status and
// printed text. A solve that takes every pickup exits with 0, one that leaves some behind with 1,
// and bad arguments or an unreadable level give 2. The script comes out on stdout, and in a file
// with -o, while findings about pickups go to stderr. Several tests then replay the script on the
// binary level and look for image -1 in the last state line, the mark of a taken pickup.
const std::string night_level = std::string(NIGHTRUN_RUN_DIR) + "/" + shell::level_file;
const std::string levels = std::string(NIGHTRUN_SOURCE_DIR) + "/tests/solver/";

// The level built to its binary form, for the replay tool.
std::string built(const std::string& name) {
  // The scratch name carries the running test's name, so this works only inside a test. A failed
  // build is recorded with EXPECT because ASSERT cannot be used in a function that returns a
  // value.
  const std::string binary = scratch(name + ".lvl");
  EXPECT_EQ(run_level_tool("build " + levels + name + ".level " + binary).status, 0);
  return binary;
}

TEST(Solver, NightScriptInTheRepositoryTakesEveryPickupWithoutDeath) {
  // The solver's proved shortest script, as the README's pictures show it.
  const ReplayTrace run = run_replay(night_level, std::string(NIGHTRUN_SOURCE_DIR) + "/data/levels/night-collect.replay");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test:
  // "esc N" and "game-over N" give npos and fail.
  ASSERT_EQ(run.ending.rfind("end ", 0), 0u) << run.ending;
  const std::vector<int> images = object_images(run.last_state);
  // Guards the indexing below, which would run past the end of a shorter list.
  ASSERT_GE(images.size(), 7u);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(images[i], -1) << "pickup " << i;  // the level lists its pickups first
}

TEST(Solver, ShortestScriptIsProvedAndReplays) {
  // With F1 both pits; the script is the shortest, and says over what.
  const std::string script = scratch("pits.replay");
  const ToolRun solved = run_level_tool("solve " + levels + "pits.level -o " + script);
  ASSERT_EQ(solved.status, 0) << solved.err;
  // The -o file and stdout must hold the same bytes, so the checks on solved.out also hold for the
  // script that is replayed.
  EXPECT_EQ(read_file(script), solved.out);
  EXPECT_NE(solved.out.find("2 of 2 pickups in 87 frames, the shortest there is"), std::string::npos) << solved.out;
  EXPECT_NE(solved.out.find("# over every input in keyboard mode"), std::string::npos) << solved.out;
  EXPECT_NE(solved.err.find("the shortest script: 87 frames, proved over every input in keyboard mode"), std::string::npos)
      << solved.err;
  // Counts every '#' character, not lines: two for the pickups and two more, so one extra comment
  // in the script fails this.
  EXPECT_EQ(std::count(solved.out.begin(), solved.out.end(), '#'), 2 + 2);  // a comment line per pickup
  const ReplayTrace run = run_replay(built("pits"), script);
  // The replay must end on the very frame count the solver claimed, 87.
  EXPECT_EQ(run.ending, "end 87");
  EXPECT_EQ(object_images(run.last_state), (std::vector<int>{-1, -1}));
}

// The same level as above, where both pickups are had with F1. Without it the solve must exit with
// 1, and the script may not hold the key.
TEST(Solver, WithoutF1OnePitOnly) {
  const ToolRun solved = run_level_tool("solve --no-f1 " + levels + "pits.level");
  EXPECT_EQ(solved.status, 1) << solved.err;
  EXPECT_EQ(solved.out.find(" f1"), std::string::npos) << solved.out;
  EXPECT_NE(solved.err.find("but not together with all the others"), std::string::npos) << solved.err;
  EXPECT_NE(solved.err.find("no script takes every pickup, proved over every input in keyboard mode "
                            "(with what a plugged stick adds), F1 left out"),
            std::string::npos)
      << solved.err;
}

// The numbers in the messages are object indexes, not a count of pickups: the three pickups here
// are objects 0, 1 and 3.
TEST(Solver, ReasonsForWhatCannotBeHad) {
  const std::string script = scratch("reasons.replay");
  const ToolRun solved = run_level_tool("solve " + levels + "reasons.level -o " + script);
  EXPECT_EQ(solved.status, 1) << solved.err;
  EXPECT_NE(solved.err.find("star 1 at 140,416: cannot be had: reachable only through a deadly contact"),
            std::string::npos)
      << solved.err;
  EXPECT_NE(solved.err.find("gem 3 at 500,410: cannot be had: never reached"), std::string::npos) << solved.err;
  // A pickup that can be had gets no complaint, so its name must be absent from stderr.
  EXPECT_EQ(solved.err.find("gem 0"), std::string::npos) << solved.err;
  EXPECT_NE(solved.out.find("1 of 3 pickups"), std::string::npos) << solved.out;
  // The script is still given for the rest.
  const ReplayTrace run = run_replay(built("reasons"), script);
  EXPECT_EQ(run.ending.rfind("end ", 0), 0u) << run.ending;
  // at() throws on an empty image list, so a trace without a state line fails the test instead of
  // reading out of bounds.
  EXPECT_EQ(object_images(run.last_state).at(0), -1) << run.last_state;
}

TEST(Solver, AGemThatBlinksIntoAWisp) {
  // On the floor it is had while a gem; sealed in the pillar it is never
  // reached (not "only through a deadly contact").
  const ToolRun solved = run_level_tool("solve --no-f1 " + levels + "blink.level");
  EXPECT_EQ(solved.status, 1) << solved.err;
  EXPECT_NE(solved.err.find("gem 1 at 110,380: cannot be had: never reached"), std::string::npos) << solved.err;
  EXPECT_EQ(solved.err.find("gem 0"), std::string::npos) << solved.err;
}

// The same level as in ReasonsForWhatCannotBeHad, but the time runs out before the search is
// complete. Gem 3 must then be reported as not found, without the "cannot be had" that a full
// search earns. The test relies on the search needing more than 0.05 seconds.
TEST(Solver, ASearchCutShortProvesNothing) {
  const ToolRun solved = run_level_tool("solve --seconds 0.05 " + levels + "reasons.level");
  EXPECT_EQ(solved.status, 1) << solved.err;
  EXPECT_NE(solved.err.find("gem 3 at 500,410: not found, not proven unreachable: the search stopped at"),
            std::string::npos)
      << solved.err;
  EXPECT_NE(solved.err.find("out of time"), std::string::npos) << solved.err;
  EXPECT_EQ(solved.err.find("cannot be had"), std::string::npos) << solved.err;
  // Even a stopped search reports a lower bound on the script's length.
  EXPECT_NE(solved.err.find("none exists of fewer than"), std::string::npos) << solved.err;
}

TEST(Solver, StickModeScriptSaysSo) {
  // A closed shaft: the walls leave x from 24 to 136 free, and the gem's bottom edge at 410 + 16 =
  // 426 is just above the floor at 432.
  const std::string level = write_file(scratch("near.level"),
                                       "start x=36 y=402\n"
                                       "block image=0 x=0 y=0 w=640 h=480 kind=scenery\n"
                                       "block image=1 x=0 y=432 w=160 h=48 kind=solid\n"
                                       "block image=7 x=0 y=0 w=24 h=432 kind=solid\n"
                                       "block image=7 x=136 y=0 w=24 h=432 kind=solid\n"
                                       "object image=1 x=100 y=410 w=16 h=16\n");
  const std::string script = scratch("near.replay");
  const ToolRun solved = run_level_tool("solve --joystick " + level + " -o " + script);
  ASSERT_EQ(solved.status, 0) << solved.err;
  // The newlines on both sides demand a line holding only this word, somewhere after the first
  // line.
  EXPECT_NE(solved.out.find("\njoystick\n"), std::string::npos) << solved.out;
  EXPECT_NE(solved.err.find("proved over every input in stick mode"), std::string::npos) << solved.err;
  // built() takes its levels from the source tree, so this one, written to scratch, is built here.
  const std::string binary = scratch("near.lvl");
  ASSERT_EQ(run_level_tool("build " + level + " " + binary).status, 0);
  const ReplayTrace run = run_replay(binary, script);
  EXPECT_EQ(run.ending.rfind("end ", 0), 0u) << run.ending;
  EXPECT_EQ(object_images(run.last_state), std::vector<int>{-1});
}

TEST(Solver, SeventyPickups) {
  // More than a 64-bit set holds: a row of gems along the floor.
  std::string text =
      "start x=36 y=402\n"
      "block image=0 x=0 y=0 w=640 h=480 kind=scenery\n"
      "block image=1 x=0 y=432 w=640 h=48 kind=solid\n"
      "block image=7 x=0 y=0 w=24 h=432 kind=solid\n"
      "block image=7 x=616 y=0 w=24 h=432 kind=solid\n";
  // The gems are 7 apart but 16 wide, so neighbours overlap in x; even ones sit at y 380, odd ones
  // at 410. The last starts at 60 + 7 * 69 = 543 and ends at 559, short of the right wall at 616.
  for (int i = 0; i < 70; ++i)
    text += "object image=1 x=" + std::to_string(60 + 7 * i) + " y=" + std::to_string(i % 2 ? 410 : 380) + " w=16 h=16\n";
  const std::string level = write_file(scratch("seventy.level"), text);
  const ToolRun solved = run_level_tool("solve " + level);
  ASSERT_EQ(solved.status, 0) << solved.err;
  EXPECT_NE(solved.out.find("70 of 70 pickups"), std::string::npos) << solved.out;
}

TEST(Solver, CheckReachAddsTheFindings) {
  const ToolRun pits = run_level_tool("check --reach " + levels + "pits.level");  // its pits are off the screen
  // Only the reach finding is asserted here, not the exit status.
  EXPECT_NE(pits.out.find("every pickup can be had: 2 in 87 frames"), std::string::npos) << pits.out;

  // check --reach reads the binary form as well as the text form. Its findings go to stdout, each
  // led by the path it was given, where solve writes them to stderr.
  const std::string binary = built("reasons");
  const ToolRun reasons = run_level_tool("check --reach " + binary);
  EXPECT_EQ(reasons.status, 1);
  EXPECT_NE(reasons.out.find(binary + ": gem 3 at 500,410: cannot be had: never reached"), std::string::npos)
      << reasons.out;
}

TEST(Solver, BadUsage) {
  EXPECT_EQ(run_level_tool("solve").status, 2);
  EXPECT_EQ(run_level_tool("solve a b").status, 2);
  EXPECT_EQ(run_level_tool("solve a --memory 0").status, 2);
  EXPECT_EQ(run_level_tool("solve a --seconds x").status, 2);
  const ToolRun missing = run_level_tool("solve no-such.level");
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("no-such.level: cannot read"), std::string::npos) << missing.err;
  // The fault is on the second line of the text, and the message must name that line after the
  // file.
  const ToolRun bad = run_level_tool("solve " + write_file(scratch("bad.level"), "start x=1 y=2\nblock x=oops\n"));
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("bad.level:2: "), std::string::npos) << bad.err;
}

}  // namespace
}  // namespace nightrun::testing
