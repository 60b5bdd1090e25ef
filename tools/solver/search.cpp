#include "solver/search.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace nightrun::solver {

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

namespace {

constexpr int64_t margin = 2048;
constexpr int64_t exact_float = 1 << 23;  // float sums of positions below this are exact

struct FigureKey {
  Figure figure;
  uint32_t phase;
  uint32_t pad;
};
static_assert(sizeof(FigureKey) == 48);

bool superset(const uint64_t* a, const uint64_t* b, size_t words) {
  for (size_t i = 0; i < words; ++i)
    if ((b[i] & ~a[i]) != 0) return false;
  return true;
}

bool inside(const Figure& f, const Bounds& b) {
  return f.x >= b.left && f.x <= b.right && f.y >= b.top && f.y <= b.bottom;
}

}  // namespace

Bounds make_bounds(const Figure& start, const Timeline& timeline) {
  Bounds b;
  int64_t left = std::min(start.x, start_x()), right = std::max(start.x, start_x());
  int64_t top = std::min(start.y, start_y()), bottom = std::max(start.y, start_y());
  auto take = [&](int64_t x0, int64_t y0, int64_t w, int64_t h) {
    left = std::min({left, x0, x0 + w});
    right = std::max({right, x0, x0 + w});
    top = std::min({top, y0, y0 + h});
    bottom = std::max({bottom, y0, y0 + h});
  };
  for (int i = 0; i < level::blocks_in_use(); ++i) {
    const level::Block& k = level::blocks[static_cast<size_t>(i)];
    if (k.kind == level::solid_kind || i == 0) take(k.x, k.y, k.w, k.h);
  }
  for (const level::LevelObject& o : timeline.loaded) take(o.x, o.y, std::max(o.w, o.h), std::max(o.w, o.h));
  b.lowest = bottom;
  b.left = left - margin;
  b.right = right + margin;
  b.top = top - margin;
  b.bottom = bottom + margin;
  b.lost_merging = bottom < exact_float && bottom > -exact_float;
  b.lost_y = static_cast<int32_t>(bottom + 64);
  return b;
}

bool merge_lost(Figure& f, const Bounds& b) {
  if (!b.lost_merging) return false;
  if (!f.airborne || !f.jumplock || f.yv < 0) return false;
  if (f.boxtop < b.lowest || int64_t{f.y} + box_inset() < b.lowest || f.y >= exact_float) return false;
  const float yv = f.yv;
  f = Figure{};
  f.y = b.lost_y;
  f.boxleft = box_inset();
  f.boxtop = b.lost_y + box_inset();
  f.boxright = f.boxleft + walking_box_width();
  f.boxbottom = f.boxtop + box_height();
  f.yv = yv;
  f.airborne = f.jumplock = 1;
  return true;
}

std::vector<Input> Search::path_to(uint32_t node) const {
  std::vector<Input> path;
  while (node != 0) {
    path.push_back(nodes[node].by);
    node = nodes[node].parent;
  }
  std::reverse(path.begin(), path.end());
  return path;
}

