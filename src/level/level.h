// The level: its blocks and objects, read once from the level file, and the
// pass that paints every block.
#pragma once

#include <array>
#include <cstdint>

namespace nightrun::level {

inline constexpr int max_blocks = 512;
inline constexpr int max_objects = 512;
inline constexpr int32_t solid_kind = 2;  // the only kind the collision pass looks at
inline constexpr int32_t flag_true = -1;

struct Block {
  int32_t x = 0;
  int32_t y = 0;
  int32_t image = 0;  // picture in blokgfx.dat
  int32_t kind = 0;   // solid_kind or drawn only
  int32_t w = 0;
  int32_t h = 0;
};

struct LevelObject {
  int32_t x = 0;
  int32_t y = 0;
  int32_t image = 0;  // picture in sprgfx.dat and at the same time its kind; -1 = gone
  int32_t w = 0;
  int32_t h = 0;
  int32_t animated = 0;  // -1 = image cycles firstimage..lastimage
  int32_t firstimage = 0;
  int32_t lastimage = 0;
  int32_t tick = 0;  // frames since the image last changed; not in the file

  bool operator==(const LevelObject&) const = default;
};

extern std::array<Block, max_blocks> blocks;
extern int block_count;
// The object table is part of the world (shell/world.h): objects change in play.

// Number of table records in use: a negative count acts as none, and a count
// above the table size keeps only what fits.
[[nodiscard]] inline int blocks_in_use() { return block_count < 0 ? 0 : (block_count > max_blocks ? max_blocks : block_count); }

// Reads the level file: the player's start position, the block table and the
// object table (into the world). Nothing is validated: a value the file does not hold keeps
// what it had (a value cut short takes the bytes present as its low-order
// bytes). Records beyond the table size are skipped in the file, so the
// object count and the objects behind them are still read from their places.
void load_level(const char* path);

// Empties both tables (counts 0, every field 0).
void clear_level();

// Paints every block, whatever its kind, into the back buffer.
void draw_blocks();

// Prepares draw_blocks for the blocks as they stand, with the block pictures
// and back buffer of now: all blocks are then drawn as one picture while
// these stay as they are. load_level calls it once the level is read.
void prepare_blocks();

}  // namespace nightrun::level
