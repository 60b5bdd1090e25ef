/*
 * Checks the compiler that turns score text into an XM song, from exact cells to the pitch that is
 * heard. Good text is compiled and compared with the song's fields, or written out as XM and
 * rendered through libopenmpt so that its frequency can be measured. Bad text must raise an error
 * with the right line number, and the command-line tools must pass such an error on as a message
 * and exit code. The expected cells and line numbers are counted by hand from the texts here, so
 * changing a text means counting again.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "module_probe.h"
#include "xm/score.h"

namespace nightrun::testing {
namespace {

using xm::Cell;

// XM numbers its notes from 1 for C-0, so C-4 is 4 * 12 + 1.
constexpr std::uint8_t note_c4 = 49;

// Pattern a puts its channels together in different ways: a transposed phrase with a line volume,
// two lines for one channel, and a delayed start. Changing a length here moves the rows the test
// below looks at.
const char* const feature_score = R"(# every kind of token
title "probe"
channels 3
speed 5
bpm 120
instrument lead tone
  wave square
  adsr 2 4 40 8
  pan 90
end
instrument drum hit
  layer wave=noise length=0.1 decay=0.02
end
phrase up C-4 E-4/2 G-4:v20
pattern a 8
  1 lead v30 @up+2 === ./3
  2 drum C-4:F03/4
  2 drum @up
  3 lead >2 C-5/8
end
pattern b 4
  3 - .:A01 ./3
end
order a b
order a
restart 1
)";

TEST(Score, CompilesEveryKindOfToken) {
    const xm::Song song = score::compile(feature_score);
    EXPECT_EQ(song.name, "probe");
    EXPECT_EQ(song.channels, 3);
    EXPECT_EQ(song.speed, 5);
    EXPECT_EQ(song.bpm, 120);
    // Patterns are numbered in the order they are defined, and the second order line adds to the
    // first: a b, then a, gives 0 1 0.
    EXPECT_EQ(song.orders, (std::vector<std::uint8_t>{0, 1, 0}));
    EXPECT_EQ(song.restart_position, 1);
    ASSERT_EQ(song.patterns.size(), 2u);
    const auto& a = song.patterns[0];
    // channel 1: the phrase two semitones up with the line's volume, then key off
    EXPECT_EQ(a.at(0, 0), (Cell{note_c4 + 2, 1, xm::set_volume(0x30), 0, 0}));
    // E-4 is 4 semitones above C-4, and the +2 on the phrase makes it 6. It lasts two rows, so row
    // 2 stays empty. Volumes are hexadecimal, so v30 is 0x30.
    EXPECT_EQ(a.at(1, 0), (Cell{note_c4 + 6, 1, xm::set_volume(0x30), 0, 0}));
    EXPECT_EQ(a.at(2, 0), Cell{});
    // The note's own v20 wins over the v30 of the line.
    EXPECT_EQ(a.at(3, 0), (Cell{note_c4 + 9, 1, xm::set_volume(0x20), 0, 0}));
    EXPECT_EQ(a.at(4, 0), (Cell{xm::key_off, 0, 0, 0, 0}));
    EXPECT_EQ(a.at(7, 0), Cell{});
    // channel 2: two lines continue each other
    EXPECT_EQ(a.at(0, 1), (Cell{note_c4, 2, 0, 15, 0x03}));
    // The first drum line fills rows 0 to 3, so the second begins at row 4. The phrase is not
    // transposed here, and its G-4 lands on row 7.
    EXPECT_EQ(a.at(4, 1), (Cell{note_c4, 2, 0, 0, 0}));
    EXPECT_EQ(a.at(7, 1), (Cell{note_c4 + 7, 2, xm::set_volume(0x20), 0, 0}));
    // channel 3: delayed by two rows, the overhang dropped
    EXPECT_EQ(a.at(1, 2), Cell{});
    // The note starts at row 2 and asks for 8 rows, which would end at row 10 of 8. For a delayed
    // line the excess is cut off and is not a fault.
    EXPECT_EQ(a.at(2, 2), (Cell{note_c4 + 12, 1, 0, 0, 0}));
    EXPECT_EQ(song.patterns[1].at(0, 2), (Cell{0, 0, 0, 10, 0x01}));

    ASSERT_EQ(song.instruments.size(), 2u);
    const auto& lead = song.instruments[0];
    EXPECT_EQ(lead.name, "lead");
    EXPECT_EQ(lead.sample.panning, 90);
    EXPECT_EQ(lead.sample.loop, xm::LoopType::forward);
    EXPECT_EQ(lead.sample.loop_length, lead.sample.data.size());
    ASSERT_EQ(lead.volume_envelope.points.size(), 4u);
    // The adsr times add up along the envelope: 2 + 4 = 6 for the sustain point at level 40, then
    // 6 + 8 = 14 for the end of the release.
    EXPECT_EQ(lead.volume_envelope.points[2].tick, 6);
    EXPECT_EQ(lead.volume_envelope.points[2].value, 40);
    EXPECT_EQ(lead.volume_envelope.points[3].tick, 14);
    EXPECT_EQ(lead.volume_envelope.sustain, 2);
    const auto& drum = song.instruments[1];
    EXPECT_EQ(drum.sample.loop, xm::LoopType::none);
    // A layer's length is in seconds at 44100 samples a second, so 0.1 gives 4410, with room for
    // rounding.
    EXPECT_NEAR(static_cast<double>(drum.sample.data.size()), 0.1 * 44100, 2);
}

// The frequency that must be heard when this instrument plays this note.
struct TuningCase {
    const char* instrument;
    const char* note;
    double hz;
};

// Tones and hits sound the pitch they are given in both ranges.
TEST(Score, InstrumentsPlayInTune) {
    const std::vector<TuningCase> cases = {
        {"sine", "A-4", 440.0},       {"sine", "A-2", 110.0},     {"saw", "E-3", 164.81},
        {"octave", "A-3", 440.0},     {"struck", "A-4", 440.0},   {"struck", "E-5", 659.26},
    };
    for (const auto& c : cases) {
        // The four instruments are in each score and the case picks one for a single note of 16
        // rows. With transpose 12, the octave instrument has to sound A-3 as 440 Hz, not 220.
        const std::string text = std::string(R"(
channels 1
instrument sine tone
end
instrument saw tone
  wave saw
  lowpass 300
end
instrument octave tone
  transpose 12
end
instrument struck hit
  layer wave=sine pitch=C-4 length=1
end
pattern p 16
  1 )") + c.instrument + " " + c.note + R"(/16
end
order p
)";
        const auto loaded = load_module(xm::write_xm(score::compile(text)));
        // A hit played above its own pitch runs faster and ends sooner: E-5 is 16 semitones over
        // C-4, so one second shrinks to about 0.4.
        const auto frames = render(*loaded.module, 0.35);  // the highest hit lasts 0.4 s
        // The first tenth of a second is left out so that the attack does not disturb the count of
        // crossings. The tolerance of half a percent is far less than a semitone, which is about 6
        // percent.
        EXPECT_NEAR(frequency_of({frames.begin() + probe_rate / 10, frames.end()}, probe_rate), c.hz,
                    c.hz * 0.005)
            << c.instrument << " " << c.note;
    }
}

struct BadScore {
    const char* text;  // after the three lines of score_prefix
    int line;
    const char* message;
};

constexpr const char* score_prefix = "channels 2\ninstrument s tone\nend\n";

TEST(Score, FaultsNameTheirLine) {
    // The line named is where the fault can be mended. A missing 'end' points to the line that
    // opened the instrument, and a phrase transposed out of range points to the line that uses it.
    // A channel left short points to that channel's line, not to the pattern's end.
    const std::vector<BadScore> cases = {
        {"tempo 5\n", 4, "unknown word 'tempo'"},
        {"speed 40\n", 4, "speed: '40' is outside 1..31"},
        {"pattern p 4\n 1 s C-4 H-4 ./2\nend\n", 5, "'H-4' is not a note"},
        {"pattern p 4\n 1 s C-4/3\n 2 s C-4/4\n 1 s C-4/2\nend\n", 7, "runs to row 5 of a 4-row pattern"},
        {"pattern p 4\n 1 s C-4/3\n 2 s C-4/4\nend\n", 5, "channel 1 fills 3 of 4 rows"},
        {"pattern p 4\n 3 s C-4/4\nend\n", 5, "channel: '3' is outside 1..2"},
        {"pattern p 4\n 1 bass C-4/4\nend\n", 5, "no instrument 'bass'"},
        {"pattern p 4\n 1 s C-4:v41/4\nend\n", 5, "must be v00..v40"},
        {"pattern p 4\n 1 s C-4:q12/4\nend\n", 5, "neither a volume"},
        {"pattern p 4\n 1 s @tune\nend\n", 5, "no phrase 'tune'"},
        {"phrase hi C-7 D-7\npattern p 2\n 1 s @hi+12\nend\n", 6, "outside C-0..B-7"},
        {"pattern p 4\nend\norder p\norder q\n", 7, "no pattern 'q'"},
        {"pattern p 4\nend\norder p\nrestart 1\n", 7, "restart position 1 is past the end"},
        {"instrument d hit\n  layer wave=noise lenght=1\nend\n", 5, "unknown layer setting 'lenght'"},
        {"instrument d hit\n  voices 3\nend\n", 5, "unknown setting 'voices' for a hit"},
        {"instrument d hit\nend\n", 4, "has no layer"},
        {"instrument t tone\n  wave sine\n", 4, "has no 'end'"},
        {"instrument s tone\nend\n", 4, "defined twice"},
        {"instrument t tone\n  envelope 0:64 5:70\nend\n", 5, "envelope level: '70' is outside 0..64"},
        {"title \"too long a title for xm\"\n", 4, "longer than 20"},
        {"phrase a C-4/256\nphrase b @a*2\n", 5, "runs past 256 rows"},
    };
    for (const auto& c : cases) {
        try {
            score::compile(std::string(score_prefix) + c.text);
            // Reached when nothing was thrown. It records a failure without leaving the loop, so
            // the remaining cases still run.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const score::Error& e) {
            EXPECT_EQ(e.line(), c.line) << c.text;
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

struct ToolRun {
    int status = 0;
    std::string output;
};

// Runs a command through the shell with stdout and stderr joined. A command ended by a signal has
// no exit code and gives -1, which matches no expected status.
ToolRun run_tool(const std::string& command) {
    ToolRun run;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) run.output += buffer;
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

struct ToolCase {
    const char* tool;
    const char* source;
    const char* text;
    const char* message;
};

// Both tools report a bad source as FILE:LINE: message and exit with 2,
// leaving no output file behind.
TEST(SoundTools, BadSourceGivesFileLineAndExitTwo) {
    const auto dir = std::filesystem::temp_directory_path() / "nightrun_music_tools";
    std::filesystem::create_directories(dir);
    const std::vector<ToolCase> cases = {
        {"nightrun-xm", "bad.score", "channels 4\nspeed 6\nbpm 90000\n", "bad.score:3: bpm"},
        {"nightrun-sfx", "bad.sfx", "rate 22050\n\nlayer wave=sine pitch=Q-4\n", "bad.sfx:3: pitch"},
        {"nightrun-sfx", "empty.sfx", "# nothing\n", "empty.sfx: no layer"},
    };
    for (const auto& c : cases) {
        const auto source = dir / c.source;
        const auto target = dir / "out.bin";
        // Removed before each run, so a file found afterwards can only come from this case.
        std::filesystem::remove(target);
        // The unnamed stream closes at the end of the statement, so the text is in the file before
        // the tool opens it.
        std::ofstream(source) << c.text;
        const auto run = run_tool(std::string(NIGHTRUN_TOOL_DIR) + "/" + c.tool + " " + source.string() + " " +
                                  target.string());
        EXPECT_EQ(run.status, 2) << c.tool;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_FALSE(std::filesystem::exists(target)) << c.tool;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace nightrun::testing
