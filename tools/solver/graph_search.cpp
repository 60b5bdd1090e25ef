// The searches over the graph that run_search records: the shortest script,
// best first, and what can be had at all, breadth first.
#include <algorithm>
#include <cstring>

#include "solver/search.h"

namespace nightrun::solver {

size_t distance_bytes(const Graph& g, size_t pickups) {
  // The edges reversed and their starts, a queue, one pickup's distances,
  // and the distances.
  return g.successors.size() * 4 + (g.nodes() + 1) * 10 + std::min(pickups, max_measured) * g.nodes() * 2;
}

void measure_distances(Graph& g, size_t pickups) {
  const size_t n = g.nodes();
  // The edges reversed, row by row: the figures with an edge to v are
  // from[start[v]] up to from[start[v + 1]]. The counts summed give each
  // row's end, and each edge put in counts its row's end down to its start.
  std::vector<uint32_t> start(n + 1, 0), from(g.successors.size());
  for (uint32_t v : g.successors) ++start[Graph::target(v)];
  for (size_t i = 1; i <= n; ++i) start[i] += start[i - 1];
  for (size_t u = 0; u < n; ++u)
    for (uint32_t e = g.successor_start[u]; e < g.successor_start[u + 1]; ++e)
      from[--start[Graph::target(g.successors[e])]] = static_cast<uint32_t>(u);
  g.measured = std::min(pickups, max_measured);
  g.distances.assign(n * g.measured, Graph::far);
  const size_t stride = g.measured;
  std::vector<uint32_t> queue;
  queue.reserve(n);
  std::vector<uint16_t> d(n);
  // Plain pointers: a write through one cannot then be any vector's own
  // fields, which would be read again after it.
  uint16_t* const dist = d.data();
  const uint32_t* const starts = start.data();
  const uint32_t* const rows = from.data();
  for (size_t p = 0; p < g.measured; ++p) {
    // Measured in one pickup's own array, dense in the cache, then put in place.
    std::fill(d.begin(), d.end(), Graph::far);
    queue.clear();
    for (const Graph::Mark& m : g.takes)
      if (m.index == p && d[m.figure] != 0) d[m.figure] = 0, queue.push_back(m.figure);
    // The figures are read in no order: their rows and distances a few
    // steps ahead are brought into the cache first.
    for (size_t q = 0; q < queue.size(); ++q) {
      if (q + 8 < queue.size()) __builtin_prefetch(starts + queue[q + 8]);
      if (q + 4 < queue.size()) __builtin_prefetch(rows + starts[queue[q + 4]]);
      const uint32_t v = queue[q];
      const uint32_t dv = dist[v];
      if (dv + 1 >= Graph::far) continue;
      const uint32_t first = starts[v], end = starts[v + 1];
      for (uint32_t e = first; e < end && e < first + 4; ++e) __builtin_prefetch(dist + rows[e]);
      for (uint32_t e = first; e < end; ++e) {
        if (e + 4 < end) __builtin_prefetch(dist + rows[e + 4]);
        const uint32_t u = rows[e];
        if (dist[u] == Graph::far) dist[u] = static_cast<uint16_t>(dv + 1), queue.push_back(u);
      }
    }
    for (size_t u = 0; u < n; ++u) g.distances[u * stride + p] = d[u];
  }
}

namespace {

// A bound on the frames still needed that knows the pickups are taken one
// after another. `between[p][q]` is the fewest frames from any figure whose
// frame takes p until a frame takes q; a run from figure u that takes the
// pickups of S in the order p1, p2, ... needs at least d_p1(u) +
// between[p1][p2] + ... frames, so the least such sum over every order
// (`tail[S][p]`: the least over the orders of S that begin with p) never
// overestimates. It never drops by more than a frame a move either: from u,
// d_p(u) drops by at most one, and a frame that takes t leaves
// between[t][p1] <= d_p1(u). Kept for the first `ordered` pickups.
struct OrderBound {
  static constexpr size_t max_ordered = 14;
  size_t ordered = 0;
  std::vector<uint16_t> tail;  // [set * ordered + p]

  OrderBound(const Graph& g, size_t pickups) : ordered(std::min({pickups, g.measured, max_ordered})) {
    if (ordered < 2) {
      ordered = 0;
      return;
    }
    const size_t k = ordered;
    std::vector<uint16_t> between(k * k, Graph::far);
    for (const Graph::Mark& m : g.takes) {
      if (m.index >= k) continue;
      for (size_t q = 0; q < k; ++q)
        between[m.index * k + q] = std::min(between[m.index * k + q], g.distance(q, m.figure));
    }
    tail.assign((size_t{1} << k) * k, Graph::far);
    for (size_t set = 1; set < (size_t{1} << k); ++set)
      for (size_t p = 0; p < k; ++p) {
        if (!(set >> p & 1)) continue;
        const size_t rest = set & ~(size_t{1} << p);
        if (rest == 0) {
          tail[set * k + p] = 0;
          continue;
        }
        uint32_t best = Graph::far;
        for (size_t q = 0; q < k; ++q)
          if (rest >> q & 1) best = std::min<uint32_t>(best, uint32_t{between[p * k + q]} + tail[rest * k + q]);
        tail[set * k + p] = static_cast<uint16_t>(std::min<uint32_t>(best, Graph::far));
      }
  }

