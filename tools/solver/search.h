// One search over frames, breadth first: every state of a frame before any
// of the next, so the first time something is reached is the earliest. A
// state is the figure, the objects' phase and the set of pickups taken; a
// state is dropped when one with the same figure and phase and a superset of
// its pickups was reached as early (taking more never costs: a pickup taken
// is gone, and can neither be taken again nor kill).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "solver/interned.h"
#include "solver/moves.h"
#include "solver/state.h"
#include "solver/timeline.h"

namespace nightrun::solver {

// Pickups as a set, any number of them.
using PickupSet = std::vector<uint64_t>;

[[nodiscard]] bool has(const PickupSet& set, size_t p);
void put(PickupSet& set, size_t p);
[[nodiscard]] size_t count(const PickupSet& set);

// Where the figure can matter. Below every solid block and every object, a
// figure in the air that is falling can never be stopped again, nor touch
// anything: only F1 brings it back, and from then on only its speed counts.
struct Bounds {
  int64_t left = 0, right = 0, top = 0, bottom = 0;  // a margin beyond everything
  int64_t lowest = 0;    // no block nor object reaches below this
  bool lost_merging = true;
  int32_t lost_y = 0;
};

Bounds make_bounds(const Figure& start, const Timeline& timeline);

// The one figure that stands for every lost figure falling at the same speed;
// false (and `f` as it was) when `f` is not lost.
bool merge_lost(Figure& f, const Bounds& b);

// What a search stands on: the level's objects over time, its bounds, the
// pickups (object indices) and the moves allowed.
struct Level {
  Timeline timeline;
  Bounds bounds;
  Figure start{};
  std::vector<int> pickups;
  MoveRules rules;
  std::vector<Input> jump_moves, air_moves;  // move_classes(rules, true / false)
};

struct Plan {
  PickupSet gone;            // taken before the search starts
  PickupSet goal;            // stop once these are all taken (empty: never)
  bool any_of_goal = false;  // stop once any of the goal is taken
  bool track = true;         // the set taken is part of the state
  PickupSet untracked;       // ... but for these
  bool ignore_death = false; // what would kill is taken out of each pass
  size_t max_states = 0;
  size_t max_bytes = 0;
  int64_t max_frames = 0;
};

struct Search {
  // Per pickup: the earliest frame any run of the search takes it in (0:
  // never), and the state whose next frame takes it.
  std::vector<int64_t> first_frame;
  std::vector<uint32_t> first_node;
  bool found = false;        // the goal was reached
  uint32_t found_node = 0;   // the state whose next frame's object pass reaches it
  int64_t found_frame = 0;   // that frame
  size_t best_count = 0;     // the most pickups any run has taken, earliest first
  uint32_t best_node = 0;    // the state whose next frame takes them
  int64_t best_frame = 0;
  bool exhaustive = true;    // nothing was cut off: every state that matters was searched
  std::string reason;        // why not
  int64_t searched = 0;      // no run of this many frames or fewer reaches the goal
  int64_t cut_frame = 0;     // the first frame in which a state was left out (0: none)
  size_t states = 0;
  size_t peak_bytes = 0;

  // The moves from the start to `node`.
  [[nodiscard]] std::vector<Input> path_to(uint32_t node) const;

  // Storage (search.cpp).
  struct Node {
    uint32_t figure, set, parent, next;
    Input by;
  };
  std::vector<Node> nodes;
};

// The figures a search in which nothing kills reaches (one state each: the
// set taken is not kept), the moves between them and the pickups each one's
// next frame takes; from them, for each pickup, the fewest frames from any
// figure until it is taken. No run of the game takes it sooner: a run's
// figures are among these, and a pickup it takes, this search takes too.
struct Graph {
  std::unique_ptr<Interned> figures;  // (figure, phase): the node
  std::vector<uint32_t> successor_start, successors;
  std::vector<uint32_t> take_start, takes;
  std::vector<std::vector<uint16_t>> distance;  // per pickup, per node
  static constexpr uint16_t far = UINT16_MAX;   // never, or beyond what is kept

  [[nodiscard]] int64_t node(const Figure& f, uint32_t phase) const;
};

// A breadth-first search; with `graph`, a search in which nothing kills and
// no set is kept records its graph there.
void run_search(const Level& lv, const Plan& plan, Search& s, const Figure& from, int64_t depth0,
                Graph* graph = nullptr);

// Fills graph.distance for the first `limit` pickups.
void measure_distances(Graph& graph, size_t pickups, size_t limit);

// The shortest run from the start that takes every pickup without a deadly
// contact: best first by frames so far plus the most frames any pickup still
// there needs (graph.distance, which never overestimates), so the first run
// found is the shortest. `searched` is then the bound below which no script
// exists.
void run_shortest(const Level& lv, const Plan& plan, const Graph& graph, Search& s);

}  // namespace nightrun::solver
