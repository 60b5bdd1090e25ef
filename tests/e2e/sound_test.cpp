// The real game's sound, recorded from a private sound server's null sink
// and compared with what the game's own files sound like on their own: the
// music from the first frames, in step with the module and as loud, also
// for a minute while every core of the machine is kept busy; nothing clipped,
// even from a module loud enough to pass full scale at the game's gain; and
// only the end sound after Esc.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "game_session.h"
#include "sound.h"
#include "support/tone_modules.h"

namespace nightrun::e2e {
namespace {

constexpr int rate = SoundServer::rate;
constexpr size_t ms = rate / 1000;  // samples per millisecond
constexpr size_t fine = 10 * ms;    // windows that follow the music's notes
constexpr size_t coarse = 50 * ms;  // windows a dropout cannot hide in
constexpr size_t listen_seconds = 22;
constexpr size_t checked_seconds = 20;

const fs::path run_dir = NIGHTRUN_RUN_DIR;

double seconds(size_t samples) { return static_cast<double>(samples) / rate; }

struct Session {
  Signal heard;
  std::vector<int16_t> samples;  // the recording as it came, stereo
  size_t answered = 0, window_up = 0, esc = 0, ended = 0;  // where in the recording
  size_t underruns = 0;  // of the game's stream until Esc, as the sound server saw them
};

// The times the sound server found the game's stream (ALSA's, through its
// pulse plugin) empty when the music was due: the game was late. The
// server and the recorder run at real-time priority (harness.cpp), so the
// load a test makes cannot make them late instead.
size_t game_underruns(const std::string& log) {
  size_t count = 0;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);)
    if (line.find("nderrun of 'ALSA Playback'") != std::string::npos ||
        line.find("Underrun on 'ALSA Playback'") != std::string::npos)
      ++count;
  return count;
}

// Answers the question, lets the music play for `listen` seconds, holds Esc,
// and records it all.
Session record_session(const fs::path& dir = run_dir, size_t listen = listen_seconds) {
  Session s;
  SoundServer sound(true);
  Recorder recorder(sound);
  EXPECT_TRUE(recorder.wait_frames(100 * ms, start_timeout)) << "the recorder records nothing";
  GameSession session(dir, &sound);
  EXPECT_TRUE(session.game().wait_output(joystick_question));
  s.answered = recorder.frames();
  if (session.answer_and_wait_for_window() == nullptr) return s;
  s.window_up = recorder.frames();
  EXPECT_TRUE(recorder.wait_frames(s.window_up + listen * rate, milliseconds(2 * 1000 * listen)));
  s.esc = recorder.frames();
  s.underruns = game_underruns(sound.log());
  const auto exit = session.hold_until_exit("Escape");
  s.ended = recorder.frames();
  // What the sink still held when the game ended.
  EXPECT_TRUE(recorder.wait_frames(s.ended + 500 * ms, start_timeout));
  session.expect_clean_end(exit);
  s.heard = recorder.mono();
  s.samples = recorder.samples();
  return s;
}

// Where the module's opening begins in the recording: right after the window
// is up, with nothing heard before it.
size_t music_start(const Session& s, const PowerIndex& heard, const PowerIndex& module) {
  const auto opening = module.envelope(0, fine, 1000);
  const Fit start = find_envelope(heard, s.answered, s.window_up + 1000 * ms, opening, fine);
  EXPECT_GT(start.correlation, 0.99) << "the music does not start with the module's beginning";
  EXPECT_LE(start.start, s.window_up + 250 * ms)
      << "the music starts " << seconds(start.start - s.window_up) << " s after the window is up";
  EXPECT_LT(heard.power(s.answered, start.start - s.answered), 1e-8) << "sound before the music";
  return start.start;
}