void run_search(const Level& lv, const Plan& plan, Search& s, const Figure& from, int64_t depth0, Graph* graph) {
  const size_t pickups = lv.pickups.size();
  const size_t words = std::max<size_t>((pickups + 63) / 64, 1);
  s.first_frame.assign(pickups, 0);
  s.first_node.assign(pickups, 0);
  s.nodes.clear();
  auto owned = std::make_unique<Interned>(sizeof(FigureKey) / 8);
  Interned& figures = *owned;
  Interned sets(words);
  std::vector<uint32_t> edges;
  std::vector<uint32_t> head;  // per figure: its latest node, + 1

  PickupSet gone = plan.gone, goal = plan.goal;
  gone.resize(words, 0);
  goal.resize(words, 0);
  const bool has_goal = count(goal) != 0;
  std::vector<Kind> kinds(lv.timeline.loaded.size());

  uint32_t added_figure = 0;
  auto add = [&](const Figure& f, uint32_t phase, const uint64_t* set, uint32_t parent, Input by) -> bool {
    FigureKey key{f, phase, 0};
    uint64_t raw[sizeof(FigureKey) / 8];
    std::memcpy(raw, &key, sizeof key);
    const auto [fig, fresh] = figures.insert(raw);
    added_figure = fig;
    if (fresh) head.push_back(0);
    for (uint32_t n = head[fig]; n != 0; n = s.nodes[n - 1].next)
      if (superset(sets.at(s.nodes[n - 1].set), set, words)) return false;
    const uint32_t id = sets.insert(set).first;
    s.nodes.push_back({fig, id, parent, head[fig], by});
    head[fig] = static_cast<uint32_t>(s.nodes.size());
    return true;
  };
  auto bytes = [&] { return s.nodes.capacity() * sizeof(Search::Node) + head.capacity() * 4 + figures.bytes() + sets.bytes(); };

  add(from, lv.timeline.phase(depth0), gone.data(), 0, 0);
  std::vector<uint32_t> layer{0}, next;
  PickupSet taken(words);

  for (int64_t depth = depth0; !layer.empty(); ++depth) {
    s.searched = depth - depth0;
    if (depth - depth0 >= plan.max_frames) {
      s.exhaustive = false;
      s.reason = "the search stopped after " + std::to_string(plan.max_frames) + " frames";
      break;
    }
    const uint32_t phase = lv.timeline.phase(depth + 1);
    for (size_t i = 0; i < kinds.size(); ++i) kinds[i] = lv.timeline.kind(depth + 1, static_cast<int>(i));
    next.clear();
    for (uint32_t node : layer) {
      const Search::Node here = s.nodes[node];
      std::memcpy(taken.data(), sets.at(here.set), words * 8);
      FigureKey key;
      std::memcpy(&key, figures.at(here.figure), sizeof key);
      // The objects after `depth` frames, the pickups taken gone.
      lv.timeline.restore(depth);
      for (size_t p = 0; p < pickups; ++p)
        if (has(taken, p)) set_object_image(lv.pickups[p], gone_image());
      if (plan.ignore_death)
        for (size_t i = 0; i < kinds.size(); ++i)
          if (kinds[i] == deadly) set_object_image(static_cast<int>(i), gone_image());
      restore_figure(key.figure);
      if (graph) {
        while (graph->successor_start.size() <= node) graph->successor_start.push_back(static_cast<uint32_t>(graph->successors.size()));
        while (graph->take_start.size() <= node) graph->take_start.push_back(static_cast<uint32_t>(graph->takes.size()));
      }
      if (!objects_pass()) continue;
      bool reached = false;
      for (size_t p = 0; p < pickups; ++p) {
        if (has(taken, p) || object(lv.pickups[p]).image != gone_image() ||
            lv.timeline.image(depth + 1, lv.pickups[p]) == gone_image())
          continue;
        if (s.first_frame[p] == 0) s.first_frame[p] = depth + 1, s.first_node[p] = node;
        if (graph) graph->takes.push_back(static_cast<uint32_t>(p));
        if (plan.any_of_goal && has(goal, p)) reached = true;
        if (plan.track && !has(plan.untracked, p)) put(taken, p);
      }
      if (const size_t n = count(taken); n > s.best_count || (n == s.best_count && s.best_frame == 0))
        s.best_count = n, s.best_node = node, s.best_frame = depth + 1;
      if (has_goal && !plan.any_of_goal && superset(taken.data(), goal.data(), words)) reached = true;
      if (reached) {
        s.found = true;
        s.found_node = node;
        s.found_frame = depth + 1;
        break;
      }
      const std::vector<Input>& moves = key.figure.jumplock ? lv.air_moves : lv.jump_moves;
      for (Input m : moves) {
        restore_figure(key.figure);
        player_pass(m);
        Figure f = snapshot_figure();
        canonical(f);
        if (!merge_lost(f, lv.bounds) && !inside(f, lv.bounds)) {
          if (s.cut_frame == 0) s.cut_frame = depth + 1;
          if (s.exhaustive) {
            s.exhaustive = false;
            s.reason = "the figure left the searched area, at " + std::to_string(f.x) + "," + std::to_string(f.y) +
                       " in frame " + std::to_string(depth + 1);
          }
          continue;
        }
        if (add(f, phase, taken.data(), node, m)) next.push_back(static_cast<uint32_t>(s.nodes.size() - 1));
        if (graph) edges.push_back(added_figure);
      }
      if (graph) {
        std::sort(edges.begin(), edges.end());
        edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
        graph->successors.insert(graph->successors.end(), edges.begin(), edges.end());
        edges.clear();
      }
      if ((plan.max_states != 0 && s.nodes.size() > plan.max_states) ||
          (plan.max_bytes != 0 && bytes() > plan.max_bytes)) {
        s.exhaustive = false;
        s.reason = "the search stopped at " + std::to_string(s.nodes.size()) + " states (" +
                   std::to_string(bytes() >> 20) + " MiB)";
        next.clear();
        break;
      }
    }
    s.peak_bytes = std::max(s.peak_bytes, bytes() + (layer.capacity() + next.capacity()) * 4);
    if (s.found || (!s.exhaustive && next.empty())) break;
    layer.swap(next);
  }
  if (layer.empty() && !s.found) s.searched = INT64_MAX;  // ran out of states: every frame searched
  s.states = s.nodes.size();
  if (graph) {
    while (graph->successor_start.size() <= s.nodes.size()) graph->successor_start.push_back(static_cast<uint32_t>(graph->successors.size()));
    while (graph->take_start.size() <= s.nodes.size()) graph->take_start.push_back(static_cast<uint32_t>(graph->takes.size()));
    graph->figures = std::move(owned);
    s.peak_bytes = std::max(s.peak_bytes, bytes() + graph->successors.capacity() * 4 + graph->takes.capacity() * 4);
  }
  release_input();
}

