#include "solver/solver.h"

#include <allegro.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unordered_map>

#include "level/level.h"
#include "level/levelfile.h"
#include "level/levelform.h"
#include "objects/objects.h"
#include "player/player.h"
#include "replay/runner.h"
#include "shell/frame.h"
#include "shell/gamedata.h"
#include "shell/wrap.h"
#include "shell/world.h"

namespace nightrun::solver {

namespace {


// What an object's picture makes of it.
enum Kind : uint8_t { inert, deadly, gem, ammunition, star };

Kind kind_of(int image) {
  if (image == objects::deadly_image) return deadly;
  if (image == objects::gem_image) return gem;
  if (image >= objects::ammo_image_first && image <= objects::ammo_image_last) return ammunition;
  if (image >= objects::star_image_first && image <= objects::star_image_last) return star;
  return inert;
}

// ---------------------------------------------------------------------------
// The figure: every player field that decides what later frames do. frame and
// framestep only choose the picture drawn, and xv is always the walking speed.

enum Flag : uint8_t {
  f_walking = 1,
  f_left = 2,  // xdir -1
  f_airborne = 4,
  f_jumplock = 8,
  f_joy_left = 16,  // the latest poll, read by the next frame's air nudge
  f_joy_right = 32,
};

struct Figure {
  int32_t x, y, boxleft, boxtop, boxright, boxbottom, onblock;
  int16_t yv;
  uint8_t flags;
  uint8_t pad;
};

struct Key {
  Figure figure;
  uint32_t phase;
  uint32_t pad;
  uint64_t mask;  // pickups collected, of those the search tracks
};
static_assert(sizeof(Key) == 48);

bool operator==(const Key& a, const Key& b) { return std::memcmp(&a, &b, sizeof(Key)) == 0; }

uint64_t hash_key(const Key& key) {
  uint64_t words[sizeof(Key) / 8];
  std::memcpy(words, &key, sizeof words);
  uint64_t h = 0x9e3779b97f4a7c15ull;
  for (uint64_t w : words) {
    h ^= w + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    h *= 0xff51afd7ed558ccdull;
  }
  return h ^ (h >> 33);
}

Figure save_figure() {
  const player::Player& p = world.player;
  const auto [x, y, xv, yv, walking, xdir, frame, framestep, airborne, jumplock, onblock, boxleft, boxtop, boxright,
              boxbottom, stick] = p;
  Figure f{};
  f.x = x;
  f.y = y;
  f.boxleft = boxleft;
  f.boxtop = boxtop;
  f.boxright = boxright;
  f.boxbottom = boxbottom;
  f.onblock = onblock;
  f.yv = static_cast<int16_t>(yv);
  f.flags = static_cast<uint8_t>((walking == -1 ? f_walking : 0) | (xdir == -1 ? f_left : 0) |
                                 (airborne == -1 ? f_airborne : 0) | (jumplock == -1 ? f_jumplock : 0) |
                                 ((stick & in_jleft) ? f_joy_left : 0) | ((stick & in_jright) ? f_joy_right : 0));
  return f;
}

void restore_figure(const Figure& f) {
  using player::walk_speed;
  auto& [x, y, xv, yv, walking, xdir, frame, framestep, airborne, jumplock, onblock, boxleft, boxtop, boxright,
         boxbottom, stick] = world.player;
  x = f.x;
  y = f.y;
  boxleft = f.boxleft;
  boxtop = f.boxtop;
  boxright = f.boxright;
  boxbottom = f.boxbottom;
  onblock = f.onblock;
  yv = f.yv;
  xv = walk_speed;
  walking = (f.flags & f_walking) ? -1 : 0;
  xdir = (f.flags & f_left) ? -1 : 1;
  airborne = (f.flags & f_airborne) ? -1 : 0;
  jumplock = (f.flags & f_jumplock) ? -1 : 0;
  frame = shell::player_standing;
  framestep = 1;
  stick = ((f.flags & f_joy_left) ? in_jleft : 0) | ((f.flags & f_joy_right) ? in_jright : 0);
}

// The object pass of one frame; false when it ended in a deadly contact.
bool object_pass_survives() {
  objects::update_objects();
  if (world.caught != -1) return true;
  world.caught = 0;
  return false;
}

// ---------------------------------------------------------------------------
// The moves of one frame.

std::vector<uint32_t> moves(bool joystick) {
  std::vector<uint32_t> list;
  const uint32_t keys[] = {0, in_left, in_right, in_left | in_right};
  if (!joystick) {
    for (uint32_t k : keys)
      for (uint32_t jump : {0u, uint32_t{in_ctrl}}) list.push_back(k | jump);
    // With F1 the arrows change nothing: F1 puts back what they set.
    list.push_back(in_f1);
    list.push_back(in_f1 | in_ctrl);
    return list;
  }
  const uint32_t sticks[] = {0, in_jleft, in_jright, in_jleft | in_jright};
  const uint32_t jumps[] = {0, in_ctrl, in_ctrl | in_jb1};  // the button alone is Ctrl
  for (uint32_t s : sticks) {
    for (uint32_t jump : jumps) {
      for (uint32_t k : keys) list.push_back(s | k | jump);
      list.push_back(s | jump | in_f1);  // the stick's poll outlives F1
    }
  }
  return list;
}

// ---------------------------------------------------------------------------
// The objects over time. Nothing the player does changes an object except
// taking it, so the table after t frames is the same for every run, up to the
// pickups taken. The object pass is run with a box that touches nothing, and
// the tables repeat after `start` frames with period `period`.

struct Timeline {
  std::vector<int> animated;  // object indices
  std::vector<int> slot;      // per object: its place in `animated`, or -1
  std::vector<level::LevelObject> loaded;
  std::vector<int32_t> images, ticks;  // per frame, per animated object
  int64_t start = 0, period = 1;       // of the tables
  bool repeats = true;
  int64_t kind_start = 0, kind_period = 1;  // of the objects' kinds only
  std::vector<Kind> kinds;                  // per frame, per object: kind_count per row

