// Very long runs of the game's own passes through the replay runner: a
// figure that walks or falls out of sight for 2,000,000 frames, also from
// start positions at the ends of the int range, never overflows (the
// sanitizer build stops at the first signed overflow or bad conversion).
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "level/level.h"
#include "player/player.h"
#include "replay/runner.h"
#include "shell/script.h"
#include "shell/frame.h"
#include "game_session.h"
#include "shell/world.h"

namespace nightrun::e2e {
namespace {

using namespace replay;  // the input bits

constexpr int64_t long_run = 2'000'000;
constexpr int64_t past_the_limit = 20'000;  // the ends of the range are met in the first frames

struct LongRun {
  std::string what;
  int64_t start_x, start_y;
  uint32_t first;  // held in the first frame
  uint32_t then;   // held in every frame after it
  bool ledge;      // a ledge under the start to walk off
  int64_t frames;
};

int32_t wrapped_sum(int64_t a, int64_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a + b)); }

TEST(LongRun, WalkingAndFallingOutOfSightForTwoMillionFrames) {
  std::string error;
  ASSERT_TRUE(shell::start_headless(error)) << error;
  for (const LongRun& run : {
           LongRun{"walks off a ledge and falls", 100, 368, in_right, 0, true, long_run},
           LongRun{"walks left for ever", 100, 100, in_left, in_left, false, long_run},
           LongRun{"walks right from the top of the int range", INT32_MAX - 100, 100, in_right, in_right, false,
                   past_the_limit},
           LongRun{"walks left from the bottom of the int range", INT32_MIN + 100, 100, in_left, in_left, false,
                   past_the_limit},
           LongRun{"jumps and falls past the bottom of the int range", 100, INT32_MAX - 1000, in_ctrl, 0, false,
                   past_the_limit},
           LongRun{"jumps from the top of the int range", 100, INT32_MIN + 2, in_ctrl, 0, false, past_the_limit},
           LongRun{"stands at both ends of the range", INT32_MAX, INT32_MAX, 0, 0, false, past_the_limit},
           LongRun{"stands at the other ends", INT32_MIN, INT32_MIN, 0, 0, false, past_the_limit},
       }) {
    SCOPED_TRACE(run.what);
    TempDir dir;
    // Block 0 stands for "on no block", so the ledge is block 1; neither has
    // a picture, which keeps two million frames quick.
    constexpr int no_picture = 9999;
    const auto level = run.ledge ? level_values({run.start_x, run.start_y, 2, no_picture, -1000, -1000, 1, 1, 0,  //
                                                 no_picture, 0, 400, 160, 48, 2, 0})
                                 : level_values({run.start_x, run.start_y, 0, 0});
    write_file(dir.path() / "long.lvl", level);
    level::clear_level();
    replay::begin_run(false);
    level::load_level((dir.path() / "long.lvl").c_str());
    replay::run_frame(run.first);
    for (int64_t n = 1; n < run.frames; ++n) replay::run_frame(run.then);
    EXPECT_EQ(replay::current_frame, run.frames);
    // The collision box still sits where the figure is, wrapped as the machine's ints wrap.
    EXPECT_EQ(world.player.boxleft, wrapped_sum(world.player.x, player::box_inset));
    EXPECT_EQ(world.player.boxtop, wrapped_sum(world.player.y, player::box_inset));
  }
}

}  // namespace
}  // namespace nightrun::e2e