int64_t Graph::node(const Figure& f, uint32_t phase) const {
  FigureKey key{f, phase, 0};
  uint64_t raw[sizeof(FigureKey) / 8];
  std::memcpy(raw, &key, sizeof key);
  return figures->lookup(raw);
}

void measure_distances(Graph& g, size_t pickups, size_t limit) {
  const size_t n = g.successor_start.size() - 1;
  std::vector<uint32_t> start(n + 1, 0), from(g.successors.size());
  for (uint32_t v : g.successors) ++start[v + 1];
  for (size_t i = 0; i < n; ++i) start[i + 1] += start[i];
  std::vector<uint32_t> fill(start.begin(), start.end() - 1);
  for (size_t u = 0; u < n; ++u)
    for (uint32_t e = g.successor_start[u]; e < g.successor_start[u + 1]; ++e) from[fill[g.successors[e]]++] = static_cast<uint32_t>(u);
  g.distance.assign(std::min(pickups, limit), {});
  std::vector<uint32_t> queue;
  for (size_t p = 0; p < g.distance.size(); ++p) {
    std::vector<uint16_t>& d = g.distance[p];
    d.assign(n, Graph::far);
    queue.clear();
    for (size_t u = 0; u < n; ++u)
      for (uint32_t e = g.take_start[u]; e < g.take_start[u + 1]; ++e)
        if (g.takes[e] == p) d[u] = 0, queue.push_back(static_cast<uint32_t>(u));
    for (size_t q = 0; q < queue.size(); ++q) {
      const uint32_t v = queue[q];
      if (d[v] + 1 >= Graph::far) continue;
      for (uint32_t e = start[v]; e < start[v + 1]; ++e)
        if (d[from[e]] == Graph::far) d[from[e]] = static_cast<uint16_t>(d[v] + 1), queue.push_back(from[e]);
    }
  }
}

}  // namespace nightrun::solver

