// The scaled picture against Allegro's own: the game's indices through the
// colours, at each whole factor, square for square as stretch_blit makes
// them, into a bigger image at an offset with nothing written outside.
#include <gtest/gtest.h>
#include <allegro.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/scaler.h"

namespace nightrun::platform {
namespace {

TEST(ScalePicture, EveryFactorIsAllegrosStretchThroughTheColours) {
  install_allegro(SYSTEM_NONE, &errno, atexit);
  constexpr int w = 37, h = 11;  // odd sizes: no loop may assume whole blocks
  BITMAP* picture = create_bitmap_ex(8, w, h);
  ASSERT_NE(picture, nullptr);
  std::mt19937 random(20);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) picture->line[y][x] = static_cast<std::uint8_t>(random());
  std::uint32_t colours[256];
  for (std::uint32_t i = 0; i < 256; ++i) colours[i] = 0x010203u * i ^ 0x00A05Fu;

  for (int factor : {1, 2, 3, 4, 5, 7}) {
    SCOPED_TRACE(factor);
    BITMAP* stretched = create_bitmap_ex(8, w * factor, h * factor);
    stretch_blit(picture, stretched, 0, 0, w, h, 0, 0, w * factor, h * factor);
    constexpr int left = 3, top = 2, margin = 5;
    const int out_w = w * factor + left + margin, out_h = h * factor + top + margin;
    const std::ptrdiff_t pitch = out_w * 4 + 12;  // rows padded, as an X image's may be
    constexpr std::uint32_t untouched = 0xDEADBEEF;
    std::vector<std::uint32_t> out(static_cast<size_t>(pitch / 4) * out_h, untouched);
    auto* bytes = reinterpret_cast<std::uint8_t*>(out.data());
    scale_picture({picture->line[0], w, h, picture->line[1] - picture->line[0]}, colours, factor,
                  bytes + top * pitch + left * 4, pitch);
    for (int y = 0; y < out_h; ++y)
      for (int x = 0; x < out_w; ++x) {
        const std::uint32_t got = out[static_cast<size_t>(y) * (pitch / 4) + x];
        const bool inside = x >= left && x < left + w * factor && y >= top && y < top + h * factor;
        const std::uint32_t want = inside ? colours[stretched->line[y - top][x - left]] : untouched;
        ASSERT_EQ(got, want) << "at " << x << "," << y;
      }
    destroy_bitmap(stretched);
  }
}

}  // namespace
}  // namespace nightrun::platform
