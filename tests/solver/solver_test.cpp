// The level solver, run as level authors run it: its scripts replayed by the
// replay tool, and its verdict on pickups that cannot be had.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "shell/gamedata.h"
#include "support/replay_trace.h"
#include "support/test_files.h"

namespace nightrun::testing {
namespace {

const std::string night_level = std::string(NIGHTRUN_RUN_DIR) + "/" + shell::level_file;
const std::string cases_level = std::string(NIGHTRUN_SOURCE_DIR) + "/tests/solver/cases.level";

TEST(Solver, NightLevelScriptTakesEveryPickupWithoutDeath) {
  const std::string script = scratch("night.replay");
  const ToolRun solved = run_level_tool("solve " + night_level + " -o " + script);
  ASSERT_EQ(solved.status, 0) << solved.err;
  EXPECT_EQ(read_file(script), solved.out);
  EXPECT_NE(solved.out.find("7 of 7 pickups"), std::string::npos) << solved.out;

  const ReplayTrace run = run_replay(night_level, script);
  ASSERT_EQ(run.ending.rfind("end ", 0), 0u) << run.ending;
  EXPECT_LE(std::stoi(run.ending.substr(4)), 253);
  const std::vector<int> images = object_images(run.last_state);
  ASSERT_GE(images.size(), 7u);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(images[i], -1) << "pickup " << i;  // the level lists its pickups first
  // One comment line per pickup, with the frame it is taken in.
  EXPECT_EQ(std::count(solved.out.begin(), solved.out.end(), '#'), 1 + 7);
}

TEST(Solver, JudgesEachPickupOfTheCasesLevel) {
  const std::string script = scratch("cases.replay");
  const ToolRun solved = run_level_tool("solve " + cases_level + " -o " + script);
  EXPECT_EQ(solved.status, 1) << solved.err;
  const std::vector<std::string> expected = {
      "gem 3 at 432,380: cannot be had: never reached",                        // sealed in the pillar
      "gem 4 at 60,-100: cannot be had: never reached",                        // above every top
      "star 1 at 280,416: cannot be had: reachable only through a deadly contact",  // under the wisp
  };
  for (const std::string& line : expected) EXPECT_NE(solved.err.find(line), std::string::npos) << solved.err;
  EXPECT_EQ(solved.err.find("gem 0"), std::string::npos) << solved.err;  // the ledge's, by the step lift
  EXPECT_NE(solved.out.find("1 of 4 pickups"), std::string::npos) << solved.out;

  // The script is still given for the rest, and takes the ledge's gem.
  const std::string binary = scratch("cases.lvl");
  ASSERT_EQ(run_level_tool("build " + cases_level + " " + binary).status, 0);
  const ReplayTrace run = run_replay(binary, script);
  EXPECT_EQ(run.ending.rfind("end ", 0), 0u) << run.ending;
  const std::vector<int> images = object_images(run.last_state);
  ASSERT_EQ(images.size(), 5u) << run.last_state;
  EXPECT_EQ(images[0], -1);
  EXPECT_NE(images[1], -1);
  EXPECT_NE(images[3], -1);
  EXPECT_NE(images[4], -1);
}

TEST(Solver, CheckReachAddsTheFindings) {
  const ToolRun night = run_level_tool("check --reach " + night_level);
  EXPECT_EQ(night.status, 0) << night.out << night.err;
  EXPECT_NE(night.out.find("every pickup can be had: 7 in"), std::string::npos) << night.out;

  const std::string binary = scratch("cases.lvl");
  ASSERT_EQ(run_level_tool("build " + cases_level + " " + binary).status, 0);
  const ToolRun cases = run_level_tool("check --reach " + binary);
  EXPECT_EQ(cases.status, 1);
  EXPECT_NE(cases.out.find(binary + ": gem 3 at 432,380: cannot be had: never reached"), std::string::npos) << cases.out;
}

TEST(Solver, JoystickMovesStayInKeyboardMode) {
  const std::string level = write_file(scratch("near.level"),
                                       "start x=36 y=402\n"
                                       "block image=0 x=0 y=0 w=640 h=480 kind=scenery\n"
                                       "block image=1 x=0 y=432 w=320 h=48 kind=solid\n"
                                       "object image=1 x=120 y=410 w=16 h=16\n");
  const std::string script = scratch("near.replay");
  const ToolRun solved = run_level_tool("solve --joystick " + level + " -o " + script);
  ASSERT_EQ(solved.status, 0) << solved.err;
  EXPECT_EQ(solved.out.find("\njoystick"), std::string::npos) << solved.out;
  const std::string binary = scratch("near.lvl");
  ASSERT_EQ(run_level_tool("build " + level + " " + binary).status, 0);
  const ReplayTrace run = run_replay(binary, script);
  EXPECT_EQ(run.ending.rfind("end ", 0), 0u) << run.ending;
  EXPECT_EQ(object_images(run.last_state), std::vector<int>{-1});
}

TEST(Solver, BadUsage) {
  EXPECT_EQ(run_level_tool("solve").status, 2);
  EXPECT_EQ(run_level_tool("solve a b").status, 2);
  const ToolRun missing = run_level_tool("solve no-such.level");
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("no-such.level: cannot read"), std::string::npos) << missing.err;
  const ToolRun bad = run_level_tool("solve " + write_file(scratch("bad.level"), "start x=1 y=2\nblock x=oops\n"));
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("bad.level:2: "), std::string::npos) << bad.err;
}

}  // namespace
}  // namespace nightrun::testing