// The recording from `start` on follows the module for `checked` seconds:
// in step with it every second (a gap or a repeated buffer would shift what
// follows) and at the same loudness in every 50 ms (nothing silent, nothing
// stuck).
void expect_music_in_step(const PowerIndex& heard, const PowerIndex& module, size_t start, size_t checked) {
  for (size_t second = 1; second < checked; ++second) {
    const size_t expected = start + second * rate;
    const Fit here = find_envelope(heard, expected - 100 * ms, expected + 100 * ms,
                                   module.envelope(second * rate, fine, 100), fine);
    EXPECT_GT(here.correlation, 0.99) << "at " << second << " s";
    EXPECT_NEAR(static_cast<double>(here.start), static_cast<double>(expected), 1.0 * ms)
        << "the music is shifted by " << (static_cast<double>(here.start) - static_cast<double>(expected)) / ms
        << " ms at " << second << " s";
  }
  const auto expected_level = module.envelope(0, coarse, checked * 20);
  const auto heard_level = heard.envelope(start, coarse, checked * 20);
  double heard_sum = 0, expected_sum = 0;
  for (size_t i = 0; i < expected_level.size(); ++i) heard_sum += heard_level[i], expected_sum += expected_level[i];
  const double gain = heard_sum / expected_sum;  // the game's music volume
  ASSERT_GT(gain, 0);
  for (size_t i = 0; i < expected_level.size(); ++i) {
    if (expected_level[i] < 1e-6) continue;  // the module itself is (nearly) silent here
    const double ratio = heard_level[i] / (gain * expected_level[i]);
    EXPECT_TRUE(ratio > 0.8 && ratio < 1.25) << "the music is " << 10 * std::log10(ratio) << " dB off at "
                                          << seconds(i * coarse) << " s";
  }
}

// The longest run of samples of one channel held at the loudest value of
// the recording (within one step): what a clamp leaves where the waveform
// would have gone on past it.
size_t longest_held_peak(const std::vector<int16_t>& stereo) {
  int peak = 0;
  for (int16_t v : stereo) peak = std::max(peak, std::abs(static_cast<int>(v)));
  size_t longest = 0;
  for (size_t channel = 0; channel < 2; ++channel) {
    size_t run = 0;
    for (size_t i = channel; i < stereo.size(); i += 2) {
      run = std::abs(static_cast<int>(stereo[i])) >= peak - 1 ? run + 1 : 0;
      longest = std::max(longest, run);
    }
  }
  return longest;
}

