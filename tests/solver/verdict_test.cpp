// What the solver proves cannot be had is never taken by any script: random
// scripts of every input, run through the game's own step, on the reasons
// level.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "level/level.h"
#include "objects/objects.h"
#include "replay/runner.h"
#include "shell/script.h"
#include "shell/frame.h"
#include "solver/solver.h"
#include "shell/world.h"

namespace nightrun::testing {
namespace {

const std::string reasons_level = std::string(NIGHTRUN_SOURCE_DIR) + "/tests/solver/reasons.level";

TEST(SolverVerdict, RandomScriptsNeverTakeWhatCannotBeHad) {
  std::string error;
  ASSERT_TRUE(shell::start_headless(error)) << error;
  std::mt19937 random(12);
  const uint32_t directions[] = {0, in_left, in_right, in_left | in_right};
  int near_taken = 0;
  for (int run = 0; run < 150; ++run) {
    replay::begin_run(false);
    level::clear_level();
    ASSERT_TRUE(solver::load_level_file(reasons_level, error)) << error;
    bool alive = true;
    for (int frame = 0; frame < 300 && alive;) {
      uint32_t held = directions[random() % 4] | (random() % 3 == 0 ? in_ctrl : 0u);
      if (random() % 2 == 0) held |= static_cast<Input>(random()) & every_input & ~in_esc;  // the stick too
      if (random() % 40 == 0) held = in_f1;
      for (int n = 1 + static_cast<int>(random() % 12); n > 0 && alive; --n, ++frame) {
        alive = replay::run_frame(held);
        // 1: under the wisp (only through death), 3: behind the wall.
        ASSERT_NE(world.objects[1].image, objects::gone) << "run " << run;
        ASSERT_NE(world.objects[3].image, objects::gone) << "run " << run;
      }
    }
    near_taken += world.objects[0].image == objects::gone;
  }
  EXPECT_GT(near_taken, 0) << "the walks do not get about";
}

}  // namespace
}  // namespace nightrun::testing
