#include "platform/scaler.h"

#include <cstring>

namespace nightrun::platform {

namespace {

// One row of the picture at the factor: the factor is a constant here, so
// the inner loop is a plain store of one value `factor` times the compiler
// can widen.
template <int factor>
void scale_row(const std::uint8_t* in, int width, const std::uint32_t (&colours)[256], std::uint32_t* out) {
  for (int x = 0; x < width; ++x) {
    const std::uint32_t colour = colours[in[x]];
    for (int k = 0; k < factor; ++k) out[x * factor + k] = colour;
  }
}

void scale_row_any(const std::uint8_t* in, int width, const std::uint32_t (&colours)[256], int factor,
                   std::uint32_t* out) {
  switch (factor) {
    case 1: scale_row<1>(in, width, colours, out); return;
    case 2: scale_row<2>(in, width, colours, out); return;
    case 3: scale_row<3>(in, width, colours, out); return;
    case 4: scale_row<4>(in, width, colours, out); return;
    default:
      for (int x = 0; x < width; ++x) {
        const std::uint32_t colour = colours[in[x]];
        for (int k = 0; k < factor; ++k) out[x * factor + k] = colour;
      }
  }
}

}  // namespace

void scale_picture(const IndexedPicture& picture, const std::uint32_t (&colours)[256], int factor,
                   std::uint8_t* out, std::ptrdiff_t out_pitch) {
  if (factor < 1) return;
  const std::size_t row_bytes = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(factor) * 4;
  for (int y = 0; y < picture.height; ++y) {
    std::uint8_t* first = out + static_cast<std::ptrdiff_t>(y) * factor * out_pitch;
    scale_row_any(picture.pixels + y * picture.pitch, picture.width, colours, factor,
                  reinterpret_cast<std::uint32_t*>(first));
    // The other rows of the squares are the same row again.
    for (int k = 1; k < factor; ++k) std::memcpy(first + k * out_pitch, first, row_bytes);
  }
}

}  // namespace nightrun::platform
