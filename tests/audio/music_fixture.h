// Small XM modules written for the module player's tests, and ways to listen
// to what the player renders.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "platform/modplayer.h"
#include "support/tone_modules.h"

namespace nightrun::testing {

// 16 rows at speed 6 and 125 BPM: 16 * 6 ticks of 20 ms.
inline constexpr int song_rows = 16;
inline constexpr double song_seconds = 1.92;

// A module of `channels` channels whose one pattern holds a single note on
// channel 0, a looping square wave that sounds from the first row to the last.
inline std::vector<std::uint8_t> sustained_note_xm(int channels) {
  return tone_xm({.name = "test tone", .channels = channels, .rows = song_rows, .note = 49,  // C-4
                  .cycle = square_cycle(32, 12000)});
}

// A file in a directory of this test's own, removed at the end of the test.
class ScratchFiles {
public:
  ScratchFiles() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() /
           ("nightrun-audio-" + std::to_string(::getpid()) + "-" + test->name());
    std::filesystem::create_directories(dir_);
  }
  ~ScratchFiles() { std::filesystem::remove_all(dir_); }

  std::string write(const std::string& name, std::span<const std::uint8_t> bytes) const {
    const auto path = dir_ / name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

private:
  std::filesystem::path dir_;
};

// `seconds` of what the module player renders now, interleaved stereo.
inline std::vector<std::int16_t> listen(double seconds) {
  std::vector<std::int16_t> stereo(
      2 * static_cast<std::size_t>(seconds * platform::mod_mix_rate()));
  platform::render_mod(stereo);
  return stereo;
}

// The frames from `from` to `to` seconds of a stretch rendered by listen().
inline std::span<const std::int16_t> between(const std::vector<std::int16_t>& stereo, double from, double to) {
  const auto frame = [](double t) { return 2 * static_cast<std::size_t>(t * platform::mod_mix_rate()); };
  return std::span(stereo).subspan(frame(from), frame(to) - frame(from));
}

inline bool silent(std::span<const std::int16_t> samples) {
  for (std::int16_t s : samples)
    if (s != 0) return false;
  return true;
}

// The longest run of silent frames, in seconds.
inline double longest_silence(std::span<const std::int16_t> stereo) {
  std::size_t longest = 0, run = 0;
  for (std::size_t i = 0; i + 1 < stereo.size(); i += 2) {
    run = (stereo[i] == 0 && stereo[i + 1] == 0) ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return static_cast<double>(longest) / platform::mod_mix_rate();
}

}  // namespace nightrun::testing
