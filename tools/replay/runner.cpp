#include "replay/runner.h"

#include <allegro.h>

#include <algorithm>
#include <array>

#include "level/level.h"
#include "objects/score.h"
#include "platform/joystick.h"
#include "player/player.h"
#include "replay/script.h"
#include "shell/frame.h"

namespace nightrun::replay {

int64_t current_frame = 0;

namespace {

uint32_t held_now = 0;

void set_keys(uint32_t held) {
  key[KEY_LEFT] = (held & in_left) != 0;
  key[KEY_RIGHT] = (held & in_right) != 0;
  key[KEY_4_PAD] = (held & in_pad4) != 0;
  key[KEY_6_PAD] = (held & in_pad6) != 0;
  key[KEY_LCONTROL] = (held & in_ctrl) != 0;
  key[KEY_RCONTROL] = (held & in_rctrl) != 0;
  key[KEY_SPACE] = (held & in_space) != 0;
  key[KEY_F1] = (held & in_f1) != 0;
  key[KEY_ESC] = (held & in_esc) != 0;
}

// The frame's joystick inputs become visible at its poll, not before.
void scripted_joystick() {
  joy_left = (held_now & in_jleft) != 0;
  joy_right = (held_now & in_jright) != 0;
  joy_b1 = (held_now & in_jb1) != 0;
  joy_b2 = (held_now & in_jb2) != 0;
}

}  // namespace

void begin_run(bool joystick) {
  current_frame = 0;
  held_now = 0;
  set_keys(0);
  joy_left = joy_right = joy_b1 = joy_b2 = 0;
  platform::joystick_source = scripted_joystick;
  shell::joystickmode = joystick ? -1 : 0;
  shell::start_run();
}

void hold(uint32_t held) {
  held_now = held;
  set_keys(held);
}

void run_frame(uint32_t held) {
  ++current_frame;
  hold(held);
  shell::run_passes();
}

void write_header(std::FILE* out) {
  std::fputs(
      "n x y yv walking xdir frame framestep airborne jumplock onblock boxleft boxtop boxright boxbottom score ammo "
      "shots popups objects\n",
      out);
}

void write_state(std::FILE* out, int64_t n) {
  using namespace player;
  std::fprintf(out, "%lld %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d ", static_cast<long long>(n), x, y,
               static_cast<int>(yv), walking, xdir, frame, framestep, airborne, jumplock, onblock, boxleft, boxtop,
               boxright, boxbottom, objects::score, objects::ammo);
  std::array<Shot, max_shots> sorted = shots;
  std::sort(sorted.begin(), sorted.begin() + shot_count, [](const Shot& a, const Shot& b) {
    return a.x != b.x ? a.x < b.x : (a.y != b.y ? a.y < b.y : a.dir < b.dir);
  });
  if (shot_count == 0) std::fputc('-', out);
  for (int i = 0; i < shot_count; ++i)
    std::fprintf(out, "%s%d:%d:%d", i ? "," : "", sorted[i].x, sorted[i].y, sorted[i].dir);
  std::fprintf(out, " %d ", objects::popups_in_use());
  const int count = level::objects_in_use();
  if (count == 0) std::fputc('-', out);
  for (int i = 0; i < count; ++i) std::fprintf(out, "%s%d", i ? "," : "", level::objects[i].image);
  std::fputc('\n', out);
}

}  // namespace nightrun::replay
