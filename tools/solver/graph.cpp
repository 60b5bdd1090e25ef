// The graph of figures: every figure a run can reach, breadth first, each
// stepped once with every move class, and its contacts with the objects.
#include <algorithm>
#include <iterator>

#include "solver/figures.h"
#include "solver/search.h"

namespace nightrun::solver {

namespace {

// Every object gone but those `keep` gives a picture, each as it shows that
// picture this frame (its tick at 0, so the object pass does not turn it to
// the next one).
template <class Keep>
void set_scene(const Level& lv, Keep keep) {
  for (int i = 0; i < static_cast<int>(lv.timeline.loaded.size()); ++i) set_object(i, keep(i), 0);
}

}  // namespace

Deadliness deadliness(const Level& lv) {
  const size_t count = lv.timeline.loaded.size();
  Deadliness d;
  d.always.assign(count, 1);
  d.sometimes.assign(count, 0);
  // Every frame a run can be in: kind(t) for t >= 1 takes each row from the
  // first frame on.
  const int64_t rows = lv.timeline.rows();
  for (size_t i = 0; i < count; ++i) {
    bool all = true, any = false;
    for (int64_t t = 1; t <= rows; ++t) {
      const bool deadly_then = lv.timeline.kind(t, static_cast<int>(i)) == deadly;
      all &= deadly_then;
      any |= deadly_then;
    }
    d.always[i] = all;
    d.sometimes[i] = any && !all;
  }
  return d;
}

Contacts contacts(const Level& lv, const Deadliness& deadly, const Figure& f) {
  Contacts c;
  // The pickups all as gems (the object pass takes every kind on the same
  // touch) and what is always deadly: what kills whatever the frame, and
  // what the box touches.
  set_scene(lv, [&](int i) {
    if (deadly.always[static_cast<size_t>(i)]) return deadly_image();
    return gone_image();
  });
  for (int p : lv.pickups) set_object(p, gem_image(), 0);
  set_figure(f);
  if (!step_frame(0)) {
    c.dead = true;
    return c;
  }
  c.after = figure();
  for (size_t p = 0; p < lv.pickups.size(); ++p)
    if (object(lv.pickups[p]).image == gone_image()) c.touched.push_back(static_cast<uint32_t>(p));
  // Each object that is deadly only in some frames, alone.
  for (size_t i = 0; i < deadly.sometimes.size(); ++i) {
    if (!deadly.sometimes[i]) continue;
    set_scene(lv, [&](int k) { return static_cast<size_t>(k) == i ? deadly_image() : gone_image(); });
    set_figure(f);
    if (!step_frame(0)) c.killers.push_back(static_cast<uint32_t>(i));
  }
  return c;
}

void build_graph(const Level& lv, const Plan& plan, Graph& g, Search& s) {
  const size_t pickups = lv.pickups.size();
  s.first_frame.assign(pickups, 0);
  s.nodes.clear();
  const Deadliness deadly = deadliness(lv);
  FigureTable figures;
  std::vector<uint32_t> edges;
  std::vector<Input> edge_moves;
  const std::vector<int> jump_as = stepped_as(lv.jump_moves, lv.rules), air_as = stepped_as(lv.air_moves, lv.rules);
  const size_t most_moves = lv.jump_moves.size() + lv.air_moves.size();
  std::vector<Figure> after(most_moves);  // per move, the figure the frame leaves
  std::vector<FigureTable::Key> keys(most_moves);
  std::vector<char> keep(most_moves), lost(most_moves);
  uint8_t first_with[128];  // per slot: a move's index plus one, or 0
  static_assert(std::size(first_with) >= 2 * 64, "room for every move at half load");

  auto bytes = [&] { return figures.bytes() + g.bytes(); };
  // With what the next figure's growth of the tables will take: the search
  // stops before it holds more than its limit.
  auto needs = [&] {
    const size_t growth =
        g.successors.capacity() - g.successors.size() < most_moves ? g.successors.capacity() / 2 * 4 : 0;
    return bytes() + figures.growth_bytes(most_moves) + growth;
  };
  figures.insert(lv.start, 0);
  std::vector<uint32_t> layer{0}, next;

  for (int64_t depth = 0; !layer.empty(); ++depth) {
    s.searched = depth;
    if (depth >= plan.max_frames) {
      s.exhaustive = false;
      s.reason = "the search stopped after " + std::to_string(plan.max_frames) + " frames";
      break;
    }
    next.clear();
    auto stopped = [&] {
      if ((plan.max_states != 0 && figures.size() > plan.max_states) ||
          (plan.max_bytes != 0 && needs() > plan.max_bytes) || out_of_time(plan, figures.size()) ||
          figures.size() + most_moves >= Graph::max_figures) {
        s.exhaustive = false;
        s.reason = "the search stopped at " + std::to_string(figures.size()) + " states (" +
                   std::to_string(bytes() >> 20) + " MiB" +
                   (plan.deadline != 0 && cpu_seconds() > plan.deadline ? ", out of time)" : ")");
        next.clear();
        return true;
      }
      return false;
    };
    for (uint32_t node : layer) {
      while (g.flags.size() <= node) {
        append(g.successor_start, static_cast<uint32_t>(g.successors.size()));
        append(g.flags, uint8_t{0});
      }
      const Figure here = figures.at(node).figure;
      const Contacts c = contacts(lv, deadly, here);
      if (c.dead) {
        g.flags[node] |= Graph::dead;
        continue;
      }
      for (uint32_t p : c.touched) {
        append(g.takes, Graph::Mark{node, p});
        g.flags[node] |= Graph::taking;
        if (s.first_frame[p] == 0) s.first_frame[p] = depth + 1;
      }
      for (uint32_t i : c.killers) {
        append(g.killers, Graph::Mark{node, i});
        g.flags[node] |= Graph::killing;
      }
      // A figure with a poll that no move reads has the edges of the same
      // figure with none, which came before it (its move is stepped first).
      if (here.stick != 0 && poll_unread(c.after)) {
        Figure bare = here;
        bare.stick = 0;
        const int64_t same = figures.lookup(figures.key(bare, 0));
        if (same >= 0 && same < node) {
          const auto b = static_cast<uint32_t>(same);
          for (uint32_t e = g.successor_start[b]; e < g.successor_start[b + 1]; ++e) {
            const uint32_t edge = g.successors[e];  // (the table may move as it grows)
            append(g.successors, edge);
          }
          if (stopped()) break;
          continue;
        }
      }
      // Whether the frame lets the figure jump is settled before it reads
      // the input; no object moves the figure, so the moves are stepped with
      // every object gone (which the object pass leaves as it is).
      const bool locked = jumplocked(c.after);
      const std::vector<Input>& moves = locked ? lv.air_moves : lv.jump_moves;
      const std::vector<int>& as = locked ? air_as : jump_as;
      set_scene(lv, [](int) { return gone_image(); });
      after[0] = c.after;  // every class list starts with holding nothing
      // The moves' figures so far, by hash: a move that leaves the same
      // figure as an earlier one adds nothing.
      std::fill(std::begin(first_with), std::end(first_with), uint8_t{0});
      auto fresh_figure = [&](size_t m) {
        for (size_t i = keys[m].hash & (std::size(first_with) - 1); first_with[i] != 0;
             i = (i + 1) & (std::size(first_with) - 1)) {
          const FigureTable::Key& e = keys[first_with[i] - 1u];
          if (e.hash == keys[m].hash && std::equal(e.raw, e.raw + packed::words, keys[m].raw)) return false;
        }
        return true;
      };
      auto note = [&](size_t m) {
        size_t i = keys[m].hash & (std::size(first_with) - 1);
        while (first_with[i] != 0) i = (i + 1) & (std::size(first_with) - 1);
        first_with[i] = static_cast<uint8_t>(m + 1);
      };
      for (size_t m = 0; m < moves.size(); ++m) {
        if (as[m] >= 0 && poll_only(moves[m], moves[static_cast<size_t>(as[m])])) {
          // The figure of the move stepped instead, with this move's poll:
          // a lost one drops its poll (so it is that figure again), and no
          // other part of its normal form reads the poll.
          const auto b = static_cast<size_t>(as[m]);
          if (!keep[b] || lost[b]) {
            keep[m] = false;
            lost[m] = lost[b];
            continue;
          }
          if (FigureTable::with_poll(keys[b], moves[m], keys[m])) {
            lost[m] = false;
            keep[m] = fresh_figure(m);
            if (keep[m]) note(m), figures.prefetch(keys[m], false);
            continue;
          }
          after[m] = after[b];
          finish_as(after[m], moves[m], moves[b]);
        } else if (as[m] >= 0) {
          const auto b = static_cast<size_t>(as[m]);
          after[m] = after[b];
          finish_as(after[m], moves[m], moves[b]);
        } else if (m > 0) {
          set_figure(here);
          step_frame(moves[m]);
          after[m] = figure();
        }
        Figure f = after[m];
        bool is_lost = false;
        keep[m] = settle(f, lv, s, depth, is_lost);
        lost[m] = is_lost;
        if (!keep[m]) continue;
        keys[m] = figures.key(f, 0);
        keep[m] = fresh_figure(m);
        if (keep[m]) note(m), figures.prefetch(keys[m], false);
      }
      // The lookups of the figures, their cache lines fetched together first.
      for (size_t m = 0; m < moves.size(); ++m)
        if (keep[m]) figures.prefetch(keys[m], true);
      for (size_t m = 0; m < moves.size(); ++m) {
        if (!keep[m]) continue;
        const auto [fig, fresh] = figures.insert(keys[m]);
        if (fresh) append(next, fig);
        const auto at = std::find(lv.jump_moves.begin(), lv.jump_moves.end(), moves[m]);
        append(g.successors, Graph::edge(fig, static_cast<size_t>(at - lv.jump_moves.begin())));
      }
      if (stopped()) break;
    }
    s.peak_bytes = std::max(s.peak_bytes, bytes() + (layer.capacity() + next.capacity()) * 4);
    if (!s.exhaustive && next.empty()) break;
    layer.swap(next);
  }
  if (layer.empty()) s.searched = INT64_MAX;
  s.states = figures.size();
  while (g.flags.size() <= figures.size()) {  // closes the last figure's lists
    append(g.successor_start, static_cast<uint32_t>(g.successors.size()));
    append(g.flags, uint8_t{0});
  }
  g.flags.pop_back();
  g.complete = s.exhaustive && s.searched == INT64_MAX;
  g.reason = s.reason;
}

}  // namespace nightrun::solver
