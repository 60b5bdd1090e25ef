// The solver's route as the replay tool's script, and the route run again
// through the game's passes to see what it takes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shell/script.h"
#include "solver/search.h"
#include "solver/solver.h"

namespace nightrun::solver {

struct RouteRun {
  std::vector<int64_t> taken;  // per pickup: the frame that takes it, 0 none
  bool died = false;
  Figure end{};
};

// Runs `path` from the start of the level.
RouteRun run_route(const Level& lv, const std::vector<Input>& path);

replay::Script to_script(const std::vector<Input>& path, bool joystick);

// The script in the replay format, a comment line per pickup taken.
[[nodiscard]] std::string format_script(const Result& result);

// The name of a pickup's picture: "gem", "star", "ammunition".
[[nodiscard]] const char* kind_name(int image);

}  // namespace nightrun::solver
