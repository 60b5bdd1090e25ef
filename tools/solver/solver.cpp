#include "solver/solver.h"

#include <sys/resource.h>

#include <algorithm>

#include "level/levelfile.h"
#include "level/levelform.h"
#include "replay/runner.h"
#include "solver/script.h"
#include "solver/search.h"
#include "solver/state.h"
#include "solver/timeline.h"
#include "solver/verdict.h"

namespace nightrun::solver {

namespace {

double cpu_seconds() {
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(use.ru_utime) + seconds(use.ru_stime);
}

std::string mode_name(const MoveRules& rules) {
  std::string mode = rules.joystick ? "every input in stick mode (the stick walks; keys turn and nudge)"
                                    : "every input in keyboard mode (with what a plugged stick adds)";
  if (!rules.f1) mode += ", F1 left out";
  return mode;
}

Level make_level(const Options& options) {
  Level lv;
  lv.start = snapshot_figure();
  canonical(lv.start);
  lv.timeline = make_timeline();
  lv.bounds = make_bounds(lv.start, lv.timeline);
  lv.rules.joystick = options.joystick;
  lv.rules.f1 = options.f1;
  lv.jump_moves = move_classes(lv.rules, true);
  lv.air_moves = move_classes(lv.rules, false);
  // Everything that can ever be taken, in table order.
  const int64_t rows = lv.timeline.rows();
  for (int i = 0; i < static_cast<int>(lv.timeline.loaded.size()); ++i) {
    bool pickup = false;
    for (int64_t t = 0; t < rows && !pickup; ++t) pickup = lv.timeline.kind(t, i) >= gem;
    if (pickup) lv.pickups.push_back(i);
  }
  return lv;
}

constexpr size_t max_measured = 64;  // pickups whose distances bound the search

Plan limits(const Level& lv, const Options& options) {
  Plan plan;
  plan.max_states = options.max_states;
  plan.max_bytes = options.max_bytes;
  plan.max_frames = options.max_frames;
  if (!lv.timeline.repeats) plan.max_frames = std::min(plan.max_frames, lv.timeline.rows() - 1);
  return plan;
}

// From the end of `path` on, again and again the earliest frame in which any
// pickup still there can be taken: a script when the search for the shortest
// cannot finish.
std::vector<Input> chain(const Level& lv, std::vector<Input> path, const Options& options, Result& result) {
  for (;;) {
    const RouteRun run = run_route(lv, path);
    PickupSet taken;
    for (size_t p = 0; p < run.taken.size(); ++p)
      if (run.taken[p] != 0) put(taken, p);
    if (run.died || count(taken) == lv.pickups.size()) break;
    Plan plan = limits(lv, options);
    plan.gone = taken;
    for (size_t p = 0; p < lv.pickups.size(); ++p)
      if (!has(taken, p)) put(plan.goal, p);
    plan.any_of_goal = true;
    plan.track = false;
    plan.max_frames -= static_cast<int64_t>(path.size());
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

}  // namespace

bool Result::all_collected() const {
  return std::all_of(pickups.begin(), pickups.end(), [](const PickupReport& p) { return p.outcome == Outcome::collected; });
}

Result solve(const Options& options) {
  const double began = cpu_seconds();
  set_mode(options.joystick);
  const Level lv = make_level(options);

  Result result;
  result.mode = mode_name(lv.rules);
  result.phase_period = lv.timeline.kind_period;
  result.phase_start = lv.timeline.kind_start == INT64_MAX ? lv.timeline.rows() : lv.timeline.kind_start;

  // First everything a run can reach when nothing kills, with the fewest
  // frames from each figure to each pickup; then the shortest script, best
  // first over the figure and the set taken, bounded by those.
  Search open, main, proof;
  Graph graph;
  std::vector<Input> path;
  bool together_impossible = false;  // proved: no script takes them all
  if (lv.pickups.empty()) {
    main.found = true;
    main.searched = 0;
  } else {
    Plan relaxed = limits(lv, options);
    relaxed.track = false;
    relaxed.ignore_death = true;
    run_search(lv, relaxed, open, lv.start, 0, &graph);
    result.states += open.states;
    result.peak_bytes = open.peak_bytes;
    if (!lv.timeline.repeats && open.exhaustive) {
      open.exhaustive = false;
      open.reason = "the objects' pictures do not repeat within the frames searched";
    }
    if (open.exhaustive) {
      measure_distances(graph, lv.pickups.size(), max_measured);
      Plan plan = limits(lv, options);
      run_shortest(lv, plan, graph, main);
      result.states += main.states;
      result.peak_bytes = std::max(result.peak_bytes, main.peak_bytes + open.peak_bytes);
      together_impossible = !main.found && main.exhaustive;
    } else {
      main.exhaustive = false;
      main.reason = open.reason;
    }
    if (main.found) {
      path = main.path_to(main.found_node);
      path.push_back(0);  // the frame whose object pass takes the last
    }
  }
  graph = Graph{};
  if (!main.found) {
    // What can be had at all: the figure with only those pickups in the
    // state that can also kill (taking one takes its danger away).
    Plan plan = limits(lv, options);
    plan.track = false;
    for (size_t p = 0; p < lv.pickups.size(); ++p) {
      bool kills = false;
      for (int64_t t = 0; t < lv.timeline.rows() && !kills; ++t) kills = lv.timeline.kind(t, lv.pickups[p]) == deadly;
      if (kills) plan.track = true;
    }
    if (plan.track) {
      // Everything else is kept out of the set by marking it never taken.
      for (size_t p = 0; p < lv.pickups.size(); ++p) {
        bool kills = false;
        for (int64_t t = 0; t < lv.timeline.rows() && !kills; ++t) kills = lv.timeline.kind(t, lv.pickups[p]) == deadly;
        if (!kills) put(plan.untracked, p);
      }
    }
    run_search(lv, plan, proof, lv.start, 0);
    result.states += proof.states;
    result.peak_bytes = std::max(result.peak_bytes, proof.peak_bytes);
    if (!lv.timeline.repeats && proof.exhaustive) {
      proof.exhaustive = false;
      proof.reason = "the objects' pictures do not repeat within the frames searched";
    }
    for (int64_t f : proof.first_frame) together_impossible |= f == 0 && proof.exhaustive;
    path = chain(lv, {}, options, result);
  }
  result.exhaustive = main.found ? main.exhaustive : (together_impossible && proof.exhaustive);
  result.unproven_reason = !main.exhaustive ? main.reason : proof.reason;
  result.lower_bound = main.searched == INT64_MAX ? INT64_MAX : main.searched + 1;
  result.shortest = main.found && main.exhaustive;

  const RouteRun route = run_route(lv, path);
  Evidence evidence;
  evidence.reached = main.found ? &main : &proof;
  evidence.deathless = &open;
  evidence.together_impossible = together_impossible;
  result.pickups = judge(lv, route, evidence);
  result.script = to_script(path, options.joystick);
  result.frames = static_cast<int64_t>(path.size());

  lv.timeline.restore(0);
  for (int i = 0; i < object_count(); ++i) set_object(i, lv.timeline.loaded[i].image, lv.timeline.loaded[i].tick);
  restore_figure(lv.start);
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
