// A module loud enough to pass full scale once the game's music gain is
// applied: 16 channels striking the same full-scale sine at once.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "xm/xm_writer.h"

namespace nightrun::testing {

// The module player's make-up gain at the game's music volume (x2.5 at 64 of 255).
inline constexpr double game_music_gain = 2.5 * 64 / 255;

inline std::vector<std::uint8_t> loud_sine_xm() {
  xm::Song song;
  song.name = "loud";
  song.channels = 16;
  song.orders = {0};
  xm::Pattern pattern(64, song.channels);
  for (int c = 0; c < song.channels; ++c) pattern.at(0, c) = xm::Cell{.note = 61, .instrument = 1};  // C-5
  song.patterns.push_back(pattern);
  xm::Instrument sine;
  sine.name = "sine";
  constexpr int period = 64;
  for (int i = 0; i < period; ++i)
    sine.sample.data.push_back(static_cast<std::int16_t>(32000 * std::sin(2 * std::numbers::pi * i / period)));
  sine.sample.loop = xm::LoopType::forward;
  sine.sample.loop_length = period;
  song.instruments.push_back(sine);
  return xm::write_xm(song);
}

}  // namespace nightrun::testing
