// The searches over frames. A state is the figure, the objects' phase and
// the set of pickups taken; a state is dropped when one with the same figure
// and phase and a superset of its pickups was reached as early (taking more
// never costs: a pickup taken is gone, and can neither be taken again nor
// kill).
//
// run_search steps the game from every state with every move class,
// breadth first, so the first time something is reached is the earliest.
// build_graph (graph.cpp) records the graph of figures that every run of the
// game stays in, with each figure's contacts with the objects; run_shortest
// and run_reach then search that graph with the set taken and the frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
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

// Whether the set of `words` words at `a` holds every member of that at `b`.
[[nodiscard]] inline bool superset(const uint64_t* a, const uint64_t* b, size_t words) {
  for (size_t i = 0; i < words; ++i)
    if ((b[i] & ~a[i]) != 0) return false;
  return true;
}

// Where the figure can matter. Below every solid block and every object, a
// figure in the air that is falling can never be stopped again, nor touch
// anything: only F1 brings it back, and from then on only its speed counts.
struct Bounds {
  int64_t left = 0, right = 0, top = 0, bottom = 0;  // a margin beyond everything
  int64_t lowest = 0;  // no block nor object reaches below this
  bool lost_merging = true;
  int32_t lost_y = 0;
};

Bounds make_bounds(const Figure& start, const Timeline& timeline);

// Whether a figure is within the bounds' margin, where it is searched.
[[nodiscard]] inline bool inside(const Figure& f, const Bounds& b) {
  return f.x >= b.left && f.x <= b.right && f.y >= b.top && f.y <= b.bottom;
}

// The one figure that stands for every lost figure falling at the same speed;
// false (and `f` as it was) when `f` is not lost.
bool merge_lost(Figure& f, const Bounds& b);

// Where an object can be touched or kill: every object's square of its
// larger side (which holds both its pickup square and its deadly rectangle).
struct Reach {
  int64_t left, top, right, bottom;
};

// A figure whose box is clear of every object: the box is read by nothing
// but the next object pass (the player pass sets it anew before it collides),
// and that pass does nothing with it, so every such box is put as one.
void park_clear_box(Figure& f, const std::vector<Reach>& reaches);

// What a search stands on: the level's objects over time, its bounds, the
// pickups (object indices) and the moves allowed.
struct Level {
  Timeline timeline;
  Bounds bounds;
  Figure start{};
  std::vector<int> pickups;
  std::vector<bool> sometimes_deadly;  // per pickup
  std::vector<Reach> reaches;          // per object
  MoveRules rules;
  std::vector<Input> jump_moves, air_moves;  // move_classes(rules, true / false)
};

// The level now in the world, as the searches see it, the figure at its start.
Level make_level(const MoveRules& rules);

// A state put in the one form the searches keep it in: canonical, lost
// figures merged, a box clear of every object parked.
inline void normalize(Figure& f, const Level& lv) {
  canonical(f);
  merge_lost(f, lv.bounds);
  park_clear_box(f, lv.reaches);
}

struct Plan {
  PickupSet gone;             // taken before the search starts
  PickupSet goal;             // stop once these are all taken (empty: never)
  bool any_of_goal = false;   // stop once any of the goal is taken
  bool track = true;          // the set taken is part of the state
  bool ignore_death = false;  // nothing kills
  size_t max_states = 0;
  size_t max_bytes = 0;
  int64_t max_frames = 0;
  double deadline = 0;  // CPU seconds of the process (cpu_seconds) after which it stops; 0 none
};

// This process's CPU time so far, user and system.
[[nodiscard]] double cpu_seconds();

// Whether the plan's time is up, looked at every few thousand states.
[[nodiscard]] bool out_of_time(const Plan& plan, size_t states);