  [[nodiscard]] int64_t row(int64_t t) const {
    const int64_t rows = static_cast<int64_t>(images.size() / std::max<size_t>(animated.size(), 1));
    if (t < rows || !repeats) return std::min(t, rows - 1);
    return start + (t - start) % period;
  }
  [[nodiscard]] int64_t rows() const {
    return animated.empty() ? 1 : static_cast<int64_t>(images.size() / animated.size());
  }
  [[nodiscard]] Kind kind(int64_t t, int object) const {
    return kinds[static_cast<size_t>(row(t)) * loaded.size() + static_cast<size_t>(object)];
  }
  [[nodiscard]] int image(int64_t t, int object) const {
    const int k = slot[static_cast<size_t>(object)];
    if (k < 0) return loaded[static_cast<size_t>(object)].image;
    return images[static_cast<size_t>(row(t)) * animated.size() + static_cast<size_t>(k)];
  }
  // The state key's phase: frames with the same phase have the same kinds
  // from then on.
  [[nodiscard]] uint32_t phase(int64_t t) const {
    if (t < kind_start) return static_cast<uint32_t>(t);
    return static_cast<uint32_t>(kind_start + (t - kind_start) % kind_period);
  }
};

constexpr int64_t max_timeline_values = 16'000'000;
constexpr size_t beam_sets = 64;
constexpr int64_t beam_stall = 200;  // frames: ten jumps  // a beam holds at most 1/beam_sets of one collected set, while others wait

Timeline make_timeline() {
  Timeline tl;
  const int count = objects_in_use();
  tl.loaded.assign(world.objects.begin(), world.objects.begin() + count);
  tl.slot.assign(static_cast<size_t>(count), -1);
  for (int i = 0; i < count; ++i) {
    if (tl.loaded[i].animated != level::flag_true || tl.loaded[i].image == objects::gone) continue;
    tl.slot[static_cast<size_t>(i)] = static_cast<int>(tl.animated.size());
    tl.animated.push_back(i);
  }

  const size_t n = tl.animated.size();
  auto push_row = [&] {
    for (int i : tl.animated) {
      tl.images.push_back(world.objects[i].image);
      tl.ticks.push_back(world.objects[i].tick);
    }
  };
  if (n > 0) {
    const int far = INT32_MIN;  // a box that touches nothing: every test needs an edge above it
    player::Player& p = world.player;
    p.boxleft = p.boxtop = p.boxright = p.boxbottom = far;
    std::unordered_multimap<uint64_t, int64_t> seen;
    auto row_hash = [&](int64_t r) {
      uint64_t h = 1469598103934665603ull;
      for (size_t k = 0; k < n; ++k) {
        h = (h ^ static_cast<uint32_t>(tl.images[r * n + k])) * 1099511628211ull;
        h = (h ^ static_cast<uint32_t>(tl.ticks[r * n + k])) * 1099511628211ull;
      }
      return h;
    };
    auto same_rows = [&](int64_t a, int64_t b) {
      return std::equal(tl.images.begin() + a * n, tl.images.begin() + (a + 1) * n, tl.images.begin() + b * n) &&
             std::equal(tl.ticks.begin() + a * n, tl.ticks.begin() + (a + 1) * n, tl.ticks.begin() + b * n);
    };
    push_row();
    seen.emplace(row_hash(0), 0);
    tl.repeats = false;
    for (int64_t t = 1; static_cast<int64_t>(t * n) < max_timeline_values; ++t) {
      objects::update_objects();
      push_row();
      const uint64_t h = row_hash(t);
      const auto [first, last] = seen.equal_range(h);
      for (auto it = first; it != last; ++it) {
        if (same_rows(it->second, t)) {
          tl.start = it->second;
          tl.period = t - it->second;
          tl.repeats = true;
          break;
        }
      }
      if (tl.repeats) {
        tl.images.resize(static_cast<size_t>(t) * n);  // the repeated row is the start row
        tl.ticks.resize(static_cast<size_t>(t) * n);
        break;
      }
      seen.emplace(h, t);
    }
    std::copy(tl.loaded.begin(), tl.loaded.end(), world.objects.begin());
  }

  const int64_t rows = tl.rows();
  tl.kinds.resize(static_cast<size_t>(rows) * count);
  for (int64_t r = 0; r < rows; ++r) {
    for (int i = 0; i < count; ++i) {
      int image = tl.loaded[i].image;
      for (size_t k = 0; k < n; ++k)
        if (tl.animated[k] == i) image = tl.images[static_cast<size_t>(r) * n + k];
      tl.kinds[static_cast<size_t>(r) * count + i] = kind_of(image);
    }
  }
  // The kinds alone may repeat sooner, and earlier, than the pictures.
  if (!tl.repeats) {
    tl.kind_start = INT64_MAX;
    return tl;
  }
  auto kind_row_equal = [&](int64_t a, int64_t b) {
    return std::equal(tl.kinds.begin() + a * count, tl.kinds.begin() + (a + 1) * count, tl.kinds.begin() + tl.row(b) * count);
  };
  tl.kind_period = tl.period;
  for (int64_t p = 1; p < tl.period; ++p) {
    if (tl.period % p != 0) continue;
    bool ok = true;
    for (int64_t j = 0; j < tl.period && ok; ++j) ok = kind_row_equal(tl.start + j, tl.start + j + p);
    if (ok) {
      tl.kind_period = p;
      break;
    }
  }
  tl.kind_start = tl.start;
  while (tl.kind_start > 0 && kind_row_equal(tl.kind_start - 1, tl.kind_start - 1 + tl.kind_period)) --tl.kind_start;
  return tl;
}

// ---------------------------------------------------------------------------
// Where the figure can matter. Below every solid block and every object, a
// figure in the air that is falling can never be stopped again, nor touch
// anything: only F1 brings it back, and from then on only its speed counts.

struct Bounds {
  Wide bottom = 0;  // no block nor object reaches below this
  Wide left = 0, right = 0, top = 0;
  bool lost_merging = true;
  int32_t lost_y = 0;
};

constexpr Wide margin = 2048;
constexpr Wide exact_float = 1 << 23;  // float sums of positions below this are exact

Bounds make_bounds(const Figure& start) {
  Bounds b;
  Wide left = std::min<Wide>(start.x, player::start_x), right = std::max<Wide>(start.x, player::start_x);
  Wide top = std::min<Wide>(start.y, player::start_y), bottom = std::max<Wide>(start.y, player::start_y);
  auto take = [&](Wide x0, Wide y0, Wide w, Wide h) {
    left = std::min({left, x0, x0 + w});
    right = std::max({right, x0, x0 + w});
    top = std::min({top, y0, y0 + h});
    bottom = std::max({bottom, y0, y0 + h});
  };
  for (int i = 0; i < level::blocks_in_use(); ++i) {
    const level::Block& k = level::blocks[i];
    if (k.kind == level::solid_kind || i == 0) take(k.x, k.y, k.w, k.h);
  }
  for (int i = 0; i < objects_in_use(); ++i) {
    const level::LevelObject& o = world.objects[i];
    take(o.x, o.y, std::max<Wide>(o.w, o.h), std::max<Wide>(o.w, o.h));
  }
  b.bottom = bottom;
  b.left = left - margin;
  b.right = right + margin;
  b.top = top - margin;
  b.lost_merging = bottom < exact_float && bottom > -exact_float;
  b.lost_y = static_cast<int32_t>(bottom + 64);
  b.bottom = bottom;
  return b;
}

// The lost figure's one representative: in the air far below, at the same speed.
bool merge_lost(Figure& f, const Bounds& b) {
  if (!b.lost_merging) return false;
  if (!(f.flags & f_airborne) || !(f.flags & f_jumplock) || f.yv < 0) return false;
  if (Wide{f.boxtop} < b.bottom || Wide{f.y} + player::box_inset < b.bottom || Wide{f.y} >= exact_float) return false;
  const int16_t yv = f.yv;
  f = Figure{};
  f.x = 0;
  f.y = b.lost_y;
  f.boxleft = player::box_inset;
  f.boxtop = b.lost_y + player::box_inset;
  f.boxright = f.boxleft + player::walking_box_width;
  f.boxbottom = f.boxtop + player::box_height;
  f.yv = yv;
  f.flags = f_airborne | f_jumplock;
  return true;
}

bool inside(const Figure& f, const Bounds& b) {
  return Wide{f.x} >= b.left && Wide{f.x} <= b.right && Wide{f.y} >= b.top && Wide{f.y} <= b.bottom + margin;
}

// ---------------------------------------------------------------------------
// One search over frames, breadth first: every state of a frame before any of
// the next, so the first time something is reached is the earliest.

struct Plan {
  uint64_t tracked = 0;  // pickups (bits in `pickups` order) held in the key
  uint64_t goal = 0;     // stop once these are all taken (beam search)
  uint64_t gone = 0;     // taken before the search starts
  bool stop_at_first = false;  // stop once any of `goal` is taken
  bool ignore_death = false;
  size_t beam = 0;  // 0: keep every state (exhaustive)
  size_t max_states = 0;
  int64_t max_frames = 0;
  int64_t stall = 0;  // beam: give up after this many frames without taking more
};

struct First {
  int64_t frame = 0;  // 0: never
  uint32_t node = 0;  // the state the frame that takes it starts from
};

struct Search {
  std::vector<Key> keys;
  std::vector<uint32_t> parent;
  std::vector<uint8_t> move;
  std::vector<uint32_t> slots;  // open addressing: node + 1, 0 empty
  std::vector<First> first;     // per pickup
  bool exhaustive = true;
  std::string reason;
  uint32_t best = 0;       // node with most of the goal, earliest
  int found = -1;          // stop_at_first: the pickup taken
  int64_t best_depth = 0;
  size_t peak_bytes = 0;