namespace nightrun::solver {

void run_shortest(const Level& lv, const Plan& plan, const Graph& graph, Search& s) {
  const size_t pickups = lv.pickups.size();
  const size_t words = std::max<size_t>((pickups + 63) / 64, 1);
  s.first_frame.assign(pickups, 0);
  s.first_node.assign(pickups, 0);
  s.nodes.clear();
  Interned sets(words);
  std::vector<int32_t> depth_of;              // per node
  std::vector<uint32_t> head(graph.figures->size(), 0);  // per figure: its latest node, + 1
  std::vector<std::vector<uint32_t>> open;   // by bound: nodes, the deepest taken first
  PickupSet taken(words);
  bool beyond = false;  // a state was left out for the frames it needs

  // The most frames any pickup not in `set` still needs from figure `fig`.
  auto needs = [&](uint32_t fig, const uint64_t* set) -> int64_t {
    int64_t most = 0;
    for (size_t p = 0; p < graph.distance.size(); ++p) {
      if (set[p / 64] >> (p % 64) & 1) continue;
      most = std::max<int64_t>(most, graph.distance[p][fig]);
    }
    return most;
  };
  // A state is dropped when another with the same figure, at most as many
  // frames in and a superset of its pickups, is known.
  auto dominated = [&](uint32_t fig, const uint64_t* set, int32_t depth, int64_t self) {
    for (uint32_t n = head[fig]; n != 0; n = s.nodes[n - 1].next)
      if (static_cast<int64_t>(n - 1) != self && depth_of[n - 1] <= depth &&
          superset(sets.at(s.nodes[n - 1].set), set, words))
        return true;
    return false;
  };
  auto bytes = [&] {
    size_t open_bytes = 0;
    for (const auto& b : open) open_bytes += b.capacity() * 4;
    return s.nodes.capacity() * sizeof(Search::Node) + depth_of.capacity() * 4 + head.capacity() * 4 + sets.bytes() +
           open_bytes;
  };
  auto add = [&](uint32_t fig, const uint64_t* set, int32_t depth, uint32_t parent, Input by) {
    const int64_t h = needs(fig, set);
    if (h >= Graph::far) return;
    const int64_t bound = depth + h;
    if (bound >= plan.max_frames) {
      beyond = true;
      return;
    }
    if (dominated(fig, set, depth, -1)) return;
    const uint32_t id = sets.insert(set).first;
    s.nodes.push_back({fig, id, parent, head[fig], by});
    depth_of.push_back(depth);
    head[fig] = static_cast<uint32_t>(s.nodes.size());
    if (open.size() <= static_cast<size_t>(bound)) open.resize(static_cast<size_t>(bound) + 1);
    open[static_cast<size_t>(bound)].push_back(static_cast<uint32_t>(s.nodes.size() - 1));
  };

  const int64_t start = graph.node(lv.start, lv.timeline.phase(0));
  PickupSet none(words, 0);
  if (start >= 0) add(static_cast<uint32_t>(start), none.data(), 0, 0, 0);
  s.searched = 0;
  for (size_t bound = 0; bound < open.size() && !s.found; ++bound) {
    s.searched = static_cast<int64_t>(bound);  // no run of this many frames or fewer takes them all
    while (!open[bound].empty() && !s.found) {
      const uint32_t node = open[bound].back();
      open[bound].pop_back();
      const Search::Node here = s.nodes[node];
      const int32_t depth = depth_of[node];
      if (dominated(here.figure, sets.at(here.set), depth, node)) continue;
      std::memcpy(taken.data(), sets.at(here.set), words * 8);
      FigureKey key;
      std::memcpy(&key, graph.figures->at(here.figure), sizeof key);
      lv.timeline.restore(depth);
      for (size_t p = 0; p < pickups; ++p)
        if (has(taken, p)) set_object_image(lv.pickups[p], gone_image());
      restore_figure(key.figure);
      if (!objects_pass()) continue;
      for (size_t p = 0; p < pickups; ++p) {
        if (has(taken, p) || object(lv.pickups[p]).image != gone_image() ||
            lv.timeline.image(depth + 1, lv.pickups[p]) == gone_image())
          continue;
        if (s.first_frame[p] == 0 || s.first_frame[p] > depth + 1) s.first_frame[p] = depth + 1, s.first_node[p] = node;
        put(taken, p);
      }
      if (const size_t n = count(taken); n > s.best_count)
        s.best_count = n, s.best_node = node, s.best_frame = depth + 1;
      if (count(taken) == pickups) {
        s.found = true;
        s.found_node = node;
        s.found_frame = depth + 1;
        break;
      }
      const uint32_t phase = lv.timeline.phase(depth + 1);
      const std::vector<Input>& moves = key.figure.jumplock ? lv.air_moves : lv.jump_moves;
      for (Input m : moves) {
        restore_figure(key.figure);
        player_pass(m);
        Figure f = snapshot_figure();
        canonical(f);
        merge_lost(f, lv.bounds);
        const int64_t fig = graph.node(f, phase);
        if (fig < 0) continue;  // beyond the bounds: the graph has none of these
        add(static_cast<uint32_t>(fig), taken.data(), depth + 1, node, m);
      }
      if ((plan.max_states != 0 && s.nodes.size() > plan.max_states) ||
          (plan.max_bytes != 0 && bytes() > plan.max_bytes)) {
        s.exhaustive = false;
        s.reason = "the search stopped at " + std::to_string(s.nodes.size()) + " states (" +
                   std::to_string(bytes() >> 20) + " MiB)";
        break;
      }
    }
    s.peak_bytes = std::max(s.peak_bytes, bytes());
    if (!s.exhaustive) break;
  }
  if (!s.found && s.exhaustive && beyond) {
    s.exhaustive = false;
    s.reason = "no script found within " + std::to_string(plan.max_frames) + " frames";
  }
  if (!s.found && s.exhaustive) s.searched = INT64_MAX;
  s.states = s.nodes.size();
  release_input();
}

}  // namespace nightrun::solver
