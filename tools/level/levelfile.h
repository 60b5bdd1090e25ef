// The level file in both of its forms: the game's binary file (a flat run of
// little-endian int32 values) and the level maker's text description.
// No Allegro here, so tests and the fuzz target can call it directly.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "level/level.h"

namespace nightrun::levelfile {

using level::Block;
using level::LevelObject;
using Bytes = std::vector<uint8_t>;

inline constexpr int32_t scenery_kind = 0;  // the usual "drawn only" kind
inline constexpr int value_size = 4;
inline constexpr int block_values = 6;   // image, x, y, w, h, kind
inline constexpr int object_values = 8;  // image, x, y, w, h, animated, firstimage, lastimage

// Everything one level file holds. `trailing` is whatever lies behind the
// last object; the game ignores it, but keeping it lets a file survive a
// trip through the text unchanged.
struct LevelFile {
  int32_t start_x = 0;
  int32_t start_y = 0;
  std::vector<Block> blocks;
  std::vector<LevelObject> objects;  // `tick` is not in the file and stays 0
  Bytes trailing;
};

// The binary file of a level.
[[nodiscard]] Bytes encode(const LevelFile& level);

enum class Problem {
  cut_short,         // the file ends before its counts say it should
  negative_count,    // the game reads no records for it
  count_above_limit, // more records than the game's tables hold
  trailing_bytes,    // bytes behind the last object
};

struct Finding {
  Problem problem;
  std::string message;  // one line, without the file's name
};

// A file read the way the game reads it, front to back: what was read, and
// what is wrong with its shape. Records are kept only when complete; past a
// negative count the next value is read as the following count, as the game
// does.
struct Scan {
  LevelFile level;
  int64_t declared_blocks = 0;  // as written in the file (0 when not reached)
  int64_t declared_objects = 0;
  std::vector<Finding> findings;

  // Counts within 0..512 and every record present: the text can say it all.
  [[nodiscard]] bool well_formed() const;
};

[[nodiscard]] Scan scan(std::span<const uint8_t> bytes);

// One problem of a text description.
struct ParseError {
  int line = 0;  // from 1; 0 when it concerns the whole text
  std::string message;
};

// Parses a text description. On success `errors` is empty; otherwise it
// holds one entry per bad line (and `level` is not to be used).
[[nodiscard]] LevelFile parse(std::string_view text, std::vector<ParseError>& errors);

// The text description of a level: parse(print(f)) == f for every level
// whose counts are within the tables' size.
[[nodiscard]] std::string print(const LevelFile& level);

}  // namespace nightrun::levelfile