  [[nodiscard]] size_t bytes() const {
    return keys.capacity() * sizeof(Key) + parent.capacity() * 4 + move.capacity() + slots.capacity() * 4;
  }

  void grow() {
    std::vector<uint32_t> bigger(slots.empty() ? 1u << 16 : slots.size() * 2, 0);
    const size_t mask = bigger.size() - 1;
    for (uint32_t s : slots) {
      if (s == 0) continue;
      size_t at = hash_key(keys[s - 1]) & mask;
      while (bigger[at] != 0) at = (at + 1) & mask;
      bigger[at] = s;
    }
    slots.swap(bigger);
  }

  // The slot for `key`: holding its node, or empty where it would go.
  size_t find(const Key& key) const {
    const size_t mask = slots.size() - 1;
    size_t at = hash_key(key) & mask;
    while (slots[at] != 0 && !(keys[slots[at] - 1] == key)) at = (at + 1) & mask;
    return at;
  }

  uint32_t add(const Key& key, uint32_t from, uint8_t by, size_t slot) {
    const auto node = static_cast<uint32_t>(keys.size());
    keys.push_back(key);
    parent.push_back(from);
    move.push_back(by);
    slots[slot] = node + 1;
    if (keys.size() * 2 > slots.size()) grow();
    return node;
  }
};

struct Level {
  Timeline timeline;
  Bounds bounds;
  Figure start;
  std::vector<int> pickups;  // object indices of everything that can ever be taken
  std::vector<uint32_t> moves;
};

// Pickup p was taken by the object pass that ended frame t: it is gone, and
// would not be gone by its animation alone.
bool taken_in(const Level& lv, size_t p, int64_t t) {
  return world.objects[lv.pickups[p]].image == objects::gone && lv.timeline.image(t, lv.pickups[p]) != objects::gone;
}

void restore_world(const Level& lv, int64_t t, uint64_t mask, const Plan& plan) {
  const Timeline& tl = lv.timeline;
  const size_t n = tl.animated.size();
  for (size_t i = 0; i < tl.loaded.size(); ++i) world.objects[i].image = tl.loaded[i].image;
  if (n > 0) {
    const size_t r = static_cast<size_t>(tl.row(t));
    for (size_t k = 0; k < n; ++k) {
      world.objects[tl.animated[k]].image = tl.images[r * n + k];
      world.objects[tl.animated[k]].tick = tl.ticks[r * n + k];
    }
  }
  for (size_t p = 0; p < lv.pickups.size(); ++p)
    if (mask >> p & 1) world.objects[lv.pickups[p]].image = objects::gone;
  if (plan.ignore_death) {
    // What would kill in the coming pass is taken out of it: it cannot be a pickup then.
    for (size_t i = 0; i < tl.loaded.size(); ++i)
      if (tl.kind(t + 1, static_cast<int>(i)) == deadly) world.objects[i].image = objects::gone;
  }
}

void run_search(const Level& lv, const Plan& plan, Search& s, const Figure& from, int64_t depth0) {
  s.first.assign(lv.pickups.size(), First{});
  s.grow();
  Key start{};
  start.figure = from;
  start.phase = lv.timeline.phase(depth0);
  s.add(start, 0, 0, s.find(start));
  std::vector<uint32_t> layer{0}, next;
  struct Candidate {
    Key key;
    uint32_t from;
    uint8_t by;
    uint8_t taken;  // of the goal
  };
  std::vector<Candidate> candidates;
  std::unordered_map<uint64_t, size_t> per_mask;
  std::vector<std::vector<uint32_t>> buckets;  // candidates by how many they have taken
  int best_count = -1;

  for (int64_t depth = depth0; !layer.empty(); ++depth) {
    if (depth - depth0 >= plan.max_frames) {
      s.exhaustive = false;
      s.reason = "the search stopped after " + std::to_string(plan.max_frames) + " frames";
      break;
    }
    const uint32_t phase = lv.timeline.phase(depth + 1);
    next.clear();
    candidates.clear();
    for (uint32_t node : layer) {
      const Key here = s.keys[node];
      const int count = std::popcount(here.mask & plan.goal);
      if (count > best_count) best_count = count, s.best = node, s.best_depth = depth;
      if (plan.stall != 0 && depth - s.best_depth > plan.stall) {
        layer.clear();  // the beam has taken nothing new for long: the chain goes on from its best
        next.clear();
        candidates.clear();
        break;
      }
      if (plan.goal != 0 && (here.mask & plan.goal) == plan.goal) {
        layer.clear();
        next.clear();
        candidates.clear();
        break;
      }
      restore_world(lv, depth, here.mask | plan.gone, plan);
      restore_figure(here.figure);
      if (!object_pass_survives()) continue;
      uint64_t mask = here.mask;
      for (size_t p = 0; p < lv.pickups.size(); ++p) {
        if (((here.mask | plan.gone) >> p & 1) || !taken_in(lv, p, depth + 1)) continue;
        if (s.first[p].frame == 0) s.first[p] = First{depth + 1, node};
        mask |= (plan.tracked >> p & 1) << p;
        if (plan.stop_at_first && (plan.goal >> p & 1) && s.found < 0) s.found = static_cast<int>(p);
      }
      if (s.found >= 0) {
        layer.clear();
        next.clear();
        candidates.clear();
        break;
      }
      for (size_t m = 0; m < lv.moves.size(); ++m) {
        restore_figure(here.figure);
        player::update_player(lv.moves[m]);
        Key key{};
        key.figure = save_figure();
        // The next update starts by clearing onblock when jumplock is set,
        // and nothing reads it before: its value then makes no difference.
        if (key.figure.flags & f_jumplock) key.figure.onblock = 0;
        key.phase = phase;
        key.mask = mask;
        if (!merge_lost(key.figure, lv.bounds) && !inside(key.figure, lv.bounds)) {
          if (s.exhaustive) {
            s.exhaustive = false;
            s.reason = "the figure left the searched area, at " + std::to_string(key.figure.x) + "," +
                       std::to_string(key.figure.y) + " in frame " + std::to_string(depth + 1);
          }
          continue;
        }
        if (plan.beam != 0) {
          candidates.push_back({key, node, static_cast<uint8_t>(m), static_cast<uint8_t>(std::popcount(mask & plan.goal))});
          continue;
        }
        const size_t slot = s.find(key);
        if (s.slots[slot] != 0) continue;
        next.push_back(s.add(key, node, static_cast<uint8_t>(m), slot));
      }
      if (plan.max_states != 0 && s.keys.size() > plan.max_states) {
        s.exhaustive = false;
        s.reason = "the search stopped at " + std::to_string(plan.max_states) + " states";
        layer.clear();
        next.clear();
        break;
      }
    }
    if (plan.beam != 0 && !candidates.empty()) {
      // The states that have taken most, the first of equals kept.
      // Most taken first; but no one collected set may fill the beam, so
      // that other orders of taking stay in the race.
      int most = 0;
      for (const Candidate& c : candidates) most = std::max<int>(most, c.taken);
      per_mask.clear();
      const size_t quota = std::max<size_t>(plan.beam / beam_sets, 1);
      buckets.assign(static_cast<size_t>(most) + 1, {});
      for (uint32_t i = 0; i < candidates.size(); ++i) buckets[candidates[i].taken].push_back(i);
      for (bool capped : {true, false}) {
        for (int count = most; count >= 0 && next.size() < plan.beam; --count) {
          for (uint32_t i : buckets[static_cast<size_t>(count)]) {
            const Candidate& c = candidates[i];
            if (next.size() >= plan.beam) break;
            if (capped && per_mask[c.key.mask] >= quota) continue;
            const size_t slot = s.find(c.key);
            if (s.slots[slot] != 0) continue;
            next.push_back(s.add(c.key, c.from, c.by, slot));
            ++per_mask[c.key.mask];
          }
        }
      }
    }
    s.peak_bytes = std::max(s.peak_bytes, s.bytes() + candidates.capacity() * sizeof(Candidate));
    layer.swap(next);
  }
}

// The moves from the start to `node`.
std::vector<uint32_t> path_to(const Search& s, const Level& lv, uint32_t node) {
  std::vector<uint32_t> path;
  while (node != 0) {
    path.push_back(lv.moves[s.move[node]]);
    node = s.parent[node];
  }
  std::reverse(path.begin(), path.end());
  return path;
}

replay::Script to_script(const std::vector<uint32_t>& path) {
  replay::Script script;
  for (uint32_t held : path) {
    if (!script.spans.empty() && script.spans.back().held == held)
      ++script.spans.back().frames;
    else
      script.spans.push_back({1, held});
  }
  return script;
}

// Runs `path` from a fresh world; the frame each pickup is taken in.
std::vector<int64_t> taken_frames(const Level& lv, const std::vector<uint32_t>& path, bool& died, Figure* end = nullptr) {
  std::vector<int64_t> frames(lv.pickups.size(), 0);
  std::copy(lv.timeline.loaded.begin(), lv.timeline.loaded.end(), world.objects.begin());
  restore_figure(lv.start);
  died = false;
  for (size_t t = 0; t < path.size(); ++t) {
    if (!object_pass_survives()) {
      died = true;
      break;
    }
    for (size_t p = 0; p < lv.pickups.size(); ++p)
      if (frames[p] == 0 && taken_in(lv, p, static_cast<int64_t>(t) + 1)) frames[p] = static_cast<int64_t>(t) + 1;
    player::update_player(path[t]);
  }
  if (end) *end = save_figure();
  return frames;
}

uint64_t taken_mask(const std::vector<int64_t>& frames) {
  uint64_t mask = 0;
  for (size_t p = 0; p < frames.size() && p < 64; ++p)
    if (frames[p] != 0) mask |= uint64_t{1} << p;
  return mask;
}

// From the end of `path` on, again and again the earliest frame in which any
// pickup still there can be taken, by an exhaustive search each time.
std::vector<uint32_t> chain(const Level& lv, std::vector<uint32_t> path, const Options& options, size_t& states,
                            size_t& peak) {
  const uint64_t all = lv.pickups.size() >= 64 ? ~uint64_t{0} : (uint64_t{1} << lv.pickups.size()) - 1;
  for (;;) {
    bool died = false;
    Figure end{};
    const uint64_t taken = taken_mask(taken_frames(lv, path, died, &end));
    if (died || (taken & all) == all) break;
    Search s;
    Plan plan;
    plan.gone = taken;
    plan.goal = all & ~taken;
    plan.stop_at_first = true;
    plan.max_states = options.max_states;
    plan.max_frames = options.max_frames;
    if (!lv.timeline.repeats) plan.max_frames = std::min(plan.max_frames, lv.timeline.rows() - 1 - static_cast<int64_t>(path.size()));
    if (plan.max_frames <= 0) break;
    run_search(lv, plan, s, end, static_cast<int64_t>(path.size()));
    states += s.keys.size();
    peak = std::max(peak, s.bytes());
    if (s.found < 0) break;
    const std::vector<uint32_t> more = path_to(s, lv, s.first[static_cast<size_t>(s.found)].node);
    path.insert(path.end(), more.begin(), more.end());
    path.push_back(0);  // the frame whose object pass takes it
  }
  return path;
}

}  // namespace

bool Result::all_collected() const {
  return std::all_of(pickups.begin(), pickups.end(), [](const PickupReport& p) { return p.outcome == Outcome::collected; });
}

const char* kind_name(int image) {
  switch (kind_of(image)) {
    case gem: return "gem";
    case star: return "star";
    case ammunition: return "ammunition";
    default: return "pickup";
  }
}

Result solve(const Options& options) {
  const auto began = std::chrono::steady_clock::now();
  world.joystickmode = 0;  // keyboard play; the stick is read all the same
  Level lv;
  lv.start = save_figure();
  lv.timeline = make_timeline();
  lv.bounds = make_bounds(lv.start);
  lv.moves = moves(options.joystick);
  restore_figure(lv.start);

  Result result;
  result.phase_period = lv.timeline.kind_period;
  result.phase_start = lv.timeline.kind_start == INT64_MAX ? lv.timeline.rows() : lv.timeline.kind_start;

  uint64_t dual = 0;  // pickups that are deadly at other times: taking them matters to survival
  const int64_t rows = lv.timeline.rows();
  for (int i = 0; i < static_cast<int>(lv.timeline.loaded.size()); ++i) {
    bool pickup = false, kills = false;
    for (int64_t t = 0; t < rows; ++t) {
      const Kind k = lv.timeline.kind(t, i);
      pickup |= k >= gem;
      kills |= k == deadly;
    }
    if (!pickup) continue;
    if (kills) dual |= uint64_t{1} << std::min<size_t>(lv.pickups.size(), 63);
    lv.pickups.push_back(i);
  }
  // One script for as many as can be had. First the nearest pickup, again and
  // again (each step an exhaustive search); then a beam over every pickup's
  // state, the states that have taken most kept, looking for a shorter one.
  const uint64_t all = lv.pickups.size() >= 64 ? ~uint64_t{0} : (uint64_t{1} << lv.pickups.size()) - 1;
  std::vector<uint32_t> path;
  if (!lv.pickups.empty() && lv.pickups.size() <= 64) {
    bool died = false;
    auto taken_by = [&](const std::vector<uint32_t>& p) { return std::popcount(taken_mask(taken_frames(lv, p, died))); };
    size_t states = 0;
    path = chain(lv, {}, options, states, result.peak_bytes);
    const int greedy_taken = taken_by(path);
    Search script;
    Plan best;
    best.tracked = all;
    best.goal = all;
    best.beam = options.beam;
    best.max_states = options.max_states;
    best.max_frames = std::min(options.max_frames, lv.timeline.repeats ? INT64_MAX : rows - 1);
    if (greedy_taken == std::popcount(all)) best.max_frames = std::min<int64_t>(best.max_frames, static_cast<int64_t>(path.size()) - 1);
    best.stall = beam_stall;
    run_search(lv, best, script, lv.start, 0);
    states += script.keys.size();
    result.peak_bytes = std::max(result.peak_bytes, script.peak_bytes);
    std::vector<uint32_t> beam = path_to(script, lv, script.best);
    const int beam_taken = taken_by(beam);
    if (beam_taken > greedy_taken) {
      beam = chain(lv, beam, options, states, result.peak_bytes);  // on from where the beam stopped
      if (taken_by(beam) > greedy_taken) path = beam;
    } else if (beam_taken == greedy_taken && beam.size() < path.size()) {
      path = beam;
    }
    result.script_states = states;
  }
  bool died = false;
  const std::vector<int64_t> frames = taken_frames(lv, path, died);
  const bool every = std::all_of(frames.begin(), frames.end(), [](int64_t f) { return f != 0; });

  // What the script leaves is looked for by an exhaustive search; the
  // collected set is held only for pickups that can also kill.
  Search proof;
  proof.first.assign(lv.pickups.size(), First{});
  Plan exhaustive;
  exhaustive.tracked = dual;
  exhaustive.max_states = options.max_states;
  exhaustive.max_frames = lv.timeline.repeats ? INT64_MAX : rows - 1;
  std::vector<First> through_death(lv.pickups.size());
  bool death_search_exhaustive = true;
  if (!every) {
    if (lv.pickups.size() > 64 && dual != 0) exhaustive.max_states = 1;
    run_search(lv, exhaustive, proof, lv.start, 0);
    if (!lv.timeline.repeats && proof.exhaustive) {
      proof.exhaustive = false;
      proof.reason = "the objects' pictures do not repeat within the frames searched";
    }
    if (lv.pickups.size() > 64 && dual != 0) proof.reason = "more than 64 pickups that can also kill";
    result.exhaustive = proof.exhaustive;
    result.unproven_reason = proof.reason;
    result.proof_states = proof.keys.size();
    result.peak_bytes = std::max(result.peak_bytes, proof.peak_bytes);
    bool unreachable = false;
    for (const First& f : proof.first) unreachable |= f.frame == 0;
    if (unreachable && proof.exhaustive) {
      // Reasons for what is left: the same search, deadly contacts left out.
      std::vector<Key>().swap(proof.keys);
      std::vector<uint32_t>().swap(proof.slots);
      Search deathless;
      Plan plan = exhaustive;
      plan.ignore_death = true;
      run_search(lv, plan, deathless, lv.start, 0);
      through_death = deathless.first;
      death_search_exhaustive = deathless.exhaustive;
      result.peak_bytes = std::max(result.peak_bytes, deathless.peak_bytes);
    }
  }

  for (size_t p = 0; p < lv.pickups.size(); ++p) {
    const level::LevelObject& o = lv.timeline.loaded[lv.pickups[p]];
    PickupReport r;
    r.index = lv.pickups[p];
    r.x = o.x;
    r.y = o.y;
    r.kind = o.image;
    r.earliest = proof.first[p].frame;
    if (frames[p] != 0) {
      r.outcome = Outcome::collected;
      r.frame = frames[p];
      r.kind = lv.timeline.image(frames[p], r.index);
    } else if (proof.first[p].frame != 0) {
      r.outcome = Outcome::apart;
      r.kind = lv.timeline.image(proof.first[p].frame, r.index);
    } else if (!proof.exhaustive) {
      r.outcome = Outcome::unproven;
    } else if (through_death[p].frame != 0) {
      r.outcome = Outcome::only_through_death;
      r.earliest = through_death[p].frame;
    } else {
      r.outcome = death_search_exhaustive ? Outcome::never_reached : Outcome::only_through_death;
    }
    if (r.kind == objects::gone || kind_of(r.kind) < gem) {
      // Not a pickup at load: name the first picture it takes as one.
      for (int64_t t = 0; t < rows; ++t)
        if (lv.timeline.kind(t, r.index) >= gem) {
          r.kind = lv.timeline.image(t, r.index);
          break;
        }
    }
    result.pickups.push_back(r);
  }
  result.script = to_script(path);
  result.frames = static_cast<int64_t>(path.size());

  std::copy(lv.timeline.loaded.begin(), lv.timeline.loaded.end(), world.objects.begin());
  restore_figure(lv.start);
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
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
  replay::begin_run(false);
  level::clear_level();
  if (!load_level_file(path, error)) return false;
  result = solve(options);
  return true;
}

std::string format_script(const Result& result) {
  std::ostringstream out;
  int taken = 0;
  for (const PickupReport& p : result.pickups) taken += p.outcome == Outcome::collected;
  out << "# nightrun-level solve: " << taken << " of " << result.pickups.size() << " pickups in " << result.frames
      << " frames\n";
  std::vector<const PickupReport*> order;
  for (const PickupReport& p : result.pickups)
    if (p.outcome == Outcome::collected) order.push_back(&p);
  std::sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->frame < b->frame; });
  int64_t frame = 0;
  size_t next = 0;
  auto comments = [&](int64_t upto) {
    for (; next < order.size() && order[next]->frame <= upto; ++next)
      out << "# frame " << order[next]->frame << ": " << kind_name(order[next]->kind) << " " << order[next]->index
          << " at " << order[next]->x << "," << order[next]->y << "\n";
  };
  for (const replay::Span& span : result.script.spans) {
    comments(frame + span.frames);
    out << span.frames;
    if (span.held == 0) out << " -";
    const std::pair<uint32_t, const char*> names[] = {
        {in_left, "left"}, {in_right, "right"}, {in_ctrl, "ctrl"},
        {in_f1, "f1"},     {in_jleft, "jleft"}, {in_jright, "jright"},
        {in_jb1, "jb1"}};
    for (const auto& [bit, name] : names)
      if (span.held & bit) out << " " << name;
    out << "\n";
    frame += span.frames;
  }
  return out.str();
}

