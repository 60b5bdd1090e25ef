/*
 * Computes sound as float samples in two ways. For effects, each layer runs through oscillator,
 * filters and envelope and is added to a shared mix, which is turned down only if its peak is too
 * high. For tones, a loop table is summed from sines or made of filtered noise, then scaled to a
 * fixed peak. to_pcm16 and wav_file turn samples into the bytes of a file. Random values come from
 * the seeds in the recipes, so equal input gives equal sound.
 */
#include "sfx/synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string_view>

namespace nightrun::synth {
namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;
constexpr float clip_peak = 0.98f;
constexpr float tone_peak = 0.9f;
constexpr int chorus_cycles = 256;  // cycles of the centre voice in one chorus loop

// A xorshift generator: zero would stay zero for ever, so seed 0 runs as 1. As the state is never
// 0, next() stays strictly between -1 and 1.
class Noise {
public:
    explicit Noise(std::uint32_t seed) : state_(seed ? seed : 1) {}
    double next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<double>(state_) / 2147483648.0 - 1.0;
    }

private:
    std::uint32_t state_;
};

// Second-order filter in the well-known "cookbook" form.
class Biquad {
public:
    enum class Kind { lowpass, highpass };

    Biquad(Kind kind, double cutoff_hz, double q, double rate) {
        // The cutoff is held below half the rate, where the filter formulas break down: at 22050
        // frames a second, 20000 Hz becomes 9922.5 Hz.
        const double w = two_pi * std::min(cutoff_hz, rate * 0.45) / rate;
        const double alpha = std::sin(w) / (2.0 * q);
        const double c = std::cos(w);
        const double a0 = 1.0 + alpha;
        const double side = kind == Kind::lowpass ? (1.0 - c) / 2.0 : (1.0 + c) / 2.0;
        // Dividing by a0 here saves step() from doing it for each sample.
        b0_ = side / a0;
        b1_ = (kind == Kind::lowpass ? 1.0 - c : -(1.0 + c)) / a0;
        b2_ = side / a0;
        a1_ = -2.0 * c / a0;
        a2_ = (1.0 - alpha) / a0;
    }

