// The objects over time. Nothing the player does changes an object except
// taking it, so the object table after t frames is the same for every run, up
// to the pickups taken. The object pass is run with a box that touches
// nothing, and the table repeats after `start` frames with period `period`.
#pragma once

#include <cstdint>
#include <vector>

#include "level/level.h"
#include "solver/state.h"

namespace nightrun::solver {

struct Timeline {
  std::vector<int> animated;  // object indices
  std::vector<int> slot;      // per object: its place in `animated`, or -1
  std::vector<level::LevelObject> loaded;
  std::vector<int32_t> images, ticks;  // per frame, per animated object
  int64_t start = 0, period = 1;       // of the tables
  bool repeats = true;                 // false: cut off at max_timeline_values
  int64_t kind_start = 0, kind_period = 1;  // of the objects' kinds only
  std::vector<Kind> kinds;                  // per frame, per object

  [[nodiscard]] int64_t rows() const;
  [[nodiscard]] int64_t row(int64_t t) const;
  [[nodiscard]] Kind kind(int64_t t, int object) const;
  [[nodiscard]] int image(int64_t t, int object) const;
  // The search's phase: frames with the same phase have the same kinds from
  // then on.
  [[nodiscard]] uint32_t phase(int64_t t) const;
  // The object table as it stands after t frames, none taken.
  void restore(int64_t t) const;
};

inline constexpr int64_t max_timeline_values = 16'000'000;

// The timeline of the objects now in the table; leaves the table as it was.
Timeline make_timeline();

}  // namespace nightrun::solver
