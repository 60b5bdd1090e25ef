// The module player on Allegro's real voice allocation and audio stream code,
// over a stand-in sound card that mixes nothing: a voice's play position
// moves only when the test moves it. Shows how many voices the music claims,
// that effects get a voice while the music holds them all, and that the
// stream is refilled with the music as its halves are played.
#include <allegro.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <thread>

#include "music_fixture.h"
#include "platform/modplayer.h"
#include "shell/frame.h"

namespace nightrun::testing {
namespace {

// The stand-in sound card's voices, as Allegro's voice code drives them.
struct CardVoice {
  const SAMPLE* sample = nullptr;
  std::atomic<bool> playing{false};
  std::atomic<int> position{0};
};
std::array<CardVoice, 64> card;

int card_detect(int) { return TRUE; }
int card_init(int, int voices);
void card_exit(int) {}
void card_init_voice(int v, const SAMPLE* sample) {
  card[v].sample = sample;
  card[v].playing = false;
  card[v].position = 0;
}
void card_release_voice(int v) {
  card[v].sample = nullptr;
  card[v].playing = false;
}
void card_start_voice(int v) { card[v].playing = true; }
void card_stop_voice(int v) { card[v].playing = false; }
void card_loop_voice(int, int) {}
int card_get_position(int v) { return card[v].playing ? card[v].position.load() : -1; }
void card_set_position(int v, int position) { card[v].position = position; }
int card_get_value(int) { return 0; }
void card_set_value(int, int) {}
void card_sweep(int, int, int) {}
void card_stop_sweep(int) {}

constexpr int card_id = AL_ID('T', 'E', 'S', 'T');
DIGI_DRIVER test_card = [] {
  DIGI_DRIVER d{};
  d.id = card_id;
  d.name = d.desc = d.ascii_name = "Test card";
  d.max_voices = static_cast<int>(card.size());
  d.def_voices = 8;
  d.detect = card_detect;
  d.init = card_init;
  d.exit = card_exit;
  d.init_voice = card_init_voice;
  d.release_voice = card_release_voice;
  d.start_voice = card_start_voice;
  d.stop_voice = card_stop_voice;
  d.loop_voice = card_loop_voice;
  d.get_position = card_get_position;
  d.set_position = card_set_position;
  d.get_volume = d.get_frequency = d.get_pan = card_get_value;
  d.set_volume = d.set_frequency = d.set_pan = card_set_value;
  d.ramp_volume = d.sweep_frequency = d.sweep_pan = card_sweep;
  d.stop_volume_ramp = d.stop_frequency_sweep = d.stop_pan_sweep = card_stop_sweep;
  return d;
}();
// Like a card's mixer, it gives at most its own number of voices.
int card_init(int, int voices) {
  test_card.voices = std::min(voices, test_card.max_voices);
  return 0;
}
_DRIVER_INFO card_list[] = {{card_id, &test_card, TRUE}, {0, nullptr, 0}};

// Allegro's SYSTEM_NONE offers no sound drivers; this one offers the test card.
void install_test_card(int voices) {
  install_allegro(SYSTEM_NONE, &errno, atexit);
  system_driver->digi_drivers = [] { return card_list; };
  reserve_voices(voices, -1);
  ASSERT_EQ(install_sound(card_id, MIDI_NONE, nullptr), 0) << allegro_error;
}

// The card voice that plays the audio stream: the one 16-bit stereo sample.
int stream_voice() {
  for (std::size_t v = 0; v < card.size(); ++v)
    if (card[v].sample != nullptr && card[v].sample->stereo && card[v].sample->bits == 16)
      return static_cast<int>(v);
  return -1;
}

// Waits up to two seconds for `done`.
template <typename Done>
bool eventually(Done done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

constexpr std::uint16_t silence = 0x8000;  // Allegro's unsigned 16-bit zero

// True when no stretch of 32 stereo frames in `samples` is silent, so the
// whole of it has been written with the sounding test tone.
bool sounds_throughout(std::span<const std::uint16_t> samples) {
  constexpr int longest_allowed = 64;
  int run = 0;
  for (std::uint16_t s : samples) {
    run = s == silence ? run + 1 : 0;
    if (run >= longest_allowed) return false;
  }
  return true;
}

constexpr int music_voices = 4;

class VoicesTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { install_test_card(music_voices); }
  void TearDown() override { platform::stop_mod(); }
};

TEST_F(VoicesTest, TheMusicClaimsNoMoreVoicesThanThereAre) {
  EXPECT_LT(platform::install_mod(music_voices + 1), 0);
  EXPECT_GE(platform::install_mod(music_voices), 0);
}

TEST_F(VoicesTest, EffectsSoundWhileTheMusicHoldsEveryVoice) {
  ASSERT_GE(platform::install_mod(music_voices), 0);
  ScratchFiles files;
  platform::Module* module = platform::load_mod(files.write("song.xm", sustained_note_xm(music_voices)).c_str());
  ASSERT_NE(module, nullptr) << platform::mod_error();
  platform::play_mod(module, 1);
  const int music = stream_voice();
  ASSERT_GE(music, 0);

  SAMPLE* effect = create_sample(8, FALSE, 11025, 1000);  // priority 128, as loaded effects have
  retrace_count = retrace_count + 60 * 60 * 70;  // an hour into the game: every voice is old
  // One more effect than the voices held beside the music's own.
  for (int i = 0; i < music_voices; ++i) {
    SCOPED_TRACE(i);
    const int voice = play_sample(effect, 210, 128, 1000, 0);
    ASSERT_GE(voice, 0);
    EXPECT_EQ(voice_check(voice), effect) << "the effect got a voice to sound on";
    EXPECT_EQ(stream_voice(), music) << "the music kept its voice";
  }
  destroy_sample(effect);
}

TEST_F(VoicesTest, StoppingTheMusicFreesItsVoice) {
  ASSERT_GE(platform::install_mod(music_voices), 0);
  ASSERT_GE(stream_voice(), 0);
  platform::stop_mod();
  EXPECT_EQ(stream_voice(), -1);
}

// Plays the stream half by half, as a card would, and checks that each half
// played is refilled with sounding music, also past the song's end.
TEST_F(VoicesTest, TheStreamIsRefilledWithTheMusicHalfByHalf) {
  ASSERT_GE(platform::install_mod(music_voices), 0);
  ScratchFiles files;
  platform::Module* module = platform::load_mod(files.write("song.xm", sustained_note_xm(music_voices)).c_str());
  ASSERT_NE(module, nullptr) << platform::mod_error();
  platform::play_mod(module, 1);

  const int music = stream_voice();
  ASSERT_GE(music, 0);
  const SAMPLE* stream = card[music].sample;
  const int half = stream->len / 2;
  const auto half_samples = [&](int which) {
    return std::span(static_cast<std::uint16_t*>(stream->data) + 2 * half * which, 2 * half);
  };
  ASSERT_TRUE(eventually([&] { return card[music].playing.load(); })) << "the filled stream starts";

  ASSERT_TRUE(eventually([&] { return sounds_throughout(half_samples(0)) && sounds_throughout(half_samples(1)); }))
      << "both halves are filled at the start";

  const double half_seconds = static_cast<double>(half) / platform::mod_mix_rate();
  const int halves = static_cast<int>(2 * song_seconds / half_seconds);
  for (int played = 0; played < halves; ++played) {
    SCOPED_TRACE(played);
    const int which = played % 2;
    std::ranges::fill(half_samples(which), silence);  // the card has played it...
    card[music].position = (1 - which) * half;        // ...and goes on to the other half
    ASSERT_TRUE(eventually([&] { return sounds_throughout(half_samples(which)); }))
        << "the half just played is refilled with music";
  }
}

}  // namespace
}  // namespace nightrun::testing

namespace nightrun::testing {
namespace {

// Start-up on a sound card with fewer voices than the music's channels: the
// game says so in text mode and does not start. (Its own process: ctest runs
// each test alone, so VoicesTest's card is not installed here.)
TEST(StartSound, ACardShortOfVoicesEndsStartUpWithTheMessage) {
  install_allegro(SYSTEM_NONE, &errno, atexit);
  system_driver->digi_drivers = [] { return card_list; };
  test_card.max_voices = 2;
  ::testing::internal::CaptureStdout();
  const bool started = shell::start_sound(4);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_FALSE(started);
  EXPECT_EQ(out, "Error : Unable to allocate 4 voices\n");
}

TEST(StartSound, ACardWithEnoughVoicesStartsQuietly) {
  install_allegro(SYSTEM_NONE, &errno, atexit);
  system_driver->digi_drivers = [] { return card_list; };
  ::testing::internal::CaptureStdout();
  const bool started = shell::start_sound(4);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(started);
  EXPECT_EQ(digi_driver->id, card_id);
}

}  // namespace
}  // namespace nightrun::testing