    double step(double x) {
        const double y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
        // The older value moves first; the other way round, both slots would hold the newest
        // sample.
        x2_ = x1_;
        x1_ = x;
        y2_ = y1_;
        y1_ = y;
        return y;
    }

private:
    double b0_, b1_, b2_, a1_, a2_;
    double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

// Smooths the jump of a naive saw or square where the phase wraps, which
// keeps the aliasing of bright waves down.
double poly_blep(double phase, double step) {
    // The correction is non-zero only within one step of the wrap. With step 0.1, phase 0.95 gives
    // 0.25 and phase 0.05 gives -0.25.
    if (phase < step) {
        const double t = phase / step;
        return t + t - t * t - 1.0;
    }
    if (phase > 1.0 - step) {
        const double t = (phase - 1.0) / step;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

double oscillator(Wave wave, double phase, double step, double duty, Noise& noise) {
    switch (wave) {
    case Wave::sine: return std::sin(two_pi * phase);
    case Wave::saw: return 2.0 * phase - 1.0 - poly_blep(phase, step);
    case Wave::square: {
        const double naive = phase < duty ? 1.0 : -1.0;
        // The rise is at phase 0 and the fall at duty. The shifted phase is 0 where phase equals
        // duty, so the same correction, subtracted, smooths the fall.
        return naive + poly_blep(phase, step) - poly_blep(std::fmod(phase + 1.0 - duty, 1.0), step);
    }
    case Wave::triangle: return 4.0 * std::abs(phase - 0.5) - 1.0;
    // Phase and step are not used here, so pitch, slide and vibrato do not change a noise layer.
    case Wave::noise: return noise.next();
    }
    return 0.0;
}

// decay is a time constant, not a duration: with attack 0.01, hold 0.02 and decay 0.1, the level
// at 0.13 s is exp(-1), about 0.37. Release is multiplied on top, so it can overlap the other
// stages and still reach zero at the end.
double envelope(const Layer& l, double t) {
    double level = 1.0;
    if (l.attack > 0 && t < l.attack) {
        level = t / l.attack;
    } else if (l.decay > 0 && t > l.attack + l.hold) {
        level = std::exp(-(t - l.attack - l.hold) / l.decay);
    }
    const double left = l.length - t;
    if (l.release > 0 && left < l.release) level *= std::max(0.0, left / l.release);
    return level;
}

double pitch_at(const Layer& l, double t) {
    double hz = l.pitch_hz;
    if (l.slide_to_hz > 0 && l.slide_time > 0) {
        const double progress = std::min(t / l.slide_time, 1.0);
        // The slide moves by equal ratios in equal times: from 880 to 220 Hz, the halfway point is
        // 440 Hz. Afterwards the pitch stays at the target.
        hz *= std::pow(l.slide_to_hz / l.pitch_hz, progress);
    }
    if (l.vibrato_hz > 0 && l.vibrato_semitones != 0)
        hz *= std::exp2(l.vibrato_semitones * std::sin(two_pi * l.vibrato_hz * t) / 12.0);
    return hz;
}

// Needs a mix that reaches the layer's last frame, as no bounds are checked here; render_layers
// sizes it.
void add_layer(std::vector<float>& mix, const Layer& l, int rate) {
    const auto first = static_cast<std::size_t>(std::lround(l.start * rate));
    const auto count = static_cast<std::size_t>(std::lround(l.length * rate));
    Noise noise(l.seed);
    std::vector<Biquad> filters;
    if (l.lowpass_hz > 0) filters.emplace_back(Biquad::Kind::lowpass, l.lowpass_hz, l.resonance, rate);
    if (l.highpass_hz > 0)
        filters.emplace_back(Biquad::Kind::highpass, l.highpass_hz, l.resonance, rate);
    double phase = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / rate;
        // At most half a cycle per frame, the highest frequency the rate can carry.
        const double step = std::min(pitch_at(l, t) / rate, 0.5);
        double v = oscillator(l.wave, phase, step, l.duty, noise);
        for (auto& f : filters) v = f.step(v);
        // The envelope comes after the filters, so their ringing fades with it.
        mix[first + i] += static_cast<float>(v * envelope(l, t) * l.volume);
        // Adding up steps keeps the wave continuous while the pitch changes. Taking off the whole
        // part keeps phase within one cycle, as the oscillator expects.
        phase += step;
        phase -= std::floor(phase);
    }
}

float peak_of(const std::vector<float>& frames) {
    float peak = 0.0f;
    for (float v : frames) peak = std::max(peak, std::abs(v));
    return peak;
}

void scale_to(std::vector<float>& frames, float peak) {
    const float now = peak_of(frames);
    // Silence has no peak to scale by, and would divide by zero.
    if (now <= 0.0f) return;
    for (float& v : frames) v *= peak / now;
}

// Amplitude of partial h (1-based) of a wave with unit-ish peak; partials
// are sines, so a negative amplitude is a half-cycle shift.
double partial(Wave wave, int h, double duty) {
    const double n = h;
    switch (wave) {
    case Wave::sine: return h == 1 ? 1.0 : 0.0;
    case Wave::saw: return 2.0 / (std::numbers::pi * n);
    case Wave::square: return 4.0 / (std::numbers::pi * n) * std::sin(std::numbers::pi * n * duty);
    case Wave::triangle:
        // Odd partials only, with alternating signs: 1 is positive, 3 negative, 5 positive.
        return h % 2 ? 8.0 / (std::numbers::pi * std::numbers::pi * n * n) * (h % 4 == 1 ? 1 : -1)
                     : 0.0;
    case Wave::noise: return 0.0;
    }
    return 0.0;
}

double lowpass_gain(double hz, double cutoff_hz) {
    if (cutoff_hz <= 0) return 1.0;
    const double r = hz / cutoff_hz;
    // The gain is about 0.71 at the cutoff and 0.24 an octave above it.
    return 1.0 / std::sqrt(1.0 + r * r * r * r);
}

// Each voice runs a whole number of cycles over the table, so the loop
// point falls on a cycle boundary of every voice and partial.
std::vector<float> additive_tone(const ToneSpec& recipe, std::size_t frames, int centre_cycles) {
    std::vector<double> sine(frames);
    // One sine cycle over the whole table; a partial reads it with a whole-number stride, so it
    // ends where it began.
    for (std::size_t i = 0; i < frames; ++i) sine[i] = std::sin(two_pi * i / frames);
    std::vector<double> mix(frames, 0.0);
    // At C-4 a cycle lasts tone_period frames, so higher partials would reach half the rate and
    // alias.
    const int top = std::min(recipe.harmonics, tone_period / 2 - 1);
    Noise offsets(recipe.seed);
    for (int k = 0; k < recipe.voices; ++k) {
        // Spreads the voices evenly from -1 to 1: three get -1, 0 and 1, a single one gets 0.
        const double spread = recipe.voices > 1 ? 2.0 * k / (recipe.voices - 1) - 1.0 : 0.0;
        // Rounding makes the detuning approximate: 256 cycles raised by 10 cents is 257.48, which
        // becomes 257.
        const auto cycles = static_cast<std::size_t>(
            std::lround(centre_cycles * std::exp2(spread * recipe.detune_cents / 1200.0)));
        const auto offset = k == 0 ? 0
                                   : static_cast<std::size_t>((offsets.next() + 1.0) / 2.0 * frames) %
                                         frames;
        for (int h = 1; h <= top; ++h) {
            const double a = partial(recipe.wave, h, recipe.duty) * lowpass_gain(h * c4_hz, recipe.lowpass_hz);
            if (a == 0.0) continue;
            const std::size_t step = cycles * static_cast<std::size_t>(h) % frames;
            // Multiplying the offset by h shifts the partials together, which keeps the voice's
            // wave shape.
            std::size_t index = offset * static_cast<std::size_t>(h) % frames;
            for (std::size_t i = 0; i < frames; ++i) {
                mix[i] += a * sine[index];
                index += step;
                // Index and step are both below frames, so one subtraction is enough.
                if (index >= frames) index -= frames;
            }
        }
    }
    return {mix.begin(), mix.end()};
}

// Looping noise: filtered twice round, so the filter state at the loop
// point matches where the table starts again.
std::vector<float> noise_tone(const ToneSpec& recipe, std::size_t frames, double rate) {
    Noise noise(recipe.seed);
    std::vector<double> white(frames);
    for (auto& v : white) v = noise.next();
    std::vector<float> out(frames);
    Biquad filter(Biquad::Kind::lowpass, recipe.lowpass_hz > 0 ? recipe.lowpass_hz : rate * 0.45, 0.707, rate);
    // Both passes read the same white noise, and the second overwrites the first.
    for (int pass = 0; pass < 2; ++pass)
        for (std::size_t i = 0; i < frames; ++i) out[i] = static_cast<float>(filter.step(white[i]));
    return out;
}

}  // namespace

std::vector<float> render_layers(const std::vector<Layer>& layers, int rate) {
    double end = 0.0;
    for (const auto& l : layers) end = std::max(end, l.start + l.length);
    // The extra frame covers rounding: a start and a length of half a frame each round up to 1,
    // needing 2 frames, while their sum rounds to 1.
    std::vector<float> mix(static_cast<std::size_t>(std::lround(end * rate)) + 1, 0.0f);
    for (const auto& l : layers) add_layer(mix, l, rate);
    // Quieter mixes are left alone, so the volumes in a recipe keep their meaning.
    if (peak_of(mix) > clip_peak) scale_to(mix, clip_peak);
    return mix;
}

ToneTable render_tone(const ToneSpec& recipe) {
    ToneTable tone;
    // Played at this rate, one cycle of tone_period frames sounds at c4_hz.
    tone.rate_at_c4 = tone_period * c4_hz;
    // Detuned voices need many cycles in the loop, since within a single one their whole-number
    // cycle counts could hardly differ.
    const bool long_loop = recipe.voices > 1 || recipe.wave == Wave::noise;
    const auto cycles = long_loop ? chorus_cycles : 1;
    const auto frames = static_cast<std::size_t>(tone_period) * cycles;
    tone.frames = recipe.wave == Wave::noise ? noise_tone(recipe, frames, tone.rate_at_c4)
                                           : additive_tone(recipe, frames, cycles);
    scale_to(tone.frames, tone_peak);
    return tone;
}

std::vector<std::int16_t> to_pcm16(const std::vector<float>& frames) {
    std::vector<std::int16_t> out;
    out.reserve(frames.size());
    for (float v : frames)
        out.push_back(static_cast<std::int16_t>(std::clamp(std::lround(v * 32767.0f), -32768L, 32767L)));
    return out;
}

std::vector<std::uint8_t> wav_file(const std::vector<std::int16_t>& frames, int rate) {
    std::vector<std::uint8_t> out;
    // WAVE numbers are stored low byte first: 1000, or 0x03e8, is written as e8 03.
    auto u16 = [&](std::uint32_t v) {
        out.push_back(static_cast<std::uint8_t>(v & 0xff));
        out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xff));
    };
    auto u32 = [&](std::uint32_t v) {
        u16(v & 0xffff);
        u16(v >> 16);
    };
    auto tag = [&](std::string_view t) {
        for (char c : t) out.push_back(static_cast<std::uint8_t>(c));
    };
    constexpr std::uint32_t bytes_per_frame = 2;
    const auto data_bytes = static_cast<std::uint32_t>(frames.size()) * bytes_per_frame;
    constexpr std::uint32_t header_bytes = 44;
    out.reserve(header_bytes + data_bytes);
    tag("RIFF");
    // This size leaves out the tag before it and itself, 8 bytes: 100 frames give 36 + 200 = 236.
    u32(header_bytes - 8 + data_bytes);
    tag("WAVE");
    tag("fmt ");
    // The size of the format fields that follow, up to the data tag.
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(static_cast<std::uint32_t>(rate));
    u32(static_cast<std::uint32_t>(rate) * bytes_per_frame);
    u16(bytes_per_frame);
    u16(16);
    tag("data");
    u32(data_bytes);
    for (auto v : frames) u16(static_cast<std::uint16_t>(v));
    return out;
}

}  // namespace nightrun::synth
