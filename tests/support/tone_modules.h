// Small modules of one pattern and one looping sample, written for the sound
// tests: a tone held from the first row to the last, or nothing at all.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "xm/xm_writer.h"

namespace nightrun::testing {

// The module player's make-up gain at the game's music volume (x2.5 at 64 of 255).
inline constexpr double game_music_gain = 2.5 * 64 / 255;

inline std::vector<std::int16_t> sine_cycle(int period, double amplitude) {
  std::vector<std::int16_t> cycle;
  for (int i = 0; i < period; ++i)
    cycle.push_back(static_cast<std::int16_t>(amplitude * std::sin(2 * std::numbers::pi * i / period)));
  return cycle;
}

inline std::vector<std::int16_t> square_cycle(int period, std::int16_t amplitude) {
  std::vector<std::int16_t> cycle;
  for (int i = 0; i < period; ++i) cycle.push_back(i < period / 2 ? amplitude : static_cast<std::int16_t>(-amplitude));
  return cycle;
}

struct Tone {
  std::string name;
  int channels = 1;
  int sounding = 1;  // the first `sounding` channels strike the note on the first row; 0 is silence
  int rows = 64;
  std::uint8_t note = 61;  // C-5
  std::vector<std::int16_t> cycle;
};

inline std::vector<std::uint8_t> tone_xm(const Tone& tone) {
  xm::Song song;
  song.name = tone.name;
  song.channels = tone.channels;
  song.orders = {0};
  xm::Pattern pattern(tone.rows, song.channels);
  for (int c = 0; c < tone.sounding; ++c) pattern.at(0, c) = xm::Cell{.note = tone.note, .instrument = 1};
  song.patterns.push_back(pattern);
  xm::Instrument instrument;
  instrument.name = "tone";
  instrument.sample.data = tone.cycle;
  instrument.sample.loop = xm::LoopType::forward;
  instrument.sample.loop_length = static_cast<std::uint32_t>(tone.cycle.size());
  song.instruments.push_back(instrument);
  return xm::write_xm(song);
}

// Loud enough to pass full scale once the game's music gain is applied: 16
// channels striking the same full-scale sine at once.
inline std::vector<std::uint8_t> loud_sine_xm() {
  return tone_xm({.name = "loud", .channels = 16, .sounding = 16, .cycle = sine_cycle(64, 32000)});
}

}  // namespace nightrun::testing
