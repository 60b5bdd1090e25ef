/*
 * Steps the game one frame at a time and prints its state as lines of text. begin_run() resets the
 * frame counter, run_frame() advances it and the shared world, and write_state() only reads that
 * world, so the caller decides which frames get a line.
 */
#include "replay/runner.h"

#include <algorithm>
#include <array>

#include "level/level.h"
#include "objects/score.h"
#include "player/player.h"
#include "shell/script.h"
#include "shell/frame.h"
#include "shell/world.h"

namespace nightrun::replay {

int64_t current_frame = 0;

void begin_run(bool joystick) {
  current_frame = 0;
  shell::start_run(joystick);
}

bool run_frame(Input held) {
  // Counted before the step, so code that reads the number during the step sees the frame being
  // run.
  ++current_frame;
  step(held);
  return world.caught != -1;
}

void write_header(std::FILE* out) {
  std::fputs(
      "n x y yv walking xdir frame framestep airborne jumplock onblock boxleft boxtop boxright boxbottom score ammo "
      "shots popups objects\n",
      out);
}

void write_state(std::FILE* out, int64_t n) {
  const player::Player& p = world.player;
  std::fprintf(out, "%lld %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d ", static_cast<long long>(n), p.x, p.y,
               static_cast<int>(p.yv), p.walking, p.xdir, p.frame, p.framestep, p.airborne, p.jumplock, p.onblock,
               p.boxleft, p.boxtop, p.boxright, p.boxbottom, world.score, world.ammo);
  using player::Shot;
  // Sorting a copy leaves the game's own order alone and makes the line independent of it: shots
  // at x 40 and x 8 print with 8 first.
  std::array<Shot, player::max_shots> sorted = world.shots;
  std::sort(sorted.begin(), sorted.begin() + world.shot_count, [](const Shot& a, const Shot& b) {
    return a.x != b.x ? a.x < b.x : (a.y != b.y ? a.y < b.y : a.dir < b.dir);
  });
  if (world.shot_count == 0) std::fputc('-', out);
  for (int i = 0; i < world.shot_count; ++i)
    std::fprintf(out, "%s%d:%d:%d", i ? "," : "", sorted[i].x, sorted[i].y, sorted[i].dir);
  std::fprintf(out, " %d ", objects::popups_in_use());
  const int count = objects_in_use();
  if (count == 0) std::fputc('-', out);
  for (int i = 0; i < count; ++i) std::fprintf(out, "%s%d", i ? "," : "", world.objects[i].image);
  std::fputc('\n', out);
}

}  // namespace nightrun::replay
