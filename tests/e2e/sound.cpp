/*
 * Turns music modules and datafile samples into mono signals, reduces signals to power per window,
 * and finds or weighs one such envelope inside another. PowerIndex sums the squares once, so
 * find_envelope can slide a long expected envelope over a recording one sample at a time, scoring
 * each position with correlation. fit_mix then splits an envelope into shares of two known ones.
 * Apart from Allegro's setup, the functions share no state, and the envelopes compared must use
 * the same window size.
 */
#include "sound.h"

#include <allegro.h>
#include <libopenmpt/libopenmpt.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <numeric>
#include <stdexcept>

#include "screens.h"

namespace nightrun::e2e {

namespace {

// A file that cannot be opened comes back as an empty vector, with no error raised here.
std::vector<char> file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int module_channels(const std::filesystem::path& path) { return openmpt::module(file_bytes(path)).get_num_channels(); }

Signal render_module(const std::filesystem::path& path, int rate, double seconds) {
  openmpt::module module(file_bytes(path));
  // Repeats without end, so a module shorter than the time asked for still fills it.
  module.set_repeat_count(-1);
  const auto frames = static_cast<size_t>(seconds * rate);
  std::vector<float> stereo(2 * frames);
  size_t done = 0;
  // One read may return fewer frames than asked for. The write position advances by two floats per
  // frame, and mono is sized by what was really rendered.
  while (done < frames) {
    const size_t got = module.read_interleaved_stereo(rate, frames - done, stereo.data() + 2 * done);
    if (got == 0) break;
    done += got;
  }
  Signal mono(done);
  for (size_t i = 0; i < done; ++i) mono[i] = (stereo[2 * i] + stereo[2 * i + 1]) / 2;
  return mono;
}

Signal datafile_sample(const std::filesystem::path& path, int index, int rate) {
  start_allegro();
  DATAFILE* data = load_datafile(path.c_str());
  if (data == nullptr) throw std::runtime_error("cannot read " + path.string());
  // The array carries no length, only a closing DAT_END entry, so each earlier entry is checked
  // before indexing. An index that lands on DAT_END itself fails the sample check below.
  for (int i = 0; i < index; ++i)
    if (data[i].type == DAT_END) throw std::runtime_error("no object " + std::to_string(index) + " in " + path.string());
  if (data[index].type != DAT_SAMPLE) throw std::runtime_error("object " + std::to_string(index) + " is no sample");
  const SAMPLE* sample = static_cast<const SAMPLE*>(data[index].dat);
  const int channels = sample->stereo ? 2 : 1;
  // Allegro's samples are unsigned: 8-bit around 128, 16-bit around 32768.
  const auto value = [&](size_t frame) {
    double sum = 0;
    for (int c = 0; c < channels; ++c) {
      const size_t at = frame * channels + c;
      sum += sample->bits == 8 ? (static_cast<const uint8_t*>(sample->data)[at] - 128) / 128.0
                               : (static_cast<const uint16_t*>(sample->data)[at] - 32768) / 32768.0;
    }
    return static_cast<float>(sum / channels);
  };
  // len counts frames, not bytes: 11025 of them at 22050 Hz become 22050 at a rate of 44100.
  const auto frames = static_cast<size_t>(static_cast<double>(sample->len) * rate / sample->freq);
  Signal out(frames);
  // At those rates out[3] takes source frame 1 (1.5 cut down). The clamp keeps rounding from
  // reading past the last frame.
  for (size_t i = 0; i < frames; ++i)
    out[i] = value(std::min<size_t>(sample->len - 1, static_cast<size_t>(static_cast<double>(i) * sample->freq / rate)));
  unload_datafile(data);
  return out;
}

std::vector<double> power_envelope(const Signal& signal, size_t window) {
  std::vector<double> out;
  // A remainder shorter than a window is dropped: 1050 samples in windows of 480 give two values.
  for (size_t at = 0; at + window <= signal.size(); at += window) {
    double sum = 0;
    for (size_t i = at; i < at + window; ++i) sum += static_cast<double>(signal[i]) * signal[i];
    out.push_back(sum / static_cast<double>(window));
  }
  return out;
}

// sums_[i] holds the squares of all samples before i, hence the extra leading zero. Samples 1, 2,
// 3 give 0, 1, 5, 14, and power(1, 2) is (14 - 1) / 2 = 6.5.
PowerIndex::PowerIndex(const Signal& signal) : sums_(signal.size() + 1, 0.0) {
  for (size_t i = 0; i < signal.size(); ++i) sums_[i + 1] = sums_[i] + static_cast<double>(signal[i]) * signal[i];
}

double PowerIndex::power(size_t start, size_t window) const {
  // A stretch reaching past the end counts as silence, so envelope always returns count values.
  if (window == 0 || start + window > size()) return 0;
  return (sums_[start + window] - sums_[start]) / static_cast<double>(window);
}

std::vector<double> PowerIndex::envelope(size_t start, size_t window, size_t count) const {
  std::vector<double> out;
  for (size_t i = 0; i < count; ++i) out.push_back(power(start + i * window, window));
  return out;
}

double correlation(const std::vector<double>& a, const std::vector<double>& b) {
  const size_t n = std::min(a.size(), b.size());
  if (n < 2) return -1;
  const double ma = std::accumulate(a.begin(), a.begin() + static_cast<long>(n), 0.0) / static_cast<double>(n);
  const double mb = std::accumulate(b.begin(), b.begin() + static_cast<long>(n), 0.0) / static_cast<double>(n);
  double sab = 0, saa = 0, sbb = 0;
  for (size_t i = 0; i < n; ++i) {
    const double da = a[i] - ma, db = b[i] - mb;
    sab += da * db;
    saa += da * da;
    sbb += db * db;
  }
  // Dividing by both spreads makes the result independent of loudness. An envelope with no spread
  // has no shape to compare and gets -1, the worst score.
  return saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : -1;
}

Fit find_envelope(const PowerIndex& signal, size_t from, size_t to, const std::vector<double>& expected,
                  size_t window) {
  Fit best;
  const size_t span = expected.size() * window;
  for (size_t start = from; start <= to && start + span <= signal.size(); ++start) {
    const double c = correlation(signal.envelope(start, window, expected.size()), expected);
    // The strict comparison keeps the earliest of equal fits. If nothing scores above -1, the
    // result stays at start 0 and correlation -1.
    if (c > best.correlation) best = {start, c};
  }
  return best;
}

Mix fit_mix(const std::vector<double>& y, const std::vector<double>& a, const std::vector<double>& b) {
  const size_t n = std::min({y.size(), a.size(), b.size()});
  double aa = 0, bb = 0, ab = 0, ya = 0, yb = 0, yy = 0;
  for (size_t i = 0; i < n; ++i) {
    aa += a[i] * a[i];
    bb += b[i] * b[i];
    ab += a[i] * b[i];
    ya += y[i] * a[i];
    yb += y[i] * b[i];
    yy += y[i] * y[i];
  }
  Mix mix;
  // Zero when one envelope is a multiple of the other or is all zero; the two gains then have no
  // unique solution.
  const double det = aa * bb - ab * ab;
  if (det > 0) {
    mix.a = (ya * bb - yb * ab) / det;
    mix.b = (yb * aa - ya * ab) / det;
  }
  // A negative gain means that part is not there at all: fit the other alone.
  if (det <= 0 || mix.a < 0 || mix.b < 0) {
    // With a = {1, 0}, b = {1, 1} and y = {2, 3} the joint gains are -1 and 3. Alone, a gets 2
    // with error 9 and b gets 2.5 with error 0.5, so b is kept.
    const double only_a = aa > 0 ? std::max(0.0, ya / aa) : 0;
    const double only_b = bb > 0 ? std::max(0.0, yb / bb) : 0;
    const auto error = [&](double ga, double gb) {
      double e = 0;
      for (size_t i = 0; i < n; ++i) e += std::pow(y[i] - ga * a[i] - gb * b[i], 2);
      return e;
    };
    mix = error(only_a, 0) <= error(0, only_b) ? Mix{only_a, 0, 0} : Mix{0, only_b, 0};
  }
  // Measured again with the gains finally chosen; the example above leaves 0.5 / 13, about 0.04.
  double e = 0;
  for (size_t i = 0; i < n; ++i) e += std::pow(y[i] - mix.a * a[i] - mix.b * b[i], 2);
  mix.residual = yy > 0 ? e / yy : 0;
  return mix;
}

}  // namespace nightrun::e2e