  // The least frames from figure `fig` until every one of the first
  // `ordered` pickups not in `set` is taken.
  [[nodiscard]] int64_t needs(const Graph& g, uint32_t fig, const uint64_t* set) const {
    if (ordered == 0) return 0;
    const size_t left = ~set[0] & ((size_t{1} << ordered) - 1);
    if (left == 0) return 0;
    int64_t best = Graph::far;
    for (size_t p = 0; p < ordered; ++p)
      if (left >> p & 1) best = std::min<int64_t>(best, int64_t{g.distance(p, fig)} + tail[left * ordered + p]);
    return best;
  }
  [[nodiscard]] size_t bytes() const { return tail.capacity() * 2; }
};

// The graph searched with the set taken: run_shortest best first, run_reach
// breadth first.
struct GraphSearch {
  const Level& lv;
  const Plan& plan;
  const Graph& g;
  Search& s;
  size_t words;
  Interned sets;
  std::vector<uint32_t> head;
  std::vector<int32_t> pickup_of;  // per object: its pickup number, or -1
  bool beyond = false;

  GraphSearch(const Level& level, const Plan& p, const Graph& graph, Search& search)
      : lv(level), plan(p), g(graph), s(search), words(std::max<size_t>((level.pickups.size() + 63) / 64, 1)),
        sets(words), head(graph.nodes(), 0), pickup_of(level.timeline.loaded.size(), -1) {
    s.first_frame.assign(lv.pickups.size(), 0);
    s.nodes.clear();
    for (size_t p = 0; p < lv.pickups.size(); ++p) pickup_of[static_cast<size_t>(lv.pickups[p])] = static_cast<int32_t>(p);
  }