// Runs a busy loop on every core until it goes, or for `longest` at most.
class CoreLoad {
 public:
  explicit CoreLoad(std::chrono::seconds longest) {
    const auto until = Clock::now() + longest;
    for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i)
      threads_.emplace_back([this, until] {
        volatile unsigned long spin = 0;
        while (!stop_.load(std::memory_order_relaxed) && Clock::now() < until)
          for (int k = 0; k < 100000; ++k) spin = spin + 1;
      });
  }
  ~CoreLoad() {
    stop_ = true;
    for (auto& t : threads_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

TEST(GameSound, MusicFromTheFirstFramesWithoutDropoutThenTheEndSoundAlone) {
  const Session s = record_session();
  ASSERT_FALSE(HasFailure());
  const PowerIndex heard(s.heard);
  const Signal music = render_module(run_dir / "stlum.xm", rate, listen_seconds + 2);
  const PowerIndex module(music);

  EXPECT_EQ(s.underruns, 0u) << "the game's stream ran dry while the music played (the sound server's log)";
  const size_t start = music_start(s, heard, module);
  expect_music_in_step(heard, module, start, checked_seconds);

  // After Esc: the end sound, and the music no more.
  const Signal end_sound = datafile_sample(run_dir / "sfx.dat", 1, rate);
  const PowerIndex end_index(end_sound);
  const size_t heard_until = s.ended - 100 * ms;  // before the process ended
  const size_t end_windows = std::min(end_sound.size() / fine, (heard_until - s.esc) / fine) / 2;
  ASSERT_GT(end_windows, 20u) << "the game ended too soon after Esc";
  const Fit end = find_envelope(heard, s.esc, s.esc + 500 * ms, end_index.envelope(0, fine, end_windows), fine);
  EXPECT_GT(end.correlation, 0.99) << "no end sound after Esc";
  // What is heard from there on is the end sound and nothing of the music.
  const size_t windows = (heard_until - end.start) / fine;
  const Mix after = fit_mix(heard.envelope(end.start, fine, windows), end_index.envelope(0, fine, windows),
                            module.envelope(end.start - start, fine, windows));
  const Mix before = fit_mix(heard.envelope(s.esc - 2000 * ms, fine, 150), end_index.envelope(0, fine, 150),
                             module.envelope(s.esc - 2000 * ms - start, fine, 150));
  EXPECT_GT(after.a, 0) << "no end sound";
  EXPECT_LT(after.b, 0.02 * before.b) << "the music goes on after Esc";
  EXPECT_LT(after.residual, 0.01) << "something else is heard with the end sound";
}

// A minute of music while every core is busy: no dropout, no repeat, and no
// sample clipped. The music's stream is deep: the recording, in step with
// the module throughout, is what shows it held. The server's log also counts
// the effects' short stream (both are 'ALSA Playback' there), which a
// sanitizer build, several times slower, can let run dry under this load
// where the game's own build does not: there the log is only reported.
TEST(GameSound, MusicUnderHeavyLoadNeverDropsOutOrRepeats) {
  constexpr size_t loaded_seconds = 60;
  Session s;
  {
    const CoreLoad load(std::chrono::seconds(loaded_seconds + 60));
    s = record_session(run_dir, loaded_seconds + 2);
  }
  ASSERT_FALSE(HasFailure());
  const PowerIndex heard(s.heard);
  const Signal music = render_module(run_dir / "stlum.xm", rate, loaded_seconds + 4);
  const PowerIndex module(music);
#ifdef NIGHTRUN_SANITIZED
  if (s.underruns != 0)
    std::printf("note: the sound server found a stream of the game's empty %zu times (a sanitizer build)\n",
                s.underruns);
#else
  EXPECT_EQ(s.underruns, 0u) << "the game's stream ran dry while the music played (the sound server's log)";
#endif
  const size_t start = music_start(s, heard, module);
  expect_music_in_step(heard, module, start, loaded_seconds);
  EXPECT_LT(longest_held_peak(s.samples), 4u) << "the music is clipped";
}

// A module whose mix passes full scale once the game's gain is applied: the
// game plays it loud, but never holds a run of samples at its peak.
TEST(GameSound, ALoudModuleIsNeverClipped) {
  RunDir dir;
  fs::remove(dir.path() / "stlum.xm");
  write_file(dir.path() / "stlum.xm", testing::loud_sine_xm());
  const Signal alone = render_module(dir.path() / "stlum.xm", rate, 2);
  float loudest = 0;
  for (float v : alone) loudest = std::max(loudest, std::fabs(v));
  ASSERT_GT(loudest * testing::game_music_gain, 1.2) << "the test module is not loud enough";

  const Session s = record_session(dir.path(), 4);
  ASSERT_FALSE(HasFailure());
  const std::vector<int16_t> music(s.samples.begin() + static_cast<std::ptrdiff_t>(2 * s.window_up),
                                   s.samples.begin() + static_cast<std::ptrdiff_t>(2 * s.esc));
  int peak = 0;
  for (int16_t v : music) peak = std::max(peak, std::abs(static_cast<int>(v)));
  EXPECT_GT(peak, 8000) << "the music is not heard loud";
  EXPECT_LT(longest_held_peak(music), 4u) << "the music is clipped";
}

// Esc ends the game, with exit code 0 and the terminal as it was, whatever
// the sound device does: ALSA's null device, which takes any number of
// frames at once and never fills, or a sound server that goes away while
// the music plays. Each plays for longer than the music's stream is deep.
TEST(GameSound, EscEndsTheGameOnTheNullDeviceAndAfterTheSoundServerHasGone) {
  constexpr auto played = milliseconds(1500);
  {
    SCOPED_TRACE("ALSA's null device");
    GameSession::Options options;
    options.allegro_config = "[sound]\nalsa_device = null\n";
    GameSession session(options);
    ASSERT_NE(session.answer_and_wait_for_window(), nullptr);
    std::this_thread::sleep_for(played);
    session.expect_clean_end(session.hold_until_exit("Escape"));
  }
  {
    SCOPED_TRACE("a sound server that goes away");
    auto sound = std::make_unique<SoundServer>();
    GameSession session(run_dir, sound.get());
    ASSERT_NE(session.answer_and_wait_for_window(), nullptr);
    std::this_thread::sleep_for(played);
    sound.reset();
    std::this_thread::sleep_for(played);
    session.expect_clean_end(session.hold_until_exit("Escape"));
  }
}

}  // namespace
}  // namespace nightrun::e2e
