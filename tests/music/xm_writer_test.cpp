/*
 * Checks the XM writer by handing its bytes to libopenmpt, an independent reader, and asking what
 * it finds there. Most tests start from one small valid song and change the part they are about,
 * then look at the song's shape, its printed cells, or the sound and position after rendering. The
 * last test spoils the same song in one way after another and expects the writer to refuse it.
 * Lengths, orders and rows expected here follow from that song's numbers, so a change to it
 * reaches most of the tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "module_probe.h"
#include "xm/xm_writer.h"

namespace nightrun::testing {
namespace {

using xm::Cell;
using xm::Pattern;
using xm::Song;

// Notes count from 1 for C-0, so C-4 is 4 * 12 + 1 = 49 and A-4, nine semitones up, is 58.
constexpr std::uint8_t c4 = 49;
constexpr std::uint8_t a4 = 58;
constexpr std::uint8_t effect_f = 15;  // set speed / BPM
constexpr std::uint8_t effect_a = 10;  // volume slide

// One cycle of a sine, 64 frames: C-4 at 8363 Hz then sounds 130.7 Hz.
xm::Instrument sine_instrument() {
    xm::Instrument ins;
    ins.name = "sine";
    ins.sample.name = "sine sample";
    for (int i = 0; i < 64; ++i)
        ins.sample.data.push_back(static_cast<std::int16_t>(20000 * std::sin(2 * std::numbers::pi * i / 64)));
    // The loop covers the whole cycle, so the tone goes on without a seam. It also ends exactly at
    // the last frame, which is why moving its start by one is enough to make it invalid.
    ins.sample.loop = xm::LoopType::forward;
    ins.sample.loop_length = 64;
    return ins;
}

// Three patterns of 16, 32 and 8 rows; orders 0 1 2 1.
Song small_song(int channels = 4) {
    // The patterns differ in length so that a mixed-up order shows in the duration, and pattern 1
    // is played twice. Its single note is in the first cell.
    Song song;
    song.name = "probe";
    song.channels = channels;
    song.speed = 3;
    song.bpm = 150;
    song.restart_position = 1;
    for (int rows : {16, 32, 8}) song.patterns.emplace_back(rows, channels);
    song.orders = {0, 1, 2, 1};
    song.instruments.push_back(sine_instrument());
    song.patterns[0].at(0, 0) = Cell{c4, 1, xm::set_volume(48), 0, 0};
    return song;
}

// A tick lasts 2.5 / bpm seconds and a row lasts speed ticks: 16 rows at speed 3 and 150 bpm take
// 0.8 s.
double seconds_of(int rows, int speed, int bpm) { return rows * speed * 2.5 / bpm; }

TEST(XmWriter, LoadsWithTheSongsShapeAndLength) {
    const auto loaded = load_module(xm::write_xm(small_song()));
    auto& m = *loaded.module;
    EXPECT_EQ(loaded.log, "");
    EXPECT_EQ(m.get_metadata("type"), "xm");
    EXPECT_EQ(m.get_metadata("title"), "probe");
    EXPECT_EQ(m.get_num_channels(), 4);
    EXPECT_EQ(m.get_num_orders(), 4);
    EXPECT_EQ(m.get_num_patterns(), 3);
    EXPECT_EQ(m.get_num_instruments(), 1);
    EXPECT_EQ(m.get_instrument_names().at(0), "sine");
    // The 32-row pattern counts twice, which makes 88 rows or 4.4 s. The jump back to the restart
    // position adds nothing.
    EXPECT_NEAR(m.get_duration_seconds(), seconds_of(16 + 32 + 8 + 32, 3, 150), 0.01);
}

// Goes past the 32 channels of FastTracker 2 itself and includes an odd count; the loader must
// accept them without a remark.
TEST(XmWriter, ChannelCountsUpToSixtyFourLoad) {
    for (int channels : {1, 4, 7, 32, 40, 64}) {
        const auto loaded = load_module(xm::write_xm(small_song(channels)));
        EXPECT_EQ(loaded.module->get_num_channels(), channels);
        EXPECT_EQ(loaded.log, "") << channels << " channels";
    }
}

// Every combination of present fields, including the full cell that is
// stored unpacked, reads back as written.
TEST(XmWriter, PackedCellsReadBackUnchanged) {
    // Pattern 1 has 32 rows, so it has room for one cell to a row, and five channels let the cells
    // move sideways as they go down.
    Song song = small_song(5);
    Pattern& p = song.patterns[1];
    const std::vector<Cell> cells = {
        {c4, 1, xm::set_volume(64), effect_a, 0x0f},  // every field
        {a4, 0, 0, 0, 0},
        {0, 1, 0, 0, 0},
        {0, 0, xm::set_volume(0), 0, 0},
        {0, 0, 0, effect_a, 0},
        {0, 0, 0, 0, 0x20},  // arpeggio: effect 0 with a parameter
        {xm::key_off, 0, 0, 0, 0},
        {96, 1, xm::set_volume(10), 0, 0},
        {1, 0, 0, effect_f, 0x05},
    };
    // Cell i goes to row i, channel i modulo 5: cell 5 is back in channel 0. A packed cell of the
    // wrong length would shift those that follow it.
    for (std::size_t i = 0; i < cells.size(); ++i) p.at(static_cast<int>(i), static_cast<int>(i % 5)) = cells[i];
    const auto loaded = load_module(xm::write_xm(song));
    auto& m = *loaded.module;
    // Prints one cell of pattern 1. The width of 0 sets no limit and the last argument pads the
    // text, so empty fields appear as dots.
    auto text = [&](int row, int channel) { return m.format_pattern_row_channel(1, row, channel, 0, true); };
    // Cells as libopenmpt prints them, which names each octave one higher
    // than FastTracker 2 does (XM's C-4 shows as C-5).
    const std::vector<std::string> expected = {
        "C-5 01v40 A0F", "A-5 .. .. ...", "... 01 .. ...", "... ..v00 ...", "... .. .. A00",
        "... .. .. 020", "=== .. .. ...", "B-8 01v0A ...", "C-1 .. .. F05",
    };
    for (std::size_t i = 0; i < cells.size(); ++i)
        EXPECT_EQ(text(static_cast<int>(i), static_cast<int>(i % 5)), expected[i]) << "cell " << i;
    // The last cell of the pattern and one in the middle were never set and must still be empty.
    EXPECT_EQ(text(31, 4), "... .. .. ...");
    EXPECT_EQ(text(20, 2), "... .. .. ...");
}

TEST(XmWriter, SampleDataAndTuningSound) {
    Song song = small_song(1);
    song.instruments[0].sample.relative_note = 12;  // one octave up: 261.4 Hz
    const auto loaded = load_module(xm::write_xm(song));
    const auto frames = render(*loaded.module, 0.3);
    // The first 2400 frames, 50 ms, are skipped to measure the steady tone. Twelve semitones
    // double the 8363 frames a second, and 64 frames make one cycle.
    EXPECT_NEAR(frequency_of({frames.begin() + 2400, frames.end()}, probe_rate), 8363.0 * 2 / 64, 2.0);
    EXPECT_GT(level_of(frames).rms, 0.05);
}

TEST(XmWriter, SongLoopsBackToTheRestartPosition) {
    const auto loaded = load_module(xm::write_xm(small_song()));
    auto& m = *loaded.module;
    // Without endless repeat the rendering would stop at the end of the song.
    m.set_repeat_count(-1);
    const double length = m.get_duration_seconds();
    // Four rows past the end. The samples are thrown away, since only the position the player has
    // reached matters.
    render(m, length + seconds_of(4, 3, 150));
    // Orders 1 and 3 play the same pattern, so the order number is what shows that the song went
    // back to the restart position.
    EXPECT_EQ(m.get_current_order(), 1);
    EXPECT_EQ(m.get_current_row(), 4);
}

// The envelope holds at its sustain point until the key-off, then falls to
// silence over its last points.
TEST(XmWriter, VolumeEnvelopeHoldsUntilKeyOff) {
    Song song = small_song(1);
    auto& env = song.instruments[0].volume_envelope;
    // Points are a tick and a level. The sustain is an index, so 1 holds the note at tick 4 with
    // level 64 until the key-off.
    env.points = {{0, 64}, {4, 64}, {8, 0}};
    env.sustain = 1;
    song.patterns[0].at(0, 0) = Cell{c4, 1, 0, 0, 0};
    song.patterns[0].at(8, 0).note = xm::key_off;  // tick 24
    const auto loaded = load_module(xm::write_xm(song));
    const auto frames = render(*loaded.module, seconds_of(16, 3, 150));
    // One tick is 1/60 s, about 800 frames.
    const double tick = 2.5 / 150;
    const auto at = [&](double ticks) { return static_cast<std::size_t>(ticks * tick * probe_rate); };
    // Ticks 16 to 22 lie before the key-off at 24 and must sound, although the envelope unheld
    // would have ended at 8. After the key-off the fall takes 4 ticks, to 28, so ticks 34 to 44
    // must be silent.
    EXPECT_GT(level_of(frames, at(16), at(6)).rms, 0.03);
    EXPECT_LT(level_of(frames, at(34), at(10)).peak, 0.001);
}

// A change that makes a valid song invalid, with the words to print if it is accepted.
struct BadSong {
    const char* what;
    std::function<void(Song&)> spoil;
};

TEST(XmWriter, RefusesSongsNoXmCanHold) {
    // The values sit just past a limit where there is one: order 3 with patterns 0 to 2, restart 4
    // with four orders, instrument 2 with one instrument, 65 channels.
    const std::vector<BadSong> cases = {
        {"no channels", [](Song& s) { s.channels = 0; }},
        {"65 channels", [](Song& s) { s.channels = 65; }},
        {"speed 0", [](Song& s) { s.speed = 0; }},
        {"bpm 31", [](Song& s) { s.bpm = 31; }},
        {"empty order list", [](Song& s) { s.orders.clear(); }},
        {"order names missing pattern", [](Song& s) { s.orders.push_back(3); }},
        {"restart past the end", [](Song& s) { s.restart_position = 4; }},
        {"pattern of other width", [](Song& s) { s.patterns.emplace_back(8, 3); }},
        {"note 98", [](Song& s) { s.patterns[0].at(1, 1).note = 98; }},
        {"missing instrument", [](Song& s) { s.patterns[0].at(1, 1).instrument = 2; }},
        {"loop past the sample", [](Song& s) { s.instruments[0].sample.loop_start = 1; }},
        {"empty loop", [](Song& s) { s.instruments[0].sample.loop_length = 0; }},
        {"envelope not from tick 0",
         [](Song& s) { s.instruments[0].volume_envelope.points = {{1, 64}, {5, 0}}; }},
        {"envelope ticks fall",
         [](Song& s) { s.instruments[0].volume_envelope.points = {{0, 64}, {5, 30}, {5, 0}}; }},
        {"sustain past the points",
         [](Song& s) {
             // With one point the only valid sustain index is 0.
             s.instruments[0].volume_envelope.points = {{0, 64}};
             s.instruments[0].volume_envelope.sustain = 1;
         }},
        {"too large to pack",
         [](Song& s) {
             // Five bytes for a full cell make 256 * 64 * 5 = 81920, more than the 16-bit size
             // field of a pattern can say. The channels, orders and restart position are changed
             // along with the pattern so that the song is valid in the other respects and is
             // refused for its size.
             s.channels = 64;
             s.patterns = {Pattern(256, 64)};
             s.orders = {0};
             s.restart_position = 0;
             for (int r = 0; r < 256; ++r)
                 for (int c = 0; c < 64; ++c) s.patterns[0].at(r, c) = Cell{c4, 1, 0x20, 1, 1};
         }},
    };
    for (const auto& c : cases) {
        // A fresh song for each case, so that one fault cannot hide behind the one before.
        Song song = small_song();
        c.spoil(song);
        EXPECT_THROW(xm::write_xm(song), xm::InvalidSong) << c.what;
    }
}

}  // namespace
}  // namespace nightrun::testing
