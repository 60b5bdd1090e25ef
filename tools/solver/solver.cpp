#include "solver/solver.h"

#include <algorithm>

#include "level/levelfile.h"
#include "level/levelform.h"
#include "shell/world.h"
#include "replay/runner.h"
#include "solver/script.h"
#include "solver/search.h"
#include "solver/state.h"
#include "solver/timeline.h"
#include "solver/verdict.h"

namespace nightrun::solver {

namespace {

std::string mode_name(const MoveRules& rules) {
  std::string mode = rules.joystick ? "every input in stick mode (the stick walks; keys turn and nudge)"
                                    : "every input in keyboard mode (with what a plugged stick adds)";
  if (!rules.f1) mode += ", F1 left out";
  return mode;
}

double deadline = 0;  // of the solve now running
constexpr size_t none = SIZE_MAX;

Plan limits(const Level& lv, const Options& options) {
  Plan plan;
  plan.max_states = options.max_states;
  plan.max_bytes = options.max_bytes;
  plan.max_frames = options.max_frames;
  plan.deadline = deadline;
  if (!lv.timeline.repeats) plan.max_frames = std::min(plan.max_frames, lv.timeline.rows() - 1);
  return plan;
}

// The limits of a search over `graph`, which takes its share of the memory.
Plan beside(const Level& lv, const Options& options, const Graph& graph) {
  Plan plan = limits(lv, options);
  if (plan.max_bytes != 0) plan.max_bytes = plan.max_bytes > graph.bytes() ? plan.max_bytes - graph.bytes() : 1;
  return plan;
}

// From the start, again and again the earliest frame in which any pickup
// still there can be taken (the first time, with `first` not none, that
// pickup's), in at most `cap` frames in all, until CPU time `until` (0
// none): a script when the search for the shortest cannot finish.
std::vector<Input> chain(const Level& level, const Options& options, Result& result, size_t first, int64_t cap,
                         double until) {
  std::vector<Input> path;
  // Any script will do here: the moves a player makes most, for a smaller
  // search (in keyboard mode the keys, in stick mode the stick, one jump).
  Level lv = level;
  const Input dropped = level.rules.joystick ? (in_left | in_right | in_jb1) : (in_jleft | in_jright | in_jb1);
  for (std::vector<Input>* moves : {&lv.jump_moves, &lv.air_moves})
    std::erase_if(*moves, [&](Input m) { return (m & dropped) != 0; });
  for (;;) {
    const RouteRun run = run_route(lv, path);
    PickupSet taken;
    for (size_t p = 0; p < run.taken.size(); ++p)
      if (run.taken[p] != 0) put(taken, p);
    if (run.died || count(taken) == lv.pickups.size()) break;
    Plan plan = limits(lv, options);
    plan.gone = taken;
    for (size_t p = 0; p < lv.pickups.size(); ++p)
      if (!has(taken, p) && (first == none || p == first)) put(plan.goal, p);
    first = none;
    if (count(plan.goal) == 0) continue;
    plan.any_of_goal = true;
    plan.track = false;
    plan.deadline = until;
    plan.max_frames = std::min(plan.max_frames, cap) - static_cast<int64_t>(path.size());
    if (plan.max_frames <= 0) break;
    Search s;
    run_search(lv, plan, s, run.end, static_cast<int64_t>(path.size()));
    result.states += s.states;
    result.peak_bytes = std::max(result.peak_bytes, s.peak_bytes);
    if (!s.found) break;
    const std::vector<Input> more = s.path_to(s.found_node);
    path.insert(path.end(), more.begin(), more.end());
    path.push_back(0);  // the frame whose object pass takes it
  }
  return path;
}

// Whether the run of `a` takes more pickups than that of `b`, or as many in
// fewer frames.
bool better(const Level& lv, const std::vector<Input>& a, const std::vector<Input>& b) {
  auto taken = [&](const std::vector<Input>& path) {
    const RouteRun r = run_route(lv, path);
    return std::count_if(r.taken.begin(), r.taken.end(), [](int64_t f) { return f != 0; });
  };
  const auto ta = taken(a), tb = taken(b);
  return ta != tb ? ta > tb : a.size() < b.size();
}

// The best of the chain nearest first (which has the time limit to itself)
// and of those that go first to each pickup in turn (while the solve's time
// lasts). Never claimed the shortest.
std::vector<Input> fallback(const Level& lv, const Options& options, Result& result) {
  std::vector<Input> best =
      chain(lv, options, result, none, INT64_MAX, options.max_seconds > 0 ? cpu_seconds() + options.max_seconds : 0);
  const double until = deadline;
  for (size_t p = 0; p < lv.pickups.size() && (until == 0 || cpu_seconds() < until); ++p) {
    const std::vector<int64_t> taken = run_route(lv, best).taken;
    const bool all = std::find(taken.begin(), taken.end(), 0) == taken.end();
    const std::vector<Input> other =
        chain(lv, options, result, p, all ? static_cast<int64_t>(best.size()) - 1 : INT64_MAX, until);
    if (better(lv, other, best)) best = other;
  }
  return best;
}

}  // namespace

bool Result::all_collected() const {
  return std::all_of(pickups.begin(), pickups.end(), [](const PickupReport& p) { return p.outcome == Outcome::collected; });
}

Result solve(const Options& options) {
  const double began = cpu_seconds();
  deadline = options.max_seconds > 0 ? began + options.max_seconds : 0;
  begin_search(options.joystick);
  MoveRules rules;
  rules.joystick = options.joystick;
  rules.f1 = options.f1;
  const Level lv = make_level(rules);

  Result result;
  result.mode = mode_name(lv.rules);
  result.phase_period = lv.timeline.kind_period;
  result.phase_start = lv.timeline.kind_start == INT64_MAX ? lv.timeline.rows() : lv.timeline.kind_start;

  // First every figure a run can reach, with the fewest frames from each to
  // each pickup; then the shortest script over that graph and the set taken.
  Search open, main, reach, deathless;
  int64_t graph_bound = 0;
  Graph graph;
  std::vector<Input> path;
  if (lv.pickups.empty()) {
    main.found = true;
  } else {
    Plan plan = limits(lv, options);
    plan.track = false;
    build_graph(lv, plan, graph, open);
    result.graph_states = open.states;
    result.graph_seconds = cpu_seconds() - began;
    result.states += open.states;
    result.peak_bytes = open.peak_bytes;
    // No script is shorter than the latest of the earliest frames each
    // pickup can be taken in, nor than the frames searched for one not seen.
    for (int64_t f : open.first_frame) {
      graph_bound = std::max(graph_bound, f);
      if (f == 0 && open.searched != INT64_MAX) graph_bound = std::max(graph_bound, open.searched + 1);
    }
    open = Search{};
    if (!lv.timeline.repeats && graph.complete) {
      graph.complete = false;
      graph.reason = "the objects' pictures do not repeat within the frames searched";
    }
    const size_t distances = graph.bytes() + distance_bytes(graph, lv.pickups.size());
    if (graph.complete && options.max_bytes != 0 && distances > options.max_bytes) {
      main.exhaustive = false;
      main.reason = "the graph of " + std::to_string(graph.nodes()) + " figures and its distances need " +
                    std::to_string(distances >> 20) + " MiB";
    } else if (graph.complete) {
      measure_distances(graph, lv.pickups.size());
      result.peak_bytes = std::max(result.peak_bytes, distances);
      run_shortest(lv, beside(lv, options, graph), graph, main);
      result.states += main.states;
      result.peak_bytes = std::max(result.peak_bytes, main.peak_bytes + graph.bytes());
    } else {
      main.exhaustive = false;
      main.reason = graph.reason;
    }
    if (main.found) {
      path = main.path_to(main.found_node);
      path.push_back(0);  // the frame whose object pass takes the last
    }
  }
  bool together_impossible = !main.found && main.exhaustive;
  if (!main.found) {
    // What can be had at all, and the reasons for the rest.
    if (graph.complete) {
      run_reach(lv, beside(lv, options, graph), graph, reach);
      result.states += reach.states;
      result.peak_bytes = std::max(result.peak_bytes, reach.peak_bytes + graph.bytes());
    } else {
      reach.exhaustive = false;
      reach.reason = graph.reason;
      reach.first_frame.assign(lv.pickups.size(), 0);
    }
    bool unreached = false;
    for (int64_t f : reach.first_frame) unreached |= f == 0;
    graph = Graph{};
    if (unreached && reach.exhaustive) {
      Plan plan = limits(lv, options);
      plan.track = false;
      plan.ignore_death = true;
      run_search(lv, plan, deathless, lv.start, 0);
      result.states += deathless.states;
      result.peak_bytes = std::max(result.peak_bytes, deathless.peak_bytes);
      if (!lv.timeline.repeats && deathless.exhaustive) {
        deathless.exhaustive = false;
        deathless.reason = "the objects' pictures do not repeat within the frames searched";
      }
      if (!deathless.exhaustive) result.unproven_reason = deathless.reason;
    } else {
      deathless.exhaustive = false;
      deathless.first_frame.assign(lv.pickups.size(), 0);
    }
    path = fallback(lv, options, result);
  }
  result.exhaustive = main.exhaustive;
  if (!main.exhaustive) result.unproven_reason = main.reason;
  result.lower_bound = main.searched == INT64_MAX ? INT64_MAX : std::max(main.searched + 1, graph_bound);
  result.shortest = main.found && main.exhaustive;

  const RouteRun route = run_route(lv, path);
  Evidence evidence;
  evidence.reached = main.found ? &main : &reach;
  evidence.deathless = &deathless;
  evidence.together_impossible = together_impossible;
  result.pickups = judge(lv, route, evidence);
  result.script = to_script(path, options.joystick);
  result.frames = static_cast<int64_t>(path.size());

  for (int i = 0; i < object_count(); ++i) set_object(i, lv.timeline.loaded[i].image, lv.timeline.loaded[i].tick);
  set_figure(lv.start);
  end_search();
  result.cpu_seconds = cpu_seconds() - began;
  return result;
}

bool load_level_file(const std::string& path, std::string& error) {
  // Either form, told apart as every level command tells them, then read by
  // the game's own loader.
  levelfile::Form form{};
  const std::optional<levelfile::Bytes> bytes = levelfile::read_level_bytes(path, form, error);
  if (!bytes) return false;
  const levelfile::TempLevelFile file(*bytes);
  if (file.path().empty()) {
    error = path + ": " + file.problem();
    return false;
  }
  level::load_level(file.path().c_str());
  return true;
}

bool solve_file(const std::string& path, const Options& options, Result& result, std::string& error) {
  replay::begin_run(options.joystick);
  level::clear_level();
  if (!load_level_file(path, error)) return false;
  result = solve(options);
  return true;
}

}  // namespace nightrun::solver
