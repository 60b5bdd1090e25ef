// nightrun-replay [--data DIR] LEVEL SCRIPT [--shot N:FILE.png ...] [--video FILE.mp4 [--scale N]]
//
// Runs the game's own passes headlessly on a level and an input script, as
// fast as it can, and prints the game state after every frame. The data
// files come from DIR, or from where tools::find_data_dir finds them.
// LEVEL is the game's binary file or the level tool's text form; one that
// cannot be read is an empty level, as in the game, with a warning. Every
// --shot frame must be one the run reaches: past the script's end is an
// error before running, past an earlier end (Esc, game over) one after it.
// --video writes the run as a video with its sound (replay/video.h).
#include <allegro.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/data_dir.h"
#include "common/source_files.h"
#include "level/level.h"
#include "level/levelform.h"
#include "platform/files.h"
#include "replay/end_of_run.h"
#include "replay/runner.h"
#include "replay/video.h"
#include "shell/command_line.h"
#include "shell/frame.h"
#include "shell/script.h"
#include "shell/world.h"

namespace nightrun::replay {

namespace {

struct ShotRequest {
  int64_t frame;
  std::string path;
};

constexpr const char* usage_text =
    "usage: nightrun-replay [--data DIR] LEVEL SCRIPT [--shot N:FILE.png ...] [--video FILE.mp4 [--scale N]]\n"
    "       nightrun-replay --help | --version\n";

[[noreturn]] void usage() {
  std::fputs(usage_text, stderr);
  std::exit(2);
}

std::vector<ShotRequest> shot_requests;
std::string video_path;

std::string shot_text(const ShotRequest& request) {
  return "--shot " + std::to_string(request.frame) + ":" + request.path;
}

bool parse_shot(const std::string& arg, ShotRequest& request) {
  const auto colon = arg.find(':');
  if (colon == std::string::npos || colon + 1 == arg.size()) return false;
  const auto [end, status] = std::from_chars(arg.data(), arg.data() + colon, request.frame);
  if (status != std::errc{} || end != arg.data() + colon || request.frame < 1) return false;
  request.path = arg.substr(colon + 1);
  return true;
}

// One line when the trace could not be written (a full disk, /dev/full).
int lost_stdout() {
  const int cause = errno;
  std::fprintf(stderr, "nightrun-replay: standard output: cannot write: %s\n", std::strerror(cause ? cause : EIO));
  return 1;
}

}  // namespace

int run(int argc, char** argv) {
  std::vector<std::string> positional;
  std::string data_option;
  int scale = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (shell::answered_help_or_version(arg, "nightrun-replay", usage_text)) return 0;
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
    } else if (arg == "--video") {
      if (i + 1 >= argc) usage();
      video_path = tools::absolute_path(argv[++i]);
    } else if (arg == "--scale") {
      const char* number = i + 1 < argc ? argv[++i] : "";
      const auto [end, status] = std::from_chars(number, number + std::strlen(number), scale);
      if (status != std::errc{} || *end != '\0' || scale < 1 || scale > video::max_scale) {
        std::fprintf(stderr, "nightrun-replay: --scale takes a whole number from 1 to %d\n", video::max_scale);
        return 2;
      }
    } else if (arg.rfind("--", 0) == 0) {
      usage();
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2) usage();
  if (scale != 0 && video_path.empty()) {
    std::fprintf(stderr, "nightrun-replay: --scale is for --video\n");
    return 2;
  }
  const std::string level_path = tools::absolute_path(positional[0]);
  const std::string& script_path = positional[1];

  std::string text, error;
  if (!tools::read_source(script_path, text, error)) {
    std::fprintf(stderr, "nightrun-replay: %s\n", error.c_str());
    return 2;
  }
  Script script;
  if (!parse_script(text, script, error)) {
    std::fprintf(stderr, "nightrun-replay: %s:%s\n", script_path.c_str(), error.c_str());
    return 2;
  }
  const int64_t frames = script_frames(script);
  for (const ShotRequest& request : shot_requests) {
    if (request.frame <= frames) continue;
    std::fprintf(stderr, "nightrun-replay: %s: past the end of the script, which runs %lld frames\n",
                 shot_text(request).c_str(), static_cast<long long>(frames));
    return 2;
  }
  // The level in either form; one that cannot be read is read as the game
  // reads it (nothing: an empty level), and the user is told.
  levelfile::Form form = levelfile::Form::binary;
  const std::optional<levelfile::Bytes> level = levelfile::read_level_bytes(positional[0], form, error);
  if (!level && form == levelfile::Form::text) {
    levelfile::report_lines("nightrun-replay", error);
    return 2;
  }
  if (!level)
    std::fprintf(stderr, "nightrun-replay: %s; the run goes on with an empty level, as the game's would\n",
                 error.c_str());
  // The game's loader reads a file: a text level is built into one first.
  std::optional<levelfile::TempLevelFile> built;
  if (form == levelfile::Form::text && built.emplace(*level).path().empty()) {
    std::fprintf(stderr, "nightrun-replay: %s\n", built->problem().c_str());
    return 1;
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
  level::load_level(built ? built->path().c_str() : level_path.c_str());
  if (!video_path.empty() && !video::start(video_path, scale != 0 ? scale : video::default_scale, error)) {
    std::fprintf(stderr, "nightrun-replay: %s\n", error.c_str());
    return 1;
  }

  write_header(stdout);
  for (const Span& span : script.spans) {
    for (int64_t i = 0; i < span.frames; ++i) {
      if (!run_frame(span.held)) return end_of_run("game-over");
      for (const ShotRequest& request : shot_requests) {
        if (request.frame == current_frame && !shell::save_png_with_palette(request.path.c_str(), shell::buffer, error)) {
          std::fprintf(stderr, "nightrun-replay: %s\n", error.c_str());
          return 1;
        }
      }
      if (!video::add_frame(shell::buffer, error)) {
        std::fprintf(stderr, "nightrun-replay: %s\n", error.c_str());
        return 1;
      }
      clear(shell::buffer);
      write_state(stdout, current_frame);
      // Nothing is run for a trace that cannot be written.
      if (std::ferror(stdout)) return lost_stdout();
      if (quits(span.held)) return end_of_run("esc");
    }
  }
  return end_of_run("end");
}

int end_of_run(const char* how) {
  std::printf("%s %lld\n", how, static_cast<long long>(current_frame));
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) return lost_stdout();
  int code = 0;
  for (const ShotRequest& request : shot_requests) {
    if (request.frame <= current_frame) continue;
    std::fprintf(stderr, "nightrun-replay: %s: no picture, the run ended at frame %lld (%s)\n",
                 shot_text(request).c_str(), static_cast<long long>(current_frame), how);
    code = 1;
  }
  std::string error;
  if (!video::finish(how, error)) {
    std::fprintf(stderr, "nightrun-replay: %s\n", error.c_str());
    code = 1;
  }
  return code;
}

}  // namespace nightrun::replay

int main(int argc, char** argv) {
  nightrun::platform::open_standard_descriptors();
  return nightrun::replay::run(argc, argv);
}
END_OF_MAIN()
