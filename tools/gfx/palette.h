// The palette source: 256 colour entries, single ones and linear ramps, each
// optionally named so that pictures can refer to "sky+3" instead of 19.
//
//   48 = ffe9a0 score          # one entry
//   16..31 = 05081c .. 3c4f8f sky   # a ramp, evenly spread over the range
//   96..103 = 201008 .. 604020 .. c0a070 earth   # a ramp through several stops
//
// Entries not given are black.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace nightrun::gfx {

struct Colour {
  std::uint8_t r = 0, g = 0, b = 0;  // 8 bits per channel as written in the source
};

inline constexpr int palette_size = 256;

struct NamedRange {
  int first = 0;
  int count = 1;
};

struct Palette {
  std::array<Colour, palette_size> colours{};
  std::map<std::string, NamedRange> names;

  static Palette read(const std::string& path);

  // Resolves "48", "score" or "sky+3" to an index; false when it names nothing.
  // On false `error` says why.
  bool resolve(const std::string& word, int& index, std::string& error) const;
};

}  // namespace nightrun::gfx
