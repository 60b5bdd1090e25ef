// nightrun-replay LEVEL SCRIPT [--shot N:FILE.png ...]
//
// Runs the game's own passes headlessly on a level and an input script, as
// fast as it can, and prints the game state after every frame.
#include <allegro.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "level/level.h"
#include "objects/score.h"
#include "platform/joystick.h"
#include "player/player.h"
#include "replay/replay.h"
#include "replay/script.h"
#include "shell/frame.h"

namespace nightrun::replay {

int64_t current_frame = 0;

namespace {

struct ShotRequest {
  int64_t frame;
  std::string path;
};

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

void clear_joystick() { joy_left = joy_right = joy_b1 = joy_b2 = 0; }

void print_header() {
  std::fputs(
      "n x y yv walking xdir frame framestep airborne jumplock onblock boxleft boxtop boxright boxbottom score ammo "
      "shots popups objects\n",
      stdout);
}

void print_state(int64_t n) {
  using namespace player;
  std::printf("%lld %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d ", static_cast<long long>(n), x, y,
              static_cast<int>(yv), walking, xdir, frame, framestep, airborne, jumplock, onblock, boxleft, boxtop,
              boxright, boxbottom, objects::score, objects::ammo);
  std::array<Shot, max_shots> sorted = shots;
  std::sort(sorted.begin(), sorted.begin() + shot_count, [](const Shot& a, const Shot& b) {
    return a.x != b.x ? a.x < b.x : (a.y != b.y ? a.y < b.y : a.dir < b.dir);
  });
  if (shot_count == 0) std::fputs("-", stdout);
  for (int i = 0; i < shot_count; ++i) std::printf("%s%d:%d:%d", i ? "," : "", sorted[i].x, sorted[i].y, sorted[i].dir);
  std::printf(" %d ", objects::popups_in_use());
  const int count = level::objects_in_use();
  if (count == 0) std::fputs("-", stdout);
  for (int i = 0; i < count; ++i) std::printf("%s%d", i ? "," : "", level::objects[i].image);
  std::fputc('\n', stdout);
}

[[noreturn]] void usage() {
  std::fputs("usage: nightrun-replay LEVEL SCRIPT [--shot N:FILE.png ...]\n", stderr);
  std::exit(2);
}

bool read_file(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream content;
  content << in.rdbuf();
  text = content.str();
  return true;
}

bool parse_shot(const std::string& arg, ShotRequest& request) {
  const auto colon = arg.find(':');
  if (colon == std::string::npos || colon + 1 == arg.size()) return false;
  const auto [end, status] = std::from_chars(arg.data(), arg.data() + colon, request.frame);
  if (status != std::errc{} || end != arg.data() + colon || request.frame < 1) return false;
  request.path = arg.substr(colon + 1);
  return true;
}

}  // namespace

int run(int argc, char** argv) {
  std::vector<std::string> positional;
  std::vector<ShotRequest> shot_requests;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--shot") {
      ShotRequest request;
      if (i + 1 >= argc || !parse_shot(argv[++i], request)) {
        std::fprintf(stderr, "nightrun-replay: --shot takes N:FILE.png with N >= 1\n");
        return 2;
      }
      shot_requests.push_back(request);
    } else if (arg.rfind("--", 0) == 0) {
      usage();
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2) usage();
  const std::string& level_path = positional[0];
  const std::string& script_path = positional[1];

  std::string text, error;
  if (!read_file(script_path, text)) {
    std::fprintf(stderr, "nightrun-replay: %s: cannot read the script\n", script_path.c_str());
    return 2;
  }
  Script script;
  if (!parse_script(text, script, error)) {
    std::fprintf(stderr, "nightrun-replay: %s:%s\n", script_path.c_str(), error.c_str());
    return 2;
  }
  if (!shell::start_headless(error)) {
    std::fprintf(stderr, "nightrun-replay: %s\n", error.c_str());
    return 1;
  }

  shell::joystickmode = script.joystick ? -1 : 0;
  clear_joystick();
  platform::joystick_source = scripted_joystick;
  shell::start_run();
  level::load_level(level_path.c_str());

  print_header();
  for (const Span& span : script.spans) {
    for (int64_t i = 0; i < span.frames; ++i) {
      ++current_frame;
      held_now = span.held;
      set_keys(span.held);
      shell::run_passes();
      for (const ShotRequest& request : shot_requests) {
        if (request.frame == current_frame && !shell::save_png_with_palette(request.path.c_str(), shell::buffer, error)) {
          std::fprintf(stderr, "nightrun-replay: %s\n", error.c_str());
          return 1;
        }
      }
      clear(shell::buffer);
      print_state(current_frame);
      if (shell::quit_requested()) {
        std::printf("esc %lld\n", static_cast<long long>(current_frame));
        return 0;
      }
    }
  }
  std::printf("end %lld\n", static_cast<long long>(current_frame));
  return 0;
}

}  // namespace nightrun::replay

int main(int argc, char** argv) { return nightrun::replay::run(argc, argv); }
END_OF_MAIN()
