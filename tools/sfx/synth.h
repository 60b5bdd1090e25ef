// Sound synthesis shared by the sound-effect tool and the XM tool: one-shot
// layered sounds rendered in time, and seamless looping tones built from
// harmonics for sustained instruments.
#pragma once

#include <cstdint>
#include <vector>

namespace nightrun::synth {

enum class Wave { sine, square, saw, triangle, noise };

inline constexpr double c4_hz = 261.6255653005986;
inline constexpr double a4_hz = 440.0;

// One voice of a one-shot sound: an oscillator with a pitch slide, an
// amplitude envelope and an optional filter, placed at `start` seconds.
struct Layer {
    Wave wave = Wave::sine;
    double duty = 0.5;        // pulse width of the square wave, 0..1
    double pitch_hz = a4_hz;  // at the layer's start
    double slide_to_hz = 0;   // 0: no slide
    double slide_time = 0;    // seconds to reach slide_to_hz, gliding evenly in pitch
    double vibrato_hz = 0;
    double vibrato_semitones = 0;
    double start = 0;         // seconds
    double length = 0.25;     // seconds
    double attack = 0.002;    // seconds of linear rise
    double hold = 0;          // seconds at full level after the attack
    double decay = 0;         // time constant of the exponential fall after the hold; 0: none
    double release = 0.01;    // linear fade to silence over the layer's last seconds
    double volume = 0.5;      // 0..1
    double lowpass_hz = 0;    // 0: off
    double highpass_hz = 0;   // 0: off
    double resonance = 0.707; // filter Q
    std::uint32_t seed = 1;   // noise generator start, so builds repeat exactly
};

// Sum of the layers at `rate` frames per second, as long as the latest layer
// end; the mix is scaled down if its peak would clip.
std::vector<float> render_layers(const std::vector<Layer>& layers, int rate);

// A sustained tone, one loop of which is the whole table.
struct ToneSpec {
    Wave wave = Wave::saw;
    double duty = 0.5;
    int harmonics = 64;       // highest partial kept
    double lowpass_hz = 0;    // partial roll-off, as heard when C-4 is played; 0: off
    int voices = 1;           // detuned copies layered for a chorus
    double detune_cents = 0;  // spread of the copies, from -detune to +detune
    std::uint32_t seed = 1;
};

struct ToneTable {
    std::vector<float> frames;  // loops seamlessly from the last frame to the first
    double rate_at_c4 = 0;      // playback rate at which the table sounds C-4
};

inline constexpr int tone_period = 256;  // frames per cycle of a single voice

ToneTable render_tone(const ToneSpec& recipe);

// Full-scale 16-bit conversion with rounding and clamping.
std::vector<std::int16_t> to_pcm16(const std::vector<float>& frames);

// Mono 16-bit PCM RIFF WAVE file.
std::vector<std::uint8_t> wav_file(const std::vector<std::int16_t>& frames, int rate);

}  // namespace nightrun::synth
