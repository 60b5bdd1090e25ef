// The music and sounds the build put into the run directory.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "module_probe.h"

namespace nightrun::testing {
namespace {

const std::string module_path = std::string(NIGHTRUN_RUN_DIR) + "/stlum.xm";
constexpr int most_voices = 32;  // the game gives the music at most this many
// Seconds, measured on the part that repeats and not on the whole piece.
constexpr double shortest_loop = 60.0;

// The XM header keeps the restart position as a little-endian 16-bit number at offset 66. It is an
// index into the order list, not a pattern or a row. at() throws on a file too short to have one.
int restart_position(const std::vector<std::uint8_t>& xm) { return xm.at(66) | xm.at(67) << 8; }

// An empty loader log and empty warnings are both required, since a player may load a damaged
// module and merely remark on it.
TEST(BuiltMusic, LoadsCleanlyWithEnoughChannelsAndLength) {
    const auto bytes = read_bytes(module_path);
    ASSERT_FALSE(bytes.empty()) << module_path;
    const auto loaded = load_module(bytes);
    auto& m = *loaded.module;
    EXPECT_EQ(loaded.log, "");
    EXPECT_EQ(m.get_metadata("type"), "xm");
    EXPECT_EQ(m.get_metadata("warnings"), "");
    EXPECT_GE(m.get_num_channels(), 6);
    EXPECT_LE(m.get_num_channels(), most_voices);
    EXPECT_GE(m.get_num_instruments(), 4);
    // The part that repeats, from the restart position to the end, is long
    // enough not to wear thin.
    const double length = m.get_duration_seconds();
    // Seeking returns the time in seconds at which that order starts. A piece of 100 s that
    // restarts at 30 s repeats 70 s, which is enough.
    const double restart_at = m.set_position_order_row(restart_position(bytes), 0);
    EXPECT_GE(length - restart_at, shortest_loop);
}

TEST(BuiltMusic, LoopsToItsRestartPositionAndNeverFallsSilentOrClips) {
    const auto bytes = read_bytes(module_path);
    auto loaded = load_module(bytes);
    auto& m = *loaded.module;
    // -1 repeats forever. Without it, reading would stop at the end of the song and the jump back
    // would never be played.
    m.set_repeat_count(-1);
    const double length = m.get_duration_seconds();
    // One second past the end puts the player just after the jump, so it should be inside the
    // order at the restart position.
    const auto frames = render(m, length + 1.0);
    EXPECT_EQ(m.get_current_order(), restart_position(bytes));
    EXPECT_LT(level_of(frames).peak, 0.99);
    // Windows of five seconds, 240000 frames, laid end to end. A remainder shorter than a window
    // is not measured: a 12 s render is checked from 0 and from 5 s.
    const std::size_t window = probe_rate * 5;
    for (std::size_t first = 0; first + window <= frames.size(); first += window)
        EXPECT_GT(level_of(frames, first, window).rms, 0.01) << "quiet from " << first / probe_rate << " s";
}

// A second, independent player agrees on the length and has nothing to
// complain about.
TEST(BuiltMusic, XmpAgreesOnTheLength) {
    if (std::system("command -v xmp >/dev/null 2>&1") != 0) GTEST_SKIP() << "xmp is not installed";
    // stderr is joined to the report so that warnings can be searched for in the same text as the
    // duration.
    FILE* pipe = popen(("xmp --load-only -v '" + module_path + "' 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string report;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) report += buffer;
    ASSERT_EQ(pclose(pipe), 0) << report;
    const auto line = report.find("Duration");
    int minutes = 0;
    int seconds = 0;
    // Text such as "Duration : 3min20s" gives 3 and 20, so 200 seconds. Spaces in the format match
    // a run of spaces of any length.
    ASSERT_TRUE(line != std::string::npos &&
                std::sscanf(report.c_str() + line, "Duration : %dmin%ds", &minutes, &seconds) == 2)
        << report;
    const double xmp_seconds = minutes * 60 + seconds;
    const auto loaded = load_module(read_bytes(module_path));
    // xmp is read in whole seconds, so the two lengths may differ by up to one.
    EXPECT_NEAR(xmp_seconds, loaded.module->get_duration_seconds(), 1.0);
    // Leaving off the first letter finds both "Warning" and "warning".
    EXPECT_EQ(report.find("arning"), std::string::npos) << report;
    EXPECT_NE(report.find("Channels     : " + std::to_string(loaded.module->get_num_channels())), std::string::npos);
}

// All zero until read, so a file that is not a WAVE fails the format check in the tests. The
// frames are scaled to -1..1, with one entry per 16-bit sample, which equals one per frame only
// for mono.
struct Wav {
    int format = 0, channels = 0, rate = 0, bits = 0;
    std::vector<float> frames;
};

// Reads a little-endian number from its highest byte down: 44 AC gives AC * 256 + 44 in hex, which
// is 44100. at() throws when the field runs past the end.
int le(const std::vector<std::uint8_t>& b, std::size_t at, int bytes) {
    int v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b.at(at + static_cast<std::size_t>(i));
    return v;
}

// Reads a canonical RIFF WAVE file, chunk by chunk.
Wav read_wav(const std::string& path) {
    const auto b = read_bytes(path);
    Wav wav;
    if (b.size() < 12 || std::string(b.begin(), b.begin() + 4) != "RIFF" ||
        std::string(b.begin() + 8, b.begin() + 12) != "WAVE")
        return wav;
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const std::string id(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + 4));
        const auto size = static_cast<std::size_t>(le(b, at + 4, 4));
        // The offsets count from the chunk's 8-byte header. The jump from 12 to 22 passes over the
        // byte rate and the block size, which are not needed.
        if (id == "fmt ") {
            wav.format = le(b, at + 8, 2);
            wav.channels = le(b, at + 10, 2);
            wav.rate = le(b, at + 12, 4);
            wav.bits = le(b, at + 22, 2);
        } else if (id == "data" && wav.bits == 16) {
            // Stops at the declared size or at the end of the file, whichever comes first, and
            // drops an odd last byte. The samples are read only if the format chunk came before
            // them, since the bit depth is known from there.
            for (std::size_t i = 0; i + 1 < size && at + 9 + i < b.size(); i += 2)
                wav.frames.push_back(static_cast<std::int16_t>(le(b, at + 8 + i, 2)) / 32768.0f);
        }
        // Chunks are padded to an even length and the padding is not counted in their size: a size
        // of 5 moves on by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return wav;
}

// The shortest length is allowed, the longest is not.
struct SoundCase {
    const char* file;
    double shortest, longest;  // seconds
};

// The order matters: the datafile test takes the index in this list as the object number in
// sfx.dat.
const std::vector<SoundCase> sounds = {
    {"00_pickup.wav", 0.05, 0.4},
    {"01_end.wav", 1.5, 2.0},
};

TEST(BuiltSounds, WavsAreMonoPcmOfTheRightLength) {
    for (const auto& s : sounds) {
        const auto wav = read_wav(std::string(NIGHTRUN_SFX_WAV_DIR) + "/" + s.file);
        EXPECT_EQ(wav.format, 1) << s.file;
        EXPECT_EQ(wav.channels, 1) << s.file;
        EXPECT_EQ(wav.bits, 16) << s.file;
        // Asserted because the next line divides by the rate.
        ASSERT_GT(wav.rate, 0) << s.file;
        const double seconds = static_cast<double>(wav.frames.size()) / wav.rate;
        EXPECT_GE(seconds, s.shortest) << s.file;
        EXPECT_LT(seconds, s.longest) << s.file;
        const auto whole = level_of(wav.frames);
        EXPECT_GT(whole.peak, 0.2) << s.file;
        EXPECT_LT(whole.peak, 0.99) << s.file;
        // it fades out rather than stopping with a click
        const auto tail = static_cast<std::size_t>(wav.rate / 100);
        EXPECT_LT(level_of(wav.frames, wav.frames.size() - tail, tail).peak, 0.02) << s.file;
    }
}

// Allegro itself reads sfx.dat: object n is sound n, nothing else comes first.
TEST(BuiltSounds, DatafileHoldsThePickupThenTheEndSample) {
    // Allegro has to be installed before its datafile routines are used; SYSTEM_NONE does that
    // without a display.
    ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, atexit), 0);
    DATAFILE* sfx = load_datafile((std::string(NIGHTRUN_RUN_DIR) + "/sfx.dat").c_str());
    ASSERT_NE(sfx, nullptr);
    for (std::size_t n = 0; n < sounds.size(); ++n) {
        // The data pointer is untyped, so the type must be settled before it is cast to a SAMPLE.
        ASSERT_EQ(sfx[n].type, DAT_SAMPLE) << n;
        const auto* sample = static_cast<const SAMPLE*>(sfx[n].dat);
        const auto wav = read_wav(std::string(NIGHTRUN_SFX_WAV_DIR) + "/" + sounds[n].file);
        EXPECT_EQ(sample->len, wav.frames.size()) << n;
        EXPECT_EQ(sample->freq, wav.rate) << n;
        EXPECT_EQ(sample->stereo, 0) << n;
    }
    // Allegro closes a datafile's array with an entry of type DAT_END, so finding it here shows
    // that no further object follows.
    EXPECT_EQ(sfx[sounds.size()].type, DAT_END);
    unload_datafile(sfx);
}

}  // namespace
}  // namespace nightrun::testing
