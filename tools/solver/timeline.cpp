/*
 * Records how the objects' pictures and ticks change by running the game's step with the figure
 * parked, one row a frame, until a row recurs or the value limit is reached. The lookup methods
 * then map a frame number to a stored row, folding frames past the recording into the cycle.
 * Recording works on the one global world, so the object table and the figure are put back once it
 * ends. The kinds are derived afterwards from the stored pictures and get their own start and
 * period.
 */
#include "solver/timeline.h"

#include <algorithm>
#include <climits>
#include <unordered_map>

namespace nightrun::solver {

int64_t Timeline::rows() const {
  return animated.empty() ? 1 : static_cast<int64_t>(images.size() / animated.size());
}

// With start 3 and period 4 there are 7 rows, and frame 9 reads row 3 + (9 - 3) % 4 = 5. A table
// that was cut off answers later frames with its last row.
int64_t Timeline::row(int64_t t) const {
  const int64_t n = rows();
  if (t < n || !repeats) return std::min(t, n - 1);
  return start + (t - start) % period;
}

Kind Timeline::kind(int64_t t, int object) const {
  return kinds[static_cast<size_t>(row(t)) * loaded.size() + static_cast<size_t>(object)];
}

int Timeline::image(int64_t t, int object) const {
  const int k = slot[static_cast<size_t>(object)];
  if (k < 0) return loaded[static_cast<size_t>(object)].image;
  return images[static_cast<size_t>(row(t)) * animated.size() + static_cast<size_t>(k)];
}

// With kind_start 2 and kind_period 3, frame 9 gets phase 2 + 7 % 3 = 3, the same as frames 3 and
// 6.
uint32_t Timeline::phase(int64_t t) const {
  if (t < kind_start) return static_cast<uint32_t>(t);
  if (kind_period == 1) return static_cast<uint32_t>(kind_start);
  return static_cast<uint32_t>(kind_start + (t - kind_start) % kind_period);
}

// Writes all loaded pictures first, which also brings back taken pickups that have no slot, then
// lays the animated row over them.
void Timeline::restore(int64_t t) const {
  for (size_t i = 0; i < loaded.size(); ++i) set_object_image(static_cast<int>(i), loaded[i].image);
  const size_t n = animated.size();
  if (n == 0) return;
  const size_t r = static_cast<size_t>(row(t));
  for (size_t k = 0; k < n; ++k) set_object(animated[k], images[r * n + k], ticks[r * n + k]);
}

Timeline make_timeline() {
  Timeline tl;
  const int count = object_count();
  for (int i = 0; i < count; ++i) tl.loaded.push_back(object(i));
  tl.slot.assign(static_cast<size_t>(count), -1);
  for (int i = 0; i < count; ++i) {
    if (tl.loaded[i].animated != level::flag_true || tl.loaded[i].image == gone_image()) continue;
    tl.slot[static_cast<size_t>(i)] = static_cast<int>(tl.animated.size());
    tl.animated.push_back(i);
  }

  const size_t n = tl.animated.size();
  auto push_row = [&] {
    for (int i : tl.animated) {
      tl.images.push_back(object(i).image);
      tl.ticks.push_back(object(i).tick);
    }
  };
  if (n > 0) {
    const Figure before = figure();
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
      park_figure();
      step_frame(0);  // the parked box touches nothing, so nothing is taken and nothing kills
      push_row();
      const uint64_t h = row_hash(t);
      const auto [first, last] = seen.equal_range(h);
      // An equal hash only nominates a row. The values are compared as well, since two different
      // rows may share a hash and would give a false period.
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
    for (int i = 0; i < count; ++i) set_object(i, tl.loaded[i].image, tl.loaded[i].tick);
    set_figure(before);
  }

  const int64_t rows = tl.rows();
  tl.kinds.resize(static_cast<size_t>(rows) * count);
  for (int64_t r = 0; r < rows; ++r)
    for (int i = 0; i < count; ++i)
      tl.kinds[static_cast<size_t>(r) * count + i] = kind_of(tl.image(r, i));
  // The kinds alone may repeat sooner, and earlier, than the pictures.
  if (!tl.repeats) {
    // phase() then returns the frame number itself, so no two frames are taken to be alike.
    tl.kind_start = INT64_MAX;
    return tl;
  }
  auto kind_row_equal = [&](int64_t a, int64_t b) {
    return std::equal(tl.kinds.begin() + a * count, tl.kinds.begin() + (a + 1) * count,
                      tl.kinds.begin() + tl.row(b) * count);
  };
  tl.kind_period = tl.period;
  for (int64_t p = 1; p < tl.period; ++p) {
    // The shortest period of a repeating cycle divides its length, so for 12 only 1, 2, 3, 4 and 6
    // are tried, smallest first.
    if (tl.period % p != 0) continue;
    bool ok = true;
    // The first index stays inside the recorded cycle. The second can pass its end, so
    // kind_row_equal folds it with row().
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

}  // namespace nightrun::solver
