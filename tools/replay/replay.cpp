// nightrun-replay [--data DIR] LEVEL SCRIPT [--shot N:FILE.png ...]
//
// Runs the game's own passes headlessly on a level and an input script, as
// fast as it can, and prints the game state after every frame. The data
// files come from DIR, or from where tools::find_data_dir finds them.
#include <allegro.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/data_dir.h"
#include "common/source_files.h"
#include "level/level.h"
#include "replay/runner.h"
#include "replay/script.h"
#include "shell/frame.h"

namespace nightrun::replay {

namespace {

struct ShotRequest {
  int64_t frame;
  std::string path;
};

[[noreturn]] void usage() {
  std::fputs("usage: nightrun-replay [--data DIR] LEVEL SCRIPT [--shot N:FILE.png ...]\n", stderr);
  std::exit(2);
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
  std::string data_option;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--data") {
      if (i + 1 >= argc) usage();
      data_option = argv[++i];
    } else if (arg == "--shot") {
      ShotRequest request;
      if (i + 1 >= argc || !parse_shot(argv[++i], request)) {
        std::fprintf(stderr, "nightrun-replay: --shot takes N:FILE.png with N >= 1\n");
        return 2;
      }
      request.path = tools::absolute_path(request.path);
      shot_requests.push_back(request);
    } else if (arg.rfind("--", 0) == 0) {
      usage();
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2) usage();
  const std::string level_path = tools::absolute_path(positional[0]);
  const std::string& script_path = positional[1];

  std::string text, error;
  if (!tools::read_source(script_path, text)) {
    std::fprintf(stderr, "nightrun-replay: %s: cannot read the script\n", script_path.c_str());
    return 2;
  }
  Script script;
  if (!parse_script(text, script, error)) {
    std::fprintf(stderr, "nightrun-replay: %s:%s\n", script_path.c_str(), error.c_str());
    return 2;
  }
  std::string looked;
  const auto data_dir = tools::find_data_dir(data_option, looked);
  if (!data_dir) {
    std::fprintf(stderr, "nightrun-replay: %s\n", looked.c_str());
    return 1;
  }
  // The game's loader opens its data files by bare name.
  if (chdir(data_dir->c_str()) != 0) {
    std::fprintf(stderr, "nightrun-replay: %s: cannot change into it\n", data_dir->c_str());
    return 1;
  }
  if (!shell::start_headless(error)) {
    std::fprintf(stderr, "nightrun-replay: %s\n", error.c_str());
    return 1;
  }

  begin_run(script.joystick);
  level::load_level(level_path.c_str());

  write_header(stdout);
  for (const Span& span : script.spans) {
    for (int64_t i = 0; i < span.frames; ++i) {
      run_frame(span.held);
      for (const ShotRequest& request : shot_requests) {
        if (request.frame == current_frame && !shell::save_png_with_palette(request.path.c_str(), shell::buffer, error)) {
          std::fprintf(stderr, "nightrun-replay: %s\n", error.c_str());
          return 1;
        }
      }
      clear(shell::buffer);
      write_state(stdout, current_frame);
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
