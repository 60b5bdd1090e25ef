// Writes FastTracker 2 extended modules (XM, format version 0x0104) from a
// song held in memory: header, order list, packed patterns and instruments
// with one 16-bit sample each.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace nightrun::xm {

inline constexpr int min_channels = 1;
// FT2 itself stops at 32; libopenmpt and libxmp read up to 64.
inline constexpr int max_channels = 64;
inline constexpr int max_rows = 256;
inline constexpr int max_orders = 256;
inline constexpr int max_patterns = 256;
inline constexpr int max_instruments = 128;
inline constexpr int max_envelope_points = 12;
inline constexpr int max_volume = 64;

// Note numbers of a pattern cell: 0 is "no note", 1 is C-0 ... 96 is B-7.
inline constexpr std::uint8_t no_note = 0;
inline constexpr std::uint8_t lowest_note = 1;
inline constexpr std::uint8_t highest_note = 96;
inline constexpr std::uint8_t key_off = 97;

// Volume column byte that sets volume v (0..64).
constexpr std::uint8_t set_volume(int v) { return static_cast<std::uint8_t>(0x10 + v); }

struct Cell {
    std::uint8_t note = no_note;
    std::uint8_t instrument = 0;  // 1-based; 0 keeps the channel's instrument
    std::uint8_t volume = 0;      // volume column byte; 0 is empty
    std::uint8_t effect = 0;
    std::uint8_t param = 0;

    bool operator==(const Cell&) const = default;
};

// rows x channels cells, row by row.
class Pattern {
public:
    Pattern(int rows, int channels)
        : rows_(rows), channels_(channels),
          cells_(static_cast<std::size_t>(rows > 0 && channels > 0 ? rows * channels : 0)) {}

    int rows() const { return rows_; }
    int channels() const { return channels_; }
    Cell& at(int row, int channel) { return cells_.at(index(row, channel)); }
    const Cell& at(int row, int channel) const { return cells_.at(index(row, channel)); }

private:
    std::size_t index(int row, int channel) const {
        if (row < 0 || row >= rows_ || channel < 0 || channel >= channels_)
            throw std::out_of_range("pattern cell out of range");
        return static_cast<std::size_t>(row * channels_ + channel);
    }

    int rows_;
    int channels_;
    std::vector<Cell> cells_;
};

enum class LoopType : std::uint8_t { none = 0, forward = 1, ping_pong = 2 };

struct Sample {
    std::string name;
    std::vector<std::int16_t> data;
    LoopType loop = LoopType::none;
    std::uint32_t loop_start = 0;   // in sample frames
    std::uint32_t loop_length = 0;  // in sample frames
    std::uint8_t volume = max_volume;
    std::int8_t finetune = 0;       // 1/128 semitone
    std::int8_t relative_note = 0;  // semitones; 0 plays C-4 at 8363 Hz
    std::uint8_t panning = 128;
};

struct EnvelopePoint {
    std::uint16_t tick = 0;
    std::uint8_t value = 0;  // 0..64
};

// An envelope with no points is switched off.
struct Envelope {
    std::vector<EnvelopePoint> points;
    std::optional<std::uint8_t> sustain;  // point index held until key off
    std::optional<std::uint8_t> loop_start;
    std::optional<std::uint8_t> loop_end;
};

enum class VibratoWave : std::uint8_t { sine = 0, square = 1, ramp_down = 2, ramp_up = 3 };

// Vibrato the player applies to every note of the instrument.
struct AutoVibrato {
    VibratoWave wave = VibratoWave::sine;
    std::uint8_t sweep = 0;  // ticks to reach full depth
    std::uint8_t depth = 0;  // 0..15; 0 is off
    std::uint8_t rate = 0;   // 0..63
};

struct Instrument {
    std::string name;
    Sample sample;  // an instrument with empty sample data is written without a sample
    Envelope volume_envelope;
    std::uint16_t fadeout = 0;  // volume drop per tick after key off (of 65536)
    AutoVibrato vibrato;
};

struct Song {
    std::string name;
    int channels = 8;
    int speed = 6;   // ticks per row
    int bpm = 125;
    int restart_position = 0;
    bool linear_frequencies = true;
    std::vector<std::uint8_t> orders;  // pattern index per song position
    std::vector<Pattern> patterns;
    std::vector<Instrument> instruments;
};

// Thrown by write_xm for a song that no XM file can hold.
class InvalidSong : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

std::vector<std::uint8_t> write_xm(const Song& song);

}  // namespace nightrun::xm