// Every figure a run can reach, each once, the moves between them, and what
// the next frame's object pass does there. Nothing an object does moves the
// figure, so the figures and moves are the same in every frame; what the
// object pass does depends on the frame only through the objects' kinds,
// and is kept as contacts: the pickups the figure's box touches (taken when
// they show a pickup then), the objects that would kill it were they deadly
// then, and whether one that is deadly in every frame does. A run of the
// game goes only through its figures and edges.
struct Graph {
  // Each edge in one word: the successor's number and, above it, the move's
  // index in Level::jump_moves (which holds every class).
  std::vector<uint32_t> successor_start, successors;
  static constexpr int figure_bits = 26;
  static constexpr uint32_t max_figures = uint32_t{1} << figure_bits;
  static constexpr uint32_t edge(uint32_t figure, size_t move) {
    return figure | static_cast<uint32_t>(move) << figure_bits;
  }
  static constexpr uint32_t target(uint32_t edge) { return edge & (max_figures - 1); }
  static constexpr size_t move(uint32_t edge) { return edge >> figure_bits; }
  // Few figures touch a pickup or could be killed by an object that is
  // sometimes deadly: those are kept as marks, in the order of their
  // figures, and flagged per figure.
  struct Mark {
    uint32_t figure;
    uint32_t index;  // takes: the pickup's number; killers: the object's index
  };
  std::vector<Mark> takes, killers;
  std::vector<uint8_t> flags;  // per figure: dead, takes, killers
  static constexpr uint8_t dead = 1;      // the next frame's object pass kills here, whatever the frame
  static constexpr uint8_t taking = 2;    // it has marks in `takes`
  static constexpr uint8_t killing = 4;   // it has marks in `killers`
  // Per pickup (the first max_measured), per figure: the fewest frames until
  // a frame touches it, whatever it shows and whatever kills: no run of the
  // game takes it sooner.
  // Kept figure by figure, so that a figure's are together.
  std::vector<uint16_t> distances;
  size_t measured = 0;  // pickups measured
  [[nodiscard]] uint16_t distance(size_t p, uint32_t fig) const { return distances[size_t{fig} * measured + p]; }
  static constexpr uint16_t far = UINT16_MAX;
  bool complete = false;  // every figure that matters is in it
  std::string reason;     // why not

  [[nodiscard]] size_t nodes() const { return flags.size(); }
  [[nodiscard]] size_t bytes() const;
  // The marks of figure `fig` in `marks` (takes or killers).
  [[nodiscard]] std::pair<const Mark*, const Mark*> marks_of(const std::vector<Mark>& marks, uint32_t fig) const;
};

inline constexpr size_t max_measured = 64;

struct Search {
  // Per pickup: the earliest frame any run of the search takes it in (0:
  // never).
  std::vector<int64_t> first_frame;
  bool found = false;       // the goal was reached
  uint32_t found_node = 0;  // the state whose next frame's object pass reaches it
  int64_t found_frame = 0;  // that frame
  bool exhaustive = true;   // nothing was cut off: every state that matters was searched
  std::string reason;       // why not
  int64_t searched = 0;     // no run of this many frames or fewer reaches the goal (INT64_MAX: none at all)
  size_t states = 0;
  size_t peak_bytes = 0;

  struct Node {
    uint32_t figure, set, parent, next;
    Input by;
    int32_t depth;  // frames from the start (the searches over the graph)
  };
  std::vector<Node> nodes;

  // The moves from the start to `node`.
  [[nodiscard]] std::vector<Input> path_to(uint32_t node) const;
};

// A stepped figure put in the searches' form (see normalize), `lost` saying
// whether it was merged as lost. Whether it is searched: lost, or within the
// bounds; a figure beyond them is not, and `s` is then no longer exhaustive.
bool settle(Figure& f, const Level& lv, Search& s, int64_t depth, bool& lost);

// A breadth-first search from `from`, `depth0` frames into the run.
void run_search(const Level& lv, const Plan& plan, Search& s, const Figure& from, int64_t depth0);

// What the next frame's object pass does to figure `f`, whatever the frame:
// the contacts the graph keeps. `after` is the figure the frame leaves with
// nothing held (when it does not kill).
struct Contacts {
  bool dead = false;              // an object deadly in every frame kills it
  std::vector<uint32_t> touched;  // pickups (their numbers) its box touches
  std::vector<uint32_t> killers;  // objects deadly only in some frames that would kill it
  Figure after{};
};

// Which objects are deadly in every frame, and in some (by object index).
struct Deadliness {
  std::vector<char> always, sometimes;
};
[[nodiscard]] Deadliness deadliness(const Level& lv);
[[nodiscard]] Contacts contacts(const Level& lv, const Deadliness& deadly, const Figure& f);

// Builds the graph from the level's start breadth first; `s` gets the
// figures' figures (states, first_frame as the earliest frame a pickup is
// touched, searched).
void build_graph(const Level& lv, const Plan& plan, Graph& graph, Search& s);

// Fills graph.distance.
void measure_distances(Graph& graph, size_t pickups);
// The bytes measure_distances needs beside the graph, at most.
[[nodiscard]] size_t distance_bytes(const Graph& graph, size_t pickups);

// The shortest run that takes every pickup without a deadly contact, best
// first by frames so far plus the most frames any pickup still there needs
// (which never overestimates), so the first run found is the shortest.
void run_shortest(const Level& lv, const Plan& plan, const Graph& graph, Search& s);

// Every pickup that some run takes without a deadly contact, at its earliest.
void run_reach(const Level& lv, const Plan& plan, const Graph& graph, Search& s);

}  // namespace nightrun::solver
