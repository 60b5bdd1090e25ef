// The world as one value: a snapshot restored runs on exactly as the run it
// was taken from, and a script line written for any input reads back as it.
#include <gtest/gtest.h>

#include <random>

#include "replay/runner.h"
#include "shell/script.h"
#include "shell/world.h"
#include "world_fixture.h"

namespace nightrun::testing {
namespace {

class StepTest : public WorldTest {};

// Compares field by field, so a field added to World goes unchecked by the snapshot test until it
// is added here.
bool same(const World& a, const World& b) {
  return a.player == b.player && a.shots == b.shots && a.shot_count == b.shot_count && a.objects == b.objects &&
         a.object_count == b.object_count && a.score == b.score && a.ammo == b.ammo && a.popupx == b.popupx &&
         a.popupy == b.popupy && a.popupstarty == b.popupstarty && a.popuppoints == b.popuppoints &&
         a.popup_count == b.popup_count && a.running == b.running && a.joystickmode == b.joystickmode &&
         a.caught == b.caught;
}

TEST_F(StepTest, ASnapshotRestoredRunsOnAsTheRunItWasTakenFrom) {
  add_backdrop();
  add_block(0, 400, 640, 48);
  add_block(200, 330, 100, 16);
  for (int i = 0; i < 8; ++i) add_object(i % 2 ? 1 : 4, 60 + 70 * i, 380 - 20 * (i % 3), 16, 16);
  add_object(8, 500, 200, 16, 16, -1, 8, 11);
  place_player(100, 370);
  // The fixed seed gives the same inputs on every run, so a failure can be repeated.
  std::mt19937 random(7);
  // The mask keeps only defined input bits. Esc is left out because it ends a run.
  const auto input = [&] { return static_cast<Input>(random()) & every_input & ~in_esc; };
  // These frames move the world away from its start, so the snapshot holds a state in mid-play.
  for (int i = 0; i < 40; ++i) step(input());
  const World taken = snapshot();
  std::vector<Input> inputs;
  std::vector<World> after;
  // Stops early once the figure is caught. Both lists grow together, so after[i] is the world just
  // after inputs[i].
  for (int i = 0; i < 200 && world.caught == 0; ++i) {
    inputs.push_back(input());
    step(inputs.back());
    after.push_back(snapshot());
  }
  restore(taken);
  for (size_t i = 0; i < inputs.size(); ++i) {
    step(inputs[i]);
    ASSERT_TRUE(same(world, after[i])) << "frame " << i + 1 << " after the snapshot";
  }
}

TEST(Script, EveryInputWrittenAsALineReadsBackAsItself) {
  std::string text;
  char line[replay::max_line_length];
  // The frame count is in + 1 because a count of 0 is refused, and it differs on each line, so a
  // mixed-up span would show. The returned length bounds what is appended from the reused buffer.
  for (Input in = 0; in <= every_input; ++in) text.append(line, replay::format_line(in + 1, in, line));
  replay::Script script;
  std::string error;
  ASSERT_TRUE(replay::parse_script(text, script, error)) << error;
  ASSERT_EQ(script.spans.size(), size_t{every_input} + 1);
  for (Input in = 0; in <= every_input; ++in) {
    EXPECT_EQ(script.spans[in].held, in);
    EXPECT_EQ(script.spans[in].frames, int64_t{in} + 1);
  }
}

}  // namespace
}  // namespace nightrun::testing
