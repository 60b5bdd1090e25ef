/*
 * Searches the level breadth first, one frame per layer, over pairs of a figure and the set of
 * pickups taken so far. make_level gathers what stays fixed; run_search steps each node of a layer
 * through the game's passes with each class of input, reduces the figures that come out so that
 * equal ones meet, and stores the new pairs as nodes linked to their parents, from which path_to
 * reads a route back. The passes work on the game's global objects and figure, so both must be set
 * again before each step_frame.
 */
#include "solver/search.h"

#include "solver/figures.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

#include <sys/resource.h>

namespace nightrun::solver {

// Pickup 70 is bit 6 of word 1; one past the end of the set counts as not in it.
bool has(const PickupSet& set, size_t p) { return p / 64 < set.size() && (set[p / 64] >> (p % 64) & 1); }

void put(PickupSet& set, size_t p) {
  if (set.size() <= p / 64) set.resize(p / 64 + 1, 0);
  set[p / 64] |= uint64_t{1} << (p % 64);
}

size_t count(const PickupSet& set) {
  size_t n = 0;
  for (uint64_t w : set) n += static_cast<size_t>(std::popcount(w));
  return n;
}

// User and system time of the whole process, so a deadline is measured in CPU seconds, not on the
// wall clock.
double cpu_seconds() {
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(use.ru_utime) + seconds(use.ru_stime);
}

bool out_of_time(const Plan& plan, size_t states) {
  // The clock is read only at state counts that are multiples of 4096, which keeps the system call
  // rare. A deadline of 0 means none.
  return plan.deadline != 0 && states % 4096 == 0 && cpu_seconds() > plan.deadline;
}

namespace {

constexpr int64_t margin = 2048;
constexpr int64_t exact_float = 1 << 23;  // float sums of positions below this are exact

// The objects as they stand after `depth` frames, with the pickups in `taken`
// gone (and, with ignore_death, everything that kills in the coming frame).
void set_objects(const Level& lv, int64_t depth, const uint64_t* taken, bool ignore_death,
                 const std::vector<Kind>& kinds) {
  // The restore comes first because it puts the images back, and would undo the pickups hidden
  // below.
  lv.timeline.restore(depth);
  for (size_t p = 0; p < lv.pickups.size(); ++p)
    if (taken[p / 64] >> (p % 64) & 1) set_object_image(lv.pickups[p], gone_image());
  if (ignore_death)
    for (size_t i = 0; i < kinds.size(); ++i)
      if (kinds[i] == deadly) set_object_image(static_cast<int>(i), gone_image());
}

// Taken by the frame just run: gone now, and a pickup then (neither gone by
// its animation nor taken out of the frame for being deadly).
bool taken_now(const Level& lv, size_t p, int64_t frame) {
  // This relies on the order of Kind, in which the pickups start at gem.
  return object(lv.pickups[p]).image == gone_image() && lv.timeline.kind(frame, lv.pickups[p]) >= gem;
}

}  // namespace

// Returns whether the search may go on from the figure. merge_lost has to run before
// park_clear_box, since it reads the box that parking overwrites. Only the first figure to leave
// the area sets the reason.
bool settle(Figure& f, const Level& lv, Search& s, int64_t depth, bool& lost) {
  canonical(f);
  lost = merge_lost(f, lv.bounds);
  park_clear_box(f, lv.reaches);
  if (lost || inside(f, lv.bounds)) return true;
  if (s.exhaustive) {
    s.exhaustive = false;
    s.reason = "the figure left the searched area, at " + std::to_string(f.x) + "," + std::to_string(f.y) +
               " in frame " + std::to_string(depth + 1);
  }
  return false;
}

size_t Graph::bytes() const {
  size_t b = (successor_start.capacity() + successors.capacity()) * 4 +
             (takes.capacity() + killers.capacity()) * sizeof(Mark) + flags.capacity();
  b += distances.capacity() * 2;
  return b;
}

// A binary search, so the marks must be sorted by figure; a figure without marks gives an empty
// range. The pointers hold only while the vector is unchanged.
std::pair<const Graph::Mark*, const Graph::Mark*> Graph::marks_of(const std::vector<Mark>& marks, uint32_t fig) const {
  const auto [first, last] = std::equal_range(marks.begin(), marks.end(), Mark{fig, 0},
                                              [](const Mark& a, const Mark& b) { return a.figure < b.figure; });
  return {marks.data() + (first - marks.begin()), marks.data() + (last - marks.begin())};
}

Bounds make_bounds(const Figure& start, const Timeline& timeline) {
  Bounds b;
  int64_t left = std::min(start.x, start_x()), right = std::max(start.x, start_x());
  int64_t top = std::min(start.y, start_y()), bottom = std::max(start.y, start_y());
  auto take = [&](int64_t x0, int64_t y0, int64_t w, int64_t h) {
    // Both ends go into the minimum and the maximum, so a negative width or height is covered too.
    left = std::min({left, x0, x0 + w});
    right = std::max({right, x0, x0 + w});
    top = std::min({top, y0, y0 + h});
    bottom = std::max({bottom, y0, y0 + h});
  };
  for (int i = 0; i < level::blocks_in_use(); ++i) {
    const level::Block& k = level::blocks[static_cast<size_t>(i)];
    if (k.kind == level::solid_kind || i == 0) take(k.x, k.y, k.w, k.h);
  }
  // An object counts as a square of its longer side, as in make_level's reaches: one of 16 by 32
  // covers 32 by 32.
  for (const level::LevelObject& o : timeline.loaded) take(o.x, o.y, std::max(o.w, o.h), std::max(o.w, o.h));
  // Taken before the margin is added: merge_lost needs the lowest edge of the level itself.
  b.lowest = bottom;
  b.left = left - margin;
  b.right = right + margin;
  b.top = top - margin;
  b.bottom = bottom + margin;
  b.lost_merging = bottom < exact_float && bottom > -exact_float;
  b.lost_y = static_cast<int32_t>(bottom + 64);
  return b;
}

// A figure falling freely below everything in the level has nothing left to meet, so all such
// figures become one at a fixed place that keeps only its fall speed. Without this each frame of a
// fall would add new states.
bool merge_lost(Figure& f, const Bounds& b) {
  if (!b.lost_merging || !falling_free(f)) return false;
  if (f.boxtop < b.lowest || int64_t{f.y} + box_inset() < b.lowest || f.y >= exact_float) return false;
  const float yv = f.yv;
  f = Figure{};
  f.x = 0;
  f.y = b.lost_y;
  f.boxleft = box_inset();
  f.boxtop = b.lost_y + box_inset();
  f.boxright = f.boxleft + walking_box_width();
  f.boxbottom = f.boxtop + box_height();
  f.yv = yv;
  f.walking = 0;
  f.airborne = f.jumplock = -1;
  f.stick = 0;
  canonical(f);
  return true;
}

// A box that meets no object's reach is replaced by INT_MIN on all sides, so figures that differ
// only in such a box become equal. Touching edges count as meeting, and the position is left
// alone.
void park_clear_box(Figure& f, const std::vector<Reach>& reaches) {
  for (const Reach& r : reaches)
    if (f.boxleft <= r.right && f.boxright >= r.left && f.boxtop <= r.bottom && f.boxbottom >= r.top) return;
  f.boxleft = f.boxtop = f.boxright = f.boxbottom = INT_MIN;
}

Level make_level(const MoveRules& rules) {
  Level lv;
  // The start is the game's figure as it stands now, so the level must be loaded and the figure
  // placed before the call.
  lv.start = figure();
  canonical(lv.start);
  lv.timeline = make_timeline();
  lv.bounds = make_bounds(lv.start, lv.timeline);
  lv.rules = rules;
  lv.jump_moves = move_classes(lv.rules, true);
  lv.air_moves = move_classes(lv.rules, false);
  for (const level::LevelObject& o : lv.timeline.loaded) {
    const int64_t side = std::max(o.w, o.h);
    lv.reaches.push_back({o.x, o.y, int64_t{o.x} + side, int64_t{o.y} + side});
  }
  park_clear_box(lv.start, lv.reaches);
  // Everything that can ever be taken, in table order.
  const int64_t rows = lv.timeline.rows();
  for (int i = 0; i < static_cast<int>(lv.timeline.loaded.size()); ++i) {
    bool pickup = false, kills = false;
    for (int64_t t = 0; t < rows; ++t) {
      pickup |= lv.timeline.kind(t, i) >= gem;
      kills |= lv.timeline.kind(t, i) == deadly;
    }
    if (!pickup) continue;
    // From here on a pickup's number is its place in this list, not in the object table;
    // sometimes_deadly runs parallel to it.
    lv.pickups.push_back(i);
    lv.sometimes_deadly.push_back(kills);
  }
  return lv;
}

std::vector<Input> Search::path_to(uint32_t node) const {
  std::vector<Input> path;
  // Node 0 is the start and has no input of its own, so its path is empty.
  while (node != 0) {
    path.push_back(nodes[node].by);
    node = nodes[node].parent;
  }
  std::reverse(path.begin(), path.end());
  return path;
}

void run_search(const Level& lv, const Plan& plan, Search& s, const Figure& from, int64_t depth0) {
  const size_t pickups = lv.pickups.size();
  // At least one word, so that a level without pickups still has a set to store; 65 pickups need
  // two.
  const size_t words = std::max<size_t>((pickups + 63) / 64, 1);
  s.first_frame.assign(pickups, 0);
  s.nodes.clear();
  FigureTable figures;
  Interned sets(words);
  std::vector<uint32_t> head;  // per figure: its latest node, + 1

  PickupSet gone = plan.gone, goal = plan.goal;
  gone.resize(words, 0);
  goal.resize(words, 0);
  // An empty goal would be met by any set, so it is kept from ending the search.
  const bool has_goal = count(goal) != 0;
  std::vector<Kind> kinds(lv.timeline.loaded.size());
  const std::vector<int> jump_as = stepped_as(lv.jump_moves, lv.rules), air_as = stepped_as(lv.air_moves, lv.rules);
  const size_t most_moves = lv.jump_moves.size() + lv.air_moves.size();
  std::vector<Figure> after(most_moves);  // per move, the figure the frame leaves
  std::vector<FigureTable::Key> keys(most_moves);
  std::vector<char> keep(most_moves);

  // Refuses a pair when a node with the same figure and phase already holds all its pickups, as
  // that node was reached no later and has no less. With {0, 2} stored, {0} is dropped and {1} is
  // kept.
  auto add = [&](const FigureTable::Key& k, const uint64_t* set, uint32_t parent, Input by) -> bool {
    const auto [fig, fresh] = figures.insert(k);
    if (fresh) append(head, 0u);
    for (uint32_t n = head[fig]; n != 0; n = s.nodes[n - 1].next)
      if (superset(sets.at(s.nodes[n - 1].set), set, words)) return false;
    const uint32_t id = sets.insert(set).first;
    // The list links are node numbers plus one, so that 0 can end a list; the new node goes in
    // front.
    append(s.nodes, Search::Node{fig, id, parent, head[fig], by, 0});
    head[fig] = static_cast<uint32_t>(s.nodes.size());
    return true;
  };
  auto bytes = [&] {
    return s.nodes.capacity() * sizeof(Search::Node) + head.capacity() * 4 + figures.bytes() + sets.bytes();
  };
  auto states = [&] { return s.nodes.size(); };

  add(figures.key(from, lv.timeline.phase(depth0)), gone.data(), 0, 0);
  std::vector<uint32_t> layer{0}, next;
  PickupSet taken(words), here_set(words);

  for (int64_t depth = depth0; !layer.empty(); ++depth) {
    s.searched = depth - depth0;
    if (depth - depth0 >= plan.max_frames) {
      s.exhaustive = false;
      s.reason = "the search stopped after " + std::to_string(plan.max_frames) + " frames";
      break;
    }
    // The step from depth runs frame depth + 1, so phase and kinds are those of that frame. The
    // phase is part of the key, because the same figure meets other objects at another point of
    // their cycle.
    const uint32_t phase = lv.timeline.phase(depth + 1);
    for (size_t i = 0; i < kinds.size(); ++i) kinds[i] = lv.timeline.kind(depth + 1, static_cast<int>(i));
    next.clear();
    for (uint32_t node : layer) {
      // Copied out, because add may grow the table of sets and move its records.
      std::memcpy(here_set.data(), sets.at(s.nodes[node].set), words * 8);
      taken = here_set;
      const FigureKey key = figures.at(s.nodes[node].figure);
      set_objects(lv, depth, here_set.data(), plan.ignore_death, kinds);
      set_figure(key.figure);
      // Death is judged once, with nothing held, and drops the node for all moves; the later steps
      // do not ask again.
      if (!step_frame(0)) continue;  // every class list starts with holding nothing
      // Whether the frame lets the figure jump is settled before it reads the input.
      const bool locked = jumplocked(figure());
      const std::vector<Input>& moves = locked ? lv.air_moves : lv.jump_moves;
      const std::vector<int>& as = locked ? air_as : jump_as;
      after[0] = figure();  // holding nothing, before anything else is stepped from here
      bool reached = false;
      for (size_t p = 0; p < pickups; ++p) {
        if (has(here_set, p) || !taken_now(lv, p, depth + 1)) continue;
        if (s.first_frame[p] == 0) s.first_frame[p] = depth + 1;
        if (plan.any_of_goal && has(goal, p)) reached = true;
        // Without track the set stays as it began, and the search runs over figures alone.
        if (plan.track) put(taken, p);
      }
      if (has_goal && !plan.any_of_goal && superset(taken.data(), goal.data(), words)) reached = true;
      if (reached) {
        s.found = true;
        // This is the node the frame starts from, so path_to gives the inputs before found_frame
        // but none for that frame itself.
        s.found_node = node;
        s.found_frame = depth + 1;
        break;
      }
      for (size_t m = 0; m < moves.size(); ++m) {
        // stepped_as points only to earlier moves, so the figure copied here is ready.
        if (as[m] >= 0) {
          after[m] = after[static_cast<size_t>(as[m])];
          finish_as(after[m], moves[m], moves[static_cast<size_t>(as[m])]);
        } else if (m > 0) {
          // The step before took pickups and moved the figure, so both are put back first.
          set_objects(lv, depth, here_set.data(), plan.ignore_death, kinds);
          set_figure(key.figure);
          step_frame(moves[m]);
          after[m] = figure();
        }
        // settle works on a copy, since later moves may still be derived from the figure as the
        // frame left it.
        Figure f = after[m];
        bool lost = false;
        keep[m] = settle(f, lv, s, depth, lost);
        if (!keep[m]) continue;
        keys[m] = figures.key(f, phase);
        // A move that leaves the same figure as an earlier one adds nothing.
        for (size_t e = 0; e < m && keep[m]; ++e)
          keep[m] = !(keep[e] && keys[e].hash == keys[m].hash &&
                      std::equal(keys[e].raw, keys[e].raw + packed::words, keys[m].raw));
        if (keep[m]) figures.prefetch(keys[m], false);
      }
      // The lookups of the figures, their cache lines fetched together first.
      for (size_t m = 0; m < moves.size(); ++m)
        if (keep[m]) figures.prefetch(keys[m], true);
      for (size_t m = 0; m < moves.size(); ++m) {
        if (!keep[m]) continue;
        if (add(keys[m], taken.data(), node, moves[m])) append(next, static_cast<uint32_t>(s.nodes.size() - 1));
      }
      // Checked after each node, so a limit can be passed by one node's moves; 0 means no limit.
      if ((plan.max_states != 0 && states() > plan.max_states) || (plan.max_bytes != 0 && bytes() > plan.max_bytes) ||
          out_of_time(plan, states())) {
        s.exhaustive = false;
        s.reason = "the search stopped at " + std::to_string(states()) + " states (" +
                   std::to_string(bytes() >> 20) + " MiB" + (plan.deadline != 0 && cpu_seconds() > plan.deadline ? ", out of time)" : ")");
        next.clear();
        break;
      }
    }
    s.peak_bytes = std::max(s.peak_bytes, bytes() + (layer.capacity() + next.capacity()) * 4);
    // Once exhaustive is lost, an empty next layer proves nothing. Leaving before the swap keeps
    // layer filled, so searched stays at the frames really covered.
    if (s.found || (!s.exhaustive && next.empty())) break;
    layer.swap(next);
  }
  // The layers ran out with nothing cut off, so the result holds for routes of any length.
  if (layer.empty() && !s.found) s.searched = INT64_MAX;
  s.states = states();
}

}  // namespace nightrun::solver
