// Sound compared as the player hears it: power envelopes (mean square per
// window) of a recording and of what the game's files sound like on their own.
#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

namespace nightrun::e2e {

using Signal = std::vector<float>;  // mono, nominally -1..1

// The first `seconds` of a module as libopenmpt renders it at `rate`, looping.
[[nodiscard]] Signal render_module(const std::filesystem::path& path, int rate, double seconds);

// The module's number of channels.
[[nodiscard]] int module_channels(const std::filesystem::path& path);

// Object `index` of a datafile of samples, as mono at `rate` (nearest sample).
[[nodiscard]] Signal datafile_sample(const std::filesystem::path& path, int index, int rate);

// Mean square of each whole window of `window` samples.
[[nodiscard]] std::vector<double> power_envelope(const Signal& signal, size_t window);

// The power of any stretch of a signal, from running sums of its squares.
class PowerIndex {
 public:
  explicit PowerIndex(const Signal& signal);
  [[nodiscard]] size_t size() const { return sums_.size() - 1; }
  // Mean square of samples [start, start + window).
  [[nodiscard]] double power(size_t start, size_t window) const;
  // Its envelope in `count` windows from `start` on.
  [[nodiscard]] std::vector<double> envelope(size_t start, size_t window, size_t count) const;

 private:
  std::vector<double> sums_;
};

// Pearson correlation of two envelopes of the same length.
[[nodiscard]] double correlation(const std::vector<double>& a, const std::vector<double>& b);

// The sample in [from, to] where the envelope `expected` (windows of `window`
// samples) begins in the signal, to the sample: the best correlation.
struct Fit {
  size_t start = 0;
  double correlation = -1;
};
[[nodiscard]] Fit find_envelope(const PowerIndex& signal, size_t from, size_t to, const std::vector<double>& expected,
                                size_t window);

// Least-squares gains of y ~ ga * a + gb * b (both kept at 0 or above).
struct Mix {
  double a = 0, b = 0;
  double residual = 0;  // of the fit, relative to y's own sum of squares
};
[[nodiscard]] Mix fit_mix(const std::vector<double>& y, const std::vector<double>& a, const std::vector<double>& b);

}  // namespace nightrun::e2e
