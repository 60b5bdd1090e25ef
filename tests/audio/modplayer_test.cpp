// The module player without a sound device: loading, channel counts, what it
// renders while playing, looping and stopping, and Allegro's no-sound driver.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <libopenmpt/libopenmpt.hpp>
#include <string>
#include <vector>

#include "music_fixture.h"
#include "support/tone_modules.h"
#include "platform/modplayer.h"
#include "shell/frame.h"

namespace nightrun::testing {
namespace {

using platform::Module;

// The player's volume and current music outlive a test, so each test starts at full volume and
// ends with the music stopped. Allegro itself is set up once and shared.
class ModPlayerTest : public ::testing::Test {
protected:
  // As the game does on a machine without sound: the voices reserved, and
  // sound installed on the only driver there is, Allegro's no-sound driver.
  static void SetUpTestSuite() {
    // GoogleTest can run the suite's setup again when tests are repeated; the flag keeps Allegro
    // from being installed twice in one process.
    static bool started = false;
    if (started) return;
    started = true;
    install_allegro(SYSTEM_NONE, &errno, atexit);
    // Has to come before install_sound, which is where the reservation takes effect. The -1 leaves
    // the MIDI voices at the driver's default.
    reserve_voices(shell::max_music_voices, -1);
    install_sound(DIGI_NONE, MIDI_NONE, nullptr);
  }

  void SetUp() override { platform::set_mod_volume(255); }
  void TearDown() override { platform::stop_mod(); }

  // ASSERT_NE cannot be used in a function that returns a value, so a failed load is reported here
  // with its message and each caller stops on the null itself.
  Module* load(int channels) {
    const std::string path = files_.write("song.xm", sustained_note_xm(channels));
    Module* module = platform::load_mod(path.c_str());
    EXPECT_NE(module, nullptr) << platform::mod_error();
    return module;
  }