  // Dropped when another state of the same figure and phase, as early, has
  // a superset: the same frames follow from both.
  bool dominated(uint32_t fig, const uint64_t* set, int32_t depth, int64_t self) const {
    const uint32_t phase = lv.timeline.phase(depth);
    for (uint32_t n = head[fig]; n != 0; n = s.nodes[n - 1].next)
      if (static_cast<int64_t>(n - 1) != self && s.nodes[n - 1].depth <= depth &&
          lv.timeline.phase(s.nodes[n - 1].depth) == phase && superset(sets.at(s.nodes[n - 1].set), set, words))
        return true;
    return false;
  }
  int64_t add(uint32_t fig, const uint64_t* set, int32_t depth, uint32_t parent, Input by) {
    if (dominated(fig, set, depth, -1)) return -1;
    const uint32_t id = sets.insert(set).first;
    append(s.nodes, Search::Node{fig, id, parent, head[fig], by, depth});
    head[fig] = static_cast<uint32_t>(s.nodes.size());
    return static_cast<int64_t>(s.nodes.size() - 1);
  }
  [[nodiscard]] size_t bytes() const {
    return s.nodes.capacity() * sizeof(Search::Node) + head.capacity() * 4 + sets.bytes();
  }
  bool over_limits() {
    const bool late = out_of_time(plan, s.nodes.size());
    if ((plan.max_states == 0 || s.nodes.size() <= plan.max_states) && (plan.max_bytes == 0 || bytes() <= plan.max_bytes) &&
        !late)
      return false;
    s.exhaustive = false;
    s.reason = "the search stopped at " + std::to_string(s.nodes.size()) + " states (" + std::to_string(bytes() >> 20) +
               (late ? " MiB, out of time)" : " MiB)");
    return true;
  }
  // The frame from state `node`: false when it kills; else `taken` holds the
  // set after it.
  bool frame(uint32_t node, PickupSet& taken, bool track_all) {
    const Search::Node& here = s.nodes[node];
    const uint64_t* set = sets.at(here.set);
    const uint8_t flags = g.flags[here.figure];
    const int64_t when = s.nodes[node].depth + 1;  // the frame, whose object pass shows the kinds of `when`
    if (flags & Graph::dead) return false;
    if (flags & Graph::killing) {
      const auto [first, last] = g.marks_of(g.killers, here.figure);
      for (const Graph::Mark* m = first; m != last; ++m) {
        if (lv.timeline.kind(when, static_cast<int>(m->index)) != deadly) continue;
        const int32_t p = pickup_of[m->index];
        if (p < 0 || !(set[p / 64] >> (p % 64) & 1)) return false;
      }
    }
    std::memcpy(taken.data(), set, words * 8);
    if (!(flags & Graph::taking)) return true;
    const auto [first, last] = g.marks_of(g.takes, here.figure);
    for (const Graph::Mark* m = first; m != last; ++m) {
      const uint32_t p = m->index;
      if (has(taken, p) || lv.timeline.kind(when, lv.pickups[p]) < gem) continue;
      if (s.first_frame[p] == 0 || s.first_frame[p] > when) s.first_frame[p] = when;
      if (track_all || lv.sometimes_deadly[p]) put(taken, p);
    }
    return true;
  }
};

}  // namespace

void run_shortest(const Level& lv, const Plan& plan, const Graph& g, Search& s) {
  GraphSearch gs(lv, plan, g, s);
  const size_t pickups = lv.pickups.size();
  std::vector<std::vector<uint32_t>> open;  // by bound; the latest first
  PickupSet taken(gs.words), none(gs.words, 0);

  const OrderBound order(g, pickups);
  size_t now = 0;  // the bound being searched

  // The most frames any pickup not in `set` still needs from figure `fig`,
  // and those that the first pickups need one after another.
  auto needs = [&](uint32_t fig, const uint64_t* set) -> int64_t {
    int64_t most = 0;
    const uint16_t* d = g.distances.data() + size_t{fig} * g.measured;
    for (size_t p = 0; p < g.measured; ++p)
      if (!(set[p / 64] >> (p % 64) & 1)) most = std::max<int64_t>(most, d[p]);
    return std::max(most, order.needs(g, fig, set));
  };
  auto push = [&](uint32_t fig, const uint64_t* set, int32_t depth, uint32_t parent, Input by) {
    const int64_t h = needs(fig, set);
    if (h >= Graph::far) return;
    // Never below the bound being searched (the bound drops by at most the
    // frame it moves, so this holds anyway).
    const int64_t bound = std::max<int64_t>(depth + h, static_cast<int64_t>(now));
    if (bound >= plan.max_frames) {
      gs.beyond = true;
      return;
    }
    const int64_t id = gs.add(fig, set, depth, parent, by);
    if (id < 0) return;
    if (open.size() <= static_cast<size_t>(bound)) open.resize(static_cast<size_t>(bound) + 1);
    open[static_cast<size_t>(bound)].push_back(static_cast<uint32_t>(id));
  };

  if (g.nodes() > 0) push(0, none.data(), 0, 0, 0);
  for (size_t bound = 0; bound < open.size() && !s.found; ++bound) {
    now = bound;
    s.searched = static_cast<int64_t>(bound);  // no run of this many frames or fewer takes them all
    while (!open[bound].empty()) {
      const uint32_t node = open[bound].back();
      open[bound].pop_back();
      const Search::Node here = s.nodes[node];
      const int32_t depth = here.depth;
      if (gs.dominated(here.figure, gs.sets.at(here.set), depth, node)) continue;
      if (!gs.frame(node, taken, true)) continue;
      if (count(taken) == pickups) {
        s.found = true;
        s.found_node = node;
        s.found_frame = depth + 1;
        break;
      }
      for (uint32_t e = g.successor_start[here.figure]; e < g.successor_start[here.figure + 1]; ++e)
        push(Graph::target(g.successors[e]), taken.data(), depth + 1, node, lv.jump_moves[Graph::move(g.successors[e])]);
      if (gs.over_limits()) break;
    }
    s.peak_bytes = std::max(s.peak_bytes, gs.bytes() + order.bytes());
    if (!s.exhaustive) break;
  }
  if (!s.found && s.exhaustive && gs.beyond) {
    s.exhaustive = false;
    s.reason = "no script found within " + std::to_string(plan.max_frames) + " frames";
  }
  if (!s.found && s.exhaustive) s.searched = INT64_MAX;
  s.states = s.nodes.size();
}

void run_reach(const Level& lv, const Plan& plan, const Graph& g, Search& s) {
  GraphSearch gs(lv, plan, g, s);
  PickupSet taken(gs.words), none(gs.words, 0);
  std::vector<uint32_t> layer, next;
  if (g.nodes() > 0) layer.push_back(static_cast<uint32_t>(gs.add(0, none.data(), 0, 0, 0)));
  for (int32_t depth = 0; !layer.empty() && s.exhaustive; ++depth) {
    if (depth >= plan.max_frames) {
      s.exhaustive = false;
      s.reason = "the search stopped after " + std::to_string(plan.max_frames) + " frames";
      break;
    }
    next.clear();
    for (uint32_t node : layer) {
      if (gs.dominated(s.nodes[node].figure, gs.sets.at(s.nodes[node].set), depth, node)) continue;
      if (!gs.frame(node, taken, false)) continue;
      const uint32_t fig = s.nodes[node].figure;
      for (uint32_t e = g.successor_start[fig]; e < g.successor_start[fig + 1]; ++e) {
        const int64_t id = gs.add(Graph::target(g.successors[e]), taken.data(), depth + 1, node,
                                  lv.jump_moves[Graph::move(g.successors[e])]);
        if (id >= 0) next.push_back(static_cast<uint32_t>(id));
      }
      if (gs.over_limits()) break;
    }
    s.peak_bytes = std::max(s.peak_bytes, gs.bytes());
    layer.swap(next);
  }
  s.states = s.nodes.size();
}

}  // namespace nightrun::solver
