// nightrun-level: the level maker's tool.
//
//   nightrun-level build SOURCE OUT.lvl        text description -> level file
//   nightrun-level dump FILE                   level file -> text description (stdout)
//   nightrun-level check [--data DIR] [--reach] FILE   what the game would silently accept
//   nightrun-level render [--data DIR] FILE OUT.png   the level's first frame
//   nightrun-level play [--data DIR] FILE      the game on this level
//   nightrun-level solve FILE [-o SCRIPT] [--joystick] [--no-f1]  the shortest script that takes every pickup
//
// Every FILE (and SOURCE) may be the text form or the binary form, told
// apart by what it holds (level/levelform.h); -v says which was read.
// The datafiles are read from DIR, or from where tools::find_data_dir finds
// them (the current directory first, as the game does). Exit codes: 0 fine, 1 check found something, 2 usage or a file
// that cannot be read, written or parsed; play gives the game's.
#include <allegro.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/data_dir.h"
#include "common/source_files.h"
#include "level/level.h"
#include "level/levelcheck.h"
#include "level/levelfile.h"
#include "level/levelform.h"
#include "level/play.h"
#include "level/render.h"
#include "platform/files.h"
#include "platform/safe_file.h"
#include "shell/command_line.h"
#include "shell/frame.h"
#include "shell/gamedata.h"
#include "solver/command.h"

namespace nightrun::levelfile {

namespace {

constexpr int exit_ok = 0;
constexpr int exit_findings = 1;
constexpr int exit_failure = 2;

constexpr const char* usage_text =
    "usage: nightrun-level build [-v] SOURCE OUT.lvl\n"
    "       nightrun-level dump [-v] FILE\n"
    "       nightrun-level check [-v] [--data DIR] [--reach] FILE\n"
    "       nightrun-level render [-v] [--data DIR] FILE OUT.png\n"
    "       nightrun-level play [-v] [--data DIR] [--playback SCRIPT] [--record SCRIPT] FILE\n"
    "       nightrun-level solve FILE [-o SCRIPT] [--joystick] [--no-f1] [--memory MIB] [--seconds S]\n"
    "       nightrun-level --help | --version\n"
    "FILE and SOURCE: a level in the text form or the binary form\n";

// -v: say which form each level file was read in.
bool verbose = false;

int usage() {
  std::fputs(usage_text, stderr);
  return exit_failure;
}

int fail(const std::string& path, const std::string& problem) {
  std::fprintf(stderr, "nightrun-level: %s: %s\n", path.c_str(), problem.c_str());
  return exit_failure;
}

// What was written to standard output is checked: lost output is a failure.
int finish_output() {
  std::string error;
  if (platform::finish_stdout(error)) return exit_ok;
  std::fprintf(stderr, "nightrun-level: %s\n", error.c_str());
  return exit_failure;
}

void report(const std::string& lines) { report_lines("nightrun-level", lines); }

void say_form(const std::string& path, Form form) {
  if (verbose) std::fprintf(stderr, "nightrun-level: %s: read as %s\n", path.c_str(), form_name(form));
}

// The bytes the game would read for a level file in either form; errors reported.
std::optional<Bytes> level_bytes(const std::string& path) {
  Form form = Form::binary;
  std::string error;
  std::optional<Bytes> bytes = read_level_bytes(path, form, error);
  if (bytes) say_form(path, form);
  else report(error);
  return bytes;
}

// A binary source is copied as it is: it already is what the game reads.
int build(const std::string& source, const std::string& target) {
  const std::optional<Bytes> bytes = level_bytes(source);
  if (!bytes) return exit_failure;
  std::string error;
  if (!tools::write_output(target, *bytes, error)) {
    std::fprintf(stderr, "nightrun-level: %s\n", error.c_str());
    return exit_failure;
  }
  return exit_ok;
}

int dump(const std::string& path) {
  Form form = Form::binary;
  std::string error;
  const std::optional<LevelFile> level = read_level_any(path, form, error);
  if (!level) {
    report(error);
    return exit_failure;
  }
  say_form(path, form);
  std::fputs(print(*level).c_str(), stdout);
  return finish_output();
}

bool load_pictures(const std::string& dir, const char* name, Pictures& into, std::string& error) {
  shell::Datafile file;
  if (!shell::load_datafile_checked(file, (std::filesystem::path(dir) / name).c_str(), error)) return false;
  into.file = name;
  into.bitmap.clear();
  into.sizes.clear();
  for (int i = 0; i < file.count; ++i) {
    const BITMAP* picture = file.bitmap(i);
    into.bitmap.push_back(picture != nullptr);
    into.sizes.emplace_back(picture ? picture->w : 0, picture ? picture->h : 0);
  }
  unload_datafile(file.dat);
  return true;
}

int check_level(const std::string& path, const std::string& data_dir, bool reach) {
  const std::optional<Bytes> bytes = level_bytes(path);
  if (!bytes) return exit_failure;
  if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) return fail(path, "cannot start Allegro");
  set_color_depth(8);
  set_color_conversion(COLORCONV_NONE);
  Pictures blocks, sprites;
  std::string error;
  if (!load_pictures(data_dir, shell::blokgfx_file, blocks, error) ||
      !load_pictures(data_dir, shell::sprgfx_file, sprites, error)) {
    std::fprintf(stderr, "nightrun-level: %s\n", error.c_str());
    return exit_failure;
  }
  std::vector<std::string> findings = check(scan(*bytes), blocks, sprites);
  std::string note;
  if (reach) {
    const std::vector<std::string> more = solver::reach_findings(path, note);
    findings.insert(findings.end(), more.begin(), more.end());
    if (!note.empty()) std::printf("%s: %s\n", path.c_str(), note.c_str());
  }
  for (const std::string& finding : findings) std::printf("%s: %s\n", path.c_str(), finding.c_str());
  if (findings.empty()) std::puts("ok");
  if (finish_output() != exit_ok) return exit_failure;
  return findings.empty() ? exit_ok : exit_findings;
}

int render_level(const std::string& path, const std::string& target, const std::string& data_dir) {
  const std::optional<Bytes> bytes = level_bytes(path);
  if (!bytes) return exit_failure;
  const TempLevelFile level(*bytes);
  if (level.path().empty()) return fail(path, level.problem());
  std::string error;
  if (!render(level.path(), path, target, data_dir, error)) {
    std::fprintf(stderr, "nightrun-level: %s\n", error.c_str());
    return exit_failure;
  }
  return exit_ok;
}

// The command's arguments with `flag` taken out; whether it was there.
bool take_flag(std::vector<std::string>& args, const std::string& flag) {
  const auto found = std::find(args.begin(), args.end(), flag);
  if (found == args.end()) return false;
  args.erase(found);
  return true;
}

// The command's arguments with `--data DIR` taken out.
bool take_data_option(std::vector<std::string>& args, std::string& data_dir) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--data") continue;
    if (i + 1 >= args.size()) return false;
    data_dir = args[i + 1];
    args.erase(args.begin() + static_cast<ptrdiff_t>(i), args.begin() + static_cast<ptrdiff_t>(i) + 2);
    return true;
  }
  return true;
}

