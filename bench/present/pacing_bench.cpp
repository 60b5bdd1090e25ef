// nightrun-bench-pacing: the game's frames a second as the window shows
// them, at 1x and at 4x on one 3840x2160 X server, in turn, in the same run.
// Run by bench/present/pacing; a benchmark: it prints figures and fails only
// when it cannot measure.
//
// The figure walks right on flat ground (the arrow held); each frame moves
// it on, and the frames are counted from pictures of the window taken as
// fast as they can be (tests/e2e/frame_watch.h) over ROUNDS rounds of a few
// seconds at each scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "frame_watch.h"
#include "game_session.h"

namespace nightrun::e2e {
namespace {

using std::chrono::duration;

int rounds() {
  const char* text = std::getenv("PACING_ROUNDS");
  return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : 5;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Frames a second at `scale` on `screen`, from the window's pictures.
double frames_a_second(const RunDir& dir, int scale) {
  GameSession::Options options;
  options.dir = dir.path();
  options.screen = "3840x2160x24";
  options.allegro_config = "[nightrun]\nscale = " + std::to_string(scale) + "\n";
  GameSession session(options);
  Window* window = session.answer_and_wait_for_window();
  if (window == nullptr) return 0;
  std::vector<Clock::time_point> steps;
  {
    const FrameWatch watch(session.x(), window->id(), scale);
    window->focus();
    window->key_down("Right");
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));  // about 110 frames, before the screen's edge
    steps = watch.steps();
  }
  window->key_up("Right");
  session.terminate();
  constexpr size_t settle = 5;  // the first frames after the key, while the watch starts
  if (steps.size() < settle + 20) {
    ADD_FAILURE() << "only " << steps.size() << " frames seen at " << scale << "x";
    return 0;
  }
  const double seconds = duration<double>(steps.back() - steps[settle]).count();
  return static_cast<double>(steps.size() - 1 - settle) / seconds;
}

TEST(Pacing, FramesASecondAt4xAgainst1x) {
  const RunDir dir(level_values({0, 370, 1,  //
                                 1, 0, 400, 640, 48, 2, 0}));
  std::vector<double> one, four, ratio;
  for (int round = 0; round < rounds(); ++round) {
    // In turn, each scale first in every other round.
    double a = 0, b = 0;
    if (round % 2 == 0) {
      a = frames_a_second(dir, 1);
      b = frames_a_second(dir, 4);
    } else {
      b = frames_a_second(dir, 4);
      a = frames_a_second(dir, 1);
    }
    ASSERT_FALSE(HasFailure());
    std::printf("round %d: 1x %.2f, 4x %.2f frames a second\n", round + 1, a, b);
    one.push_back(a);
    four.push_back(b);
    ratio.push_back(b / a);
  }
  std::printf("medians of %d rounds: 1x %.2f, 4x %.2f frames a second; 4x/1x %.3f (lowest round %.3f)\n",
              rounds(), median(one), median(four), median(ratio), *std::min_element(ratio.begin(), ratio.end()));
}

}  // namespace
}  // namespace nightrun::e2e
