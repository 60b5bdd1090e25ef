/*
 * Turns the solve command's arguments into solver Options, runs the solver on one level file and
 * prints the outcome. The script goes to standard output and optionally to a file, while findings,
 * proof and figures go to standard error, so piped output stays a plain script. reach_findings
 * runs the same solver with default options and hands its lines back instead of printing them.
 */
#include "solver/command.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "level/levelform.h"
#include "platform/safe_file.h"
#include "solver/report.h"
#include "solver/script.h"
#include "solver/solver.h"

namespace nightrun::solver {

namespace {

constexpr int exit_ok = 0;
constexpr int exit_left = 1;
constexpr int exit_failure = 2;

int usage() {
  std::fputs("usage: nightrun-level solve FILE [-o SCRIPT] [--joystick] [--no-f1] [--memory MIB] [--seconds S]\n", stderr);
  return exit_failure;
}

}  // namespace

int solve_command(const std::vector<std::string>& args, bool verbose) {
  std::string level, out;
  Options options;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--joystick") {
      options.joystick = true;
    } else if (args[i] == "--memory" && i + 1 < args.size()) {
      char* end = nullptr;
      const unsigned long long mib = std::strtoull(args[++i].c_str(), &end, 10);
      // The cap keeps the shift below from overflowing a 64-bit size: 512 becomes 536870912 bytes.
      // It also rejects "-1", which strtoull wraps to a huge value.
      if (end == args[i].c_str() || *end != '\0' || mib == 0 || mib > (size_t{1} << 24)) return usage();
      options.max_bytes = static_cast<size_t>(mib) << 20;
    } else if (args[i] == "--seconds" && i + 1 < args.size()) {
      char* end = nullptr;
      const double seconds = std::strtod(args[++i].c_str(), &end);
      // Written as !(seconds >= 0) so that NaN, which strtod accepts, is refused too.
      if (end == args[i].c_str() || *end != '\0' || !(seconds >= 0) || seconds > 1e9) return usage();
      options.max_seconds = seconds;
    } else if (args[i] == "--no-f1") {
      options.f1 = false;
    } else if (args[i] == "-o" && i + 1 < args.size()) {
      out = args[++i];
    } else if (args[i].empty() || args[i][0] == '-' || !level.empty()) {
      return usage();
    } else {
      level = args[i];
    }
  }
  if (level.empty()) return usage();
  Result result;
  std::string error;
  if (verbose) {
    levelfile::Form form{};
    // A failed read prints nothing here; solve_file below decides whether the run fails.
    if (levelfile::read_level_bytes(level, form, error))
      std::fprintf(stderr, "nightrun-level: %s: read as %s\n", level.c_str(), levelfile::form_name(form));
  }
  if (!solve_file(level, options, result, error)) {
    levelfile::report_lines("nightrun-level", error);
    return exit_failure;
  }
  std::string script = format_script(result);
  const std::vector<std::string> left = findings(result);
  for (const std::string& line : left) script += "# not taken: " + line + "\n";
  std::fputs(script.c_str(), stdout);
  // Standard output is finished first, so if that fails SCRIPT is not written.
  if (!platform::finish_stdout(error) ||
      (!out.empty() && !platform::write_file_safely(out, script.data(), script.size(), error))) {
    std::fprintf(stderr, "nightrun-level: %s\n", error.c_str());
    return exit_failure;
  }
  for (const std::string& line : left) std::fprintf(stderr, "nightrun-level: %s: %s\n", level.c_str(), line.c_str());
  std::fprintf(stderr, "nightrun-level: %s: %s\n", level.c_str(), proof_line(result).c_str());
  std::fprintf(stderr, "nightrun-level: %s: %s\n", level.c_str(), figures(result).c_str());
  return result.all_collected() ? exit_ok : exit_left;
}

std::vector<std::string> reach_findings(const std::string& path, std::string& note) {
  Result result;
  std::string error;
  // A failure comes back as the single finding, with `note` left untouched.
  if (!solve_file(path, Options{}, result, error)) return {error};
  if (result.all_collected())
    note = "every pickup can be had: " + std::to_string(result.pickups.size()) + " in " +
           std::to_string(result.frames) + " frames (nightrun-level solve gives the script)";
  return findings(result);
}

}  // namespace nightrun::solver
