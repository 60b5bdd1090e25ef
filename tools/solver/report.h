// What the solver says about its answer: a line per pickup not taken, and its
// figures.
#pragma once

#include <string>
#include <vector>

#include "solver/solver.h"

namespace nightrun::solver {

// One line per pickup not collected, saying why; empty when all are.
[[nodiscard]] std::vector<std::string> findings(const Result& result);

// What the answer proves, in one line: the shortest, or the bound below
// which no script exists.
[[nodiscard]] std::string proof_line(const Result& result);

// The figures in one line.
[[nodiscard]] std::string figures(const Result& result);

}  // namespace nightrun::solver