// `--playback SCRIPT` and `--record SCRIPT` of play, handed on to the game
// with the script's path made absolute (the game runs in a directory of its own).
bool take_game_options(std::vector<std::string>& args, std::vector<std::string>& game_args) {
  for (size_t i = 0; i < args.size();) {
    if (args[i] != "--playback" && args[i] != "--record") {
      ++i;
      continue;
    }
    if (i + 1 >= args.size() || args[i + 1].empty()) return false;
    std::error_code code;
    game_args.push_back(args[i]);
    game_args.push_back(std::filesystem::absolute(args[i + 1], code).string());
    args.erase(args.begin() + static_cast<ptrdiff_t>(i), args.begin() + static_cast<ptrdiff_t>(i) + 2);
  }
  return true;
}

}  // namespace

int run(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  if (shell::answered_help_or_version(command, "nightrun-level", usage_text)) return exit_ok;
  std::vector<std::string> args(argv + 2, argv + argc);
  const auto reach_at = std::find(args.begin(), args.end(), "--reach");
  const bool reach = command == "check" && reach_at != args.end();
  if (reach) args.erase(reach_at);
  std::string data_dir;
  verbose = take_flag(args, "-v");
  if (command == "solve") return solver::solve_command(args, verbose);
  if ((command == "check" || command == "render" || command == "play") && !take_data_option(args, data_dir))
    return usage();
  std::vector<std::string> game_args;
  if (command == "play" && !take_game_options(args, game_args)) return usage();
  for (const std::string& arg : args)
    if (arg.rfind("--", 0) == 0) return usage();
  if (command == "play" && args.size() == 1) return play({args[0], data_dir, verbose, game_args});
  if (command == "check" || command == "render") {
    std::string looked;
    const auto found = tools::find_data_dir(data_dir, looked);
    if (!found) {
      std::fprintf(stderr, "nightrun-level: %s\n", looked.c_str());
      return exit_failure;
    }
    data_dir = found->string();
  }
  if (command == "build" && args.size() == 2) return build(args[0], args[1]);
  if (command == "dump" && args.size() == 1) return dump(args[0]);
  if (command == "check" && args.size() == 1) return check_level(args[0], data_dir, reach);
  if (command == "render" && args.size() == 2) return render_level(args[0], args[1], data_dir);
  return usage();
}

}  // namespace nightrun::levelfile

int main(int argc, char** argv) {
  nightrun::platform::open_standard_descriptors();
  return nightrun::levelfile::run(argc, argv);
}
END_OF_MAIN()