std::vector<std::string> findings(const Result& result) {
  std::vector<std::string> lines;
  for (const PickupReport& p : result.pickups) {
    std::ostringstream line;
    line << kind_name(p.kind) << " " << p.index << " at " << p.x << "," << p.y << ": ";
    switch (p.outcome) {
      case Outcome::collected: continue;
      case Outcome::apart:
        line << "can be had (from frame " << p.earliest << "), but the script found does not take it with the others";
        break;
      case Outcome::only_through_death:
        line << "cannot be had: reachable only through a deadly contact";
        if (p.earliest != 0) line << " (frame " << p.earliest << " if it did not kill)";
        break;
      case Outcome::never_reached: line << "cannot be had: never reached"; break;
      case Outcome::unproven: line << "not found, not proven unreachable: " << result.unproven_reason; break;
    }
    lines.push_back(line.str());
  }
  return lines;
}

std::string figures(const Result& result) {
  std::ostringstream out;
  out << "frames " << result.frames << ", " << result.seconds << " s, states " << result.proof_states
      << " (proof) + " << result.script_states << " (script), memory " << (result.peak_bytes >> 20)
      << " MiB, kinds repeat every " << result.phase_period << " frames after " << result.phase_start
      << (result.exhaustive ? ", exhaustive" : ", not exhaustive: " + result.unproven_reason);
  return out.str();
}

}  // namespace nightrun::solver
