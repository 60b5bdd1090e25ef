// The level solver: a search over the game's own passes for an input script
// that collects every pickup of the loaded level without a deadly contact,
// and a proof, by an exhaustive search, for each pickup that cannot be had.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "shell/script.h"

namespace nightrun::solver {

struct Options {
  bool joystick = false;           // also the stick's moves (turn and nudge, button 1)
  size_t max_states = 20'000'000;  // the exhaustive search stops (unproven) beyond this
  size_t beam = 10'000;             // states kept per frame by the search for one script
  int64_t max_frames = 20'000;     // the script's search gives up after this many frames
};

enum class Outcome {
  collected,            // the script takes it
  apart,                // can be had, but the script found does not take it with the others
  only_through_death,   // every way to it passes a deadly contact
  never_reached,        // no script touches it while it shows a pickup
  unproven,             // not found, but the exhaustive search did not finish
};

struct PickupReport {
  int index = 0;   // in the object table
  int kind = 0;    // the picture shown at contact (or at load when not taken)
  int x = 0, y = 0;
  Outcome outcome = Outcome::never_reached;
  int64_t frame = 0;     // frame of the script that takes it (collected)
  int64_t earliest = 0;  // earliest frame any script can take it (collected, apart); through death: the earliest then
};

struct Result {
  replay::Script script;
  std::vector<PickupReport> pickups;
  int64_t frames = 0;           // length of the script
  bool exhaustive = true;       // the proof search visited every state that matters
  std::string unproven_reason;  // why not, when not
  // Figures.
  size_t proof_states = 0;   // distinct states of the exhaustive search
  size_t script_states = 0;  // states of the search for one script
  size_t peak_bytes = 0;     // the searches' largest tables
  int64_t phase_period = 1;  // frames after which the objects' kinds repeat
  int64_t phase_start = 0;   // frames before they repeat
  double seconds = 0;

  [[nodiscard]] bool all_collected() const;
};

// Reads a level file, binary or text (a file with no NUL byte that parses as
// the text form). False with one line in `error` when it cannot be read.
bool load_level_file(const std::string& path, std::string& error);

// Solves the level now in the tables (load_level_file or level::load_level
// after replay::begin_run). Leaves the world as a fresh run of the level
// would be: the caller reloads before running it.
Result solve(const Options& options);

// Solves the level in `path`. False with `error` when it cannot be read.
bool solve_file(const std::string& path, const Options& options, Result& result, std::string& error);

// The name of a pickup kind: "gem", "star", "ammunition".
[[nodiscard]] const char* kind_name(int image);

// The script in the replay format, with a comment line per pickup.
[[nodiscard]] std::string format_script(const Result& result);

// One line per pickup not collected, saying why; empty when all are.
[[nodiscard]] std::vector<std::string> findings(const Result& result);

// The figures in one line.
[[nodiscard]] std::string figures(const Result& result);

}  // namespace nightrun::solver
