// Why each pickup is or is not in the script. A pickup that the search with
// deadly contacts never took is judged again by a search in which nothing
// kills: taken there, every way to it passes a deadly contact; not taken
// there either, nothing ever reaches it. Each verdict holds only as far as
// the searches behind it finished.
#pragma once

#include <vector>

#include "solver/script.h"
#include "solver/search.h"
#include "solver/solver.h"

namespace nightrun::solver {

struct Evidence {
  const Search* reached = nullptr;    // deadly contacts kill: what can be had
  const Search* deathless = nullptr;  // nothing kills
  bool together_impossible = false;   // proved: no script takes every pickup
};

[[nodiscard]] std::vector<PickupReport> judge(const Level& lv, const RouteRun& route, const Evidence& evidence);

}  // namespace nightrun::solver
