// The game's 8-bit picture as the X server's 32-bit pixels, each game pixel
// a square of factor x factor: one palette lookup per game pixel.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nightrun::platform {

// An 8-bit picture: `width` x `height` indices, rows `pitch` bytes apart.
struct IndexedPicture {
  const std::uint8_t* pixels = nullptr;
  int width = 0, height = 0;
  std::ptrdiff_t pitch = 0;
};

// Writes `picture` at `factor` into `out` (rows `out_pitch` bytes apart),
// its top-left corner at out: out gets width * factor x height * factor
// pixels, each index looked up in `colours`.
void scale_picture(const IndexedPicture& picture, const std::uint32_t (&colours)[256], int factor,
                   std::uint8_t* out, std::ptrdiff_t out_pitch);

}  // namespace nightrun::platform
