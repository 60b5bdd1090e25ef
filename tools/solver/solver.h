// The level solver: the shortest input script that takes every pickup of the
// loaded level without a deadly contact, found by a breadth-first search over
// the game's own passes (search.h), and for each pickup that cannot be had,
// why (verdict.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "shell/script.h"

namespace nightrun::solver {

struct Options {
  bool joystick = false;                 // stick mode; else keyboard mode (the stick read all the same)
  bool f1 = true;                        // F1 is a move
  size_t max_states = 0;                 // 0: no limit but the memory's
  size_t max_bytes = size_t{1024} << 20;  // the search stops (unproven) beyond this
  int64_t max_frames = 20'000;           // nor does it look further than this
  double max_seconds = 60;               // nor search longer (CPU time) for the proof; 0 no limit
};

enum class Outcome {
  collected,           // the script takes it
  apart,               // can be had, but no script takes it with all the others
  only_through_death,  // every way to it passes a deadly contact
  never_reached,       // no run touches it while it shows a pickup
  unproven,            // not taken, and the search did not finish: no proof either way
};

struct PickupReport {
  int index = 0;  // in the object table
  int kind = 0;   // the picture shown at contact (or the first it shows as a pickup)
  int x = 0, y = 0;
  Outcome outcome = Outcome::never_reached;
  int64_t frame = 0;     // collected: the frame of the script that takes it
  int64_t earliest = 0;  // the earliest frame any run takes it (through death: were it harmless); 0 unknown
};

struct Result {
  replay::Script script;
  std::vector<PickupReport> pickups;
  int64_t frames = 0;        // length of the script
  bool shortest = false;     // proved: no shorter script takes every pickup
  int64_t lower_bound = 0;   // no script of fewer frames takes every pickup
  bool exhaustive = true;    // the search saw every state that matters
  std::string unproven_reason;
  std::string mode;          // the inputs the proof covers
  // Figures.
  size_t states = 0;         // of every search
  size_t graph_states = 0;   // of these, figures of the graph
  double graph_seconds = 0;  // CPU time the graph took
  size_t peak_bytes = 0;     // the largest search's tables
  int64_t phase_period = 1;  // frames after which the objects' kinds repeat
  int64_t phase_start = 0;   // frames before they repeat
  double cpu_seconds = 0;    // this process's, user and system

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

}  // namespace nightrun::solver
