// nightrun-bench-present FACTOR [ROUNDS FRAMES]
//
// Run in the game's run directory under an X server whose desktop holds the
// picture at FACTOR. Draws one frame of the night level with the game's own
// passes, then presents it ROUNDS x FRAMES times two ways into the same
// window, a round of each in turn:
//   game: the frame copied into the back buffer and shown by present_frame
//         (the game's scaling, then the buffer cleared);
//   bare: the frame copied into the back buffer, stretch_blit straight to
//         the screen (blit at 1x), clear: the least a plain Allegro 4
//         program does.
// Each round ends with the X server done with every picture (XSync). Prints
// each way's median wall and processor time per frame (the processor time
// is this process's: Allegro's 8-bit to true-colour conversion runs here,
// the X server's copy does not) and the medians of the rounds' ratios.
#include <allegro.h>
#include <xalleg.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "level/level.h"
#include "platform/display.h"
#include "shell/frame.h"
#include "shell/world.h"
#include "shell/gamedata.h"

namespace {

using namespace nightrun;
using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "nightrun-bench-present: %s\n", why.c_str());
  std::exit(1);
}

void x_done() {
  XLOCK();
  XSync(_xwin.display, False);
  XUNLOCK();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double cpu_microseconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

struct Cost {
  double wall = 0, cpu = 0;  // microseconds per frame
};

template <typename Present>
Cost cost_per_frame(BITMAP* frame, int frames, Present present) {
  const auto start = Clock::now();
  const double cpu_start = cpu_microseconds();
  for (int i = 0; i < frames; ++i) {
    blit(frame, shell::buffer, 0, 0, 0, 0, frame->w, frame->h);
    present();
  }
  x_done();
  return {std::chrono::duration<double, std::micro>(Clock::now() - start).count() / frames,
          (cpu_microseconds() - cpu_start) / frames};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) fail("usage: nightrun-bench-present FACTOR [ROUNDS FRAMES]");
  const int factor = std::atoi(argv[1]);
  const int rounds = argc == 4 ? std::atoi(argv[2]) : 31;
  const int frames = argc == 4 ? std::atoi(argv[3]) : 60;
  if (factor < 1 || rounds < 1 || frames < 1) fail("FACTOR, ROUNDS and FRAMES are whole numbers from 1");

  if (install_allegro(SYSTEM_XWINDOWS, &errno, atexit) != 0) fail("no X display");
  install_keyboard();
  install_timer();
  std::string error;
  if (!shell::load_game_data(error)) fail(error);
  platform::ScreenSettings settings;
  settings.scale = factor;
  if (!platform::open_screen(settings, shell::screen_width, shell::screen_height, "present bench", error))
    fail(error);
  if (platform::current_layout().factor != factor) fail("the desktop cannot hold the picture at this factor");
  set_palette(shell::plyrgfx.palette(shell::palette_object));
  shell::buffer = create_bitmap(shell::screen_width, shell::screen_height);
  BITMAP* frame = create_bitmap(shell::screen_width, shell::screen_height);
  if (shell::buffer == nullptr || frame == nullptr) fail("out of memory");

  clear(shell::buffer);
  shell::start_run(false);
  level::load_level(shell::level_file);
  nightrun::step(0);
  blit(shell::buffer, frame, 0, 0, 0, 0, frame->w, frame->h);

  const int w = frame->w * factor, h = frame->h * factor;
  const auto game = [] { shell::present_frame(); };
  const auto bare = [w, h, factor] {
    if (factor == 1)
      blit(shell::buffer, screen, 0, 0, 0, 0, w, h);
    else
      stretch_blit(shell::buffer, screen, 0, 0, shell::buffer->w, shell::buffer->h, 0, 0, w, h);
    clear(shell::buffer);
  };
  cost_per_frame(frame, frames, game);  // warm-up
  cost_per_frame(frame, frames, bare);
  std::vector<double> game_wall, bare_wall, wall_ratio, game_cpu, bare_cpu, cpu_ratio;
  for (int r = 0; r < rounds; ++r) {
    const Cost g = cost_per_frame(frame, frames, game);
    const Cost b = cost_per_frame(frame, frames, bare);
    game_wall.push_back(g.wall);
    bare_wall.push_back(b.wall);
    wall_ratio.push_back(g.wall / b.wall);
    game_cpu.push_back(g.cpu);
    bare_cpu.push_back(b.cpu);
    cpu_ratio.push_back(g.cpu / b.cpu);
  }
  std::printf("%dx (%dx%d), medians of %d rounds of %d frames, us per frame:\n", factor, w, h, rounds, frames);
  std::printf("  wall: game %.1f, bare %.1f, game/bare %.3f\n", median(game_wall), median(bare_wall),
              median(wall_ratio));
  std::printf("  cpu:  game %.1f, bare %.1f, game/bare %.3f\n", median(game_cpu), median(bare_cpu),
              median(cpu_ratio));
  return 0;
}