  ScratchFiles files_;
};

TEST_F(ModPlayerTest, NoSoundDeviceLeavesTheGameRunningSilently) {
  // Checked first, because with a real device the rest would not show what happens without one.
  ASSERT_EQ(digi_driver->id, DIGI_NONE);
  EXPECT_GE(platform::install_mod(shell::max_music_voices), 0);
  EXPECT_EQ(platform::mod_mix_rate(), 44100);

  Module* module = load(4);
  ASSERT_NE(module, nullptr);
  platform::set_mod_volume(shell::music_volume);
  platform::play_mod(module, 1);
  EXPECT_FALSE(silent(listen(0.2)));
  platform::stop_mod();
}

TEST_F(ModPlayerTest, ChannelCountAndMusicVoices) {
  struct Case {
    int channels;
    int voices;
  };
  // A module with 40 channels keeps all 40 but gets only 32 voices; smaller counts get one voice
  // for each channel.
  for (const Case c : {Case{40, 32}, Case{4, 4}, Case{32, 32}, Case{1, 1}}) {
    SCOPED_TRACE(c.channels);
    Module* module = load(c.channels);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(platform::module_channels(module), c.channels);
    EXPECT_EQ(shell::music_voices(platform::module_channels(module)), c.voices);
  }
}

TEST_F(ModPlayerTest, LoopingMusicGoesOnPastTheEndWithoutAGap) {
  Module* module = load(4);
  ASSERT_NE(module, nullptr);
  platform::play_mod(module, 1);
  // Three song lengths cross the loop point twice, and a silence of 10 ms at either crossing fails
  // the test.
  const auto heard = listen(3 * song_seconds);
  EXPECT_LT(longest_silence(between(heard, 0.05, 3 * song_seconds)), 0.01);
}

TEST_F(ModPlayerTest, MusicPlayedOnceEndsInSilenceAndRestartsFromTheBeginning) {
  Module* module = load(4);
  ASSERT_NE(module, nullptr);
  platform::play_mod(module, 0);
  const auto heard = listen(song_seconds + 1.0);
  // The margins of 0.1 s on both sides of the song's end keep the exact moment it falls silent out
  // of the comparison.
  EXPECT_FALSE(silent(between(heard, 0.1, song_seconds - 0.1)));
  EXPECT_TRUE(silent(between(heard, song_seconds + 0.1, song_seconds + 1.0)));

  // Played again without a stop in between: a song that ran out must not need one.
  platform::play_mod(module, 0);
  EXPECT_FALSE(silent(listen(0.2)));
}

TEST_F(ModPlayerTest, StopSilencesTheMusic) {
  Module* module = load(4);
  ASSERT_NE(module, nullptr);
  platform::play_mod(module, 1);
  // Without sound before the stop, the silence after it would prove nothing.
  ASSERT_FALSE(silent(listen(0.2)));
  platform::stop_mod();
  EXPECT_TRUE(silent(listen(0.5)));
}

TEST_F(ModPlayerTest, VolumeScalesTheMusic) {
  Module* module = load(4);
  ASSERT_NE(module, nullptr);
  platform::play_mod(module, 1);
  const auto full = listen(0.3);

  for (const int volume : {64, 0}) {
    SCOPED_TRACE(volume);
    platform::set_mod_volume(volume);
    // Starts the song over, so that sample i here and in `full` come from the same moment of the
    // music. At volume 64 a full sample of 10000 should come out near 2510, and the tolerance of 1
    // leaves room for rounding.
    platform::play_mod(module, 1);
    const auto scaled = listen(0.3);
    ASSERT_EQ(scaled.size(), full.size());
    for (std::size_t i = 0; i < full.size(); ++i)
      ASSERT_NEAR(scaled[i], full[i] * volume / 255.0, 1.0) << "at sample " << i;
  }
}

// libopenmpt's own rendering of a module file, looping, interleaved stereo.
std::vector<float> libopenmpt_render(const std::string& path, std::size_t frames) {
  std::ifstream in(path, std::ios::binary);
  openmpt::module module(std::vector<char>(std::istreambuf_iterator<char>(in), {}));
  // Repeats without end; a song played once would run out, reads would return 0 frames and the
  // loop below would never finish.
  module.set_repeat_count(-1);
  std::vector<float> stereo(2 * frames);
  // A read may deliver fewer frames than asked for, so the next one continues at `done`, two
  // floats further on for each frame.
  for (std::size_t done = 0; done < frames;)
    done += module.read_interleaved_stereo(platform::mod_mix_rate(), frames - done, stereo.data() + 2 * done);
  return stereo;
}

// Music that stays clear of full scale comes out exactly as the gain makes
// it, sample for sample from the first one: the limiter leaves it alone.
TEST_F(ModPlayerTest, MusicBelowFullScaleIsTheModuleAtTheGain) {
  const std::string path = files_.write("song.xm", sustained_note_xm(4));
  Module* module = platform::load_mod(path.c_str());
  ASSERT_NE(module, nullptr);
  platform::set_mod_volume(shell::music_volume);
  platform::play_mod(module, 1);
  const auto heard = listen(2 * song_seconds);
  // Two samples make one stereo frame, hence the halving.
  const auto alone = libopenmpt_render(path, heard.size() / 2);
  // Takes libopenmpt's floats, where 1.0 is full scale, to 16-bit samples. The product is narrowed
  // to float before rounding, since a double could round to a neighbouring integer and break the
  // exact comparison.
  const double gain = 32767.0 * testing::game_music_gain;
  for (std::size_t i = 0; i < heard.size(); ++i)
    ASSERT_EQ(heard[i], std::lround(static_cast<float>(alone[i] * static_cast<float>(gain)))) << "at sample " << i;
}

// A mix far past full scale is turned down just enough, smoothly: every
// sample stays below full scale, the waveform keeps its shape (no sample
// changes sign) and the music stays loud.
TEST_F(ModPlayerTest, LoudMusicIsLimitedBelowFullScaleWithoutClipping) {
  const std::string path = files_.write("loud.xm", loud_sine_xm());
  Module* module = platform::load_mod(path.c_str());
  ASSERT_NE(module, nullptr);
  platform::set_mod_volume(255);
  platform::play_mod(module, 1);
  const auto heard = listen(1.0);
  const auto alone = libopenmpt_render(path, heard.size() / 2);
  float loudest = 0;
  for (float v : alone) loudest = std::max(loudest, std::fabs(v));
  // Guards the test itself: the module's own peak must exceed 0.8, or the limiter might have
  // nothing to do and the bounds below would say little about it.
  ASSERT_GT(loudest * 2.5, 2.0) << "the test module is not loud enough";
  int peak = 0;
  for (std::size_t i = 0; i < heard.size(); ++i) {
    peak = std::max(peak, std::abs(static_cast<int>(heard[i])));
    // Near a zero crossing a sample may round to 0, which has no sign to compare, so only clearly
    // non-zero ones count.
    if (std::fabs(alone[i]) > 0.01f) {
      ASSERT_EQ(heard[i] > 0, alone[i] > 0) << "at sample " << i;
    }
  }
  // Full scale is 32767, so the peak must lie between about 88% and 95% of it: the upper bound
  // rules out clipping, the lower one a limiter that turns the music down too far.
  EXPECT_LT(peak, 31000);
  EXPECT_GT(peak, 29000);
}

TEST_F(ModPlayerTest, UnreadableOrDamagedFilesAreRefusedWithOneLine) {
  const std::vector<std::uint8_t> good = sustained_note_xm(4);
  std::vector<std::uint8_t> random(2000);
  std::uint32_t seed = 12345;
  // The fixed seed gives the same bytes in every run, so a failure can be repeated. The byte is
  // taken from bits 16 to 23 because the low bits of such a generator repeat after short periods.
  for (auto& byte : random) byte = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
  // Begins like a real module and then stops, unlike the random bytes, which are wrong from the
  // start.
  const std::vector<std::uint8_t> header_cut(good.begin(), good.begin() + 60);

  struct Case {
    std::string path;
    std::string cause;  // part of the message
  };
  const Case cases[] = {
      {files_.path("missing.xm"), "No such file or directory"},
      {files_.path(""), "not a regular file"},
      {files_.write("empty.xm", {}), "empty"},
      {files_.write("random.xm", random), "libopenmpt"},
      {files_.write("cut.xm", header_cut), "libopenmpt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    // Both streams are captured around this call alone. Since a refused file must print nothing,
    // mod_error is the only place to learn the reason, so it has to hold path and cause together
    // on one line.
    EXPECT_EQ(platform::load_mod(c.path.c_str()), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "nothing reaches the terminal";
    const std::string& error = platform::mod_error();
    EXPECT_NE(error.find(c.path), std::string::npos) << error;
    EXPECT_NE(error.find(c.cause), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace nightrun::testing
