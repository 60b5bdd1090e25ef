// The real game's sound, recorded from a private sound server's null sink
// and compared with what the game's own files sound like on their own.
#include <gtest/gtest.h>

#include <cmath>

#include "game_session.h"
#include "sound.h"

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
  size_t answered = 0, window_up = 0, esc = 0, ended = 0;  // where in the recording
};

// Answers the question, lets the music play, holds Esc, and records it all.
Session record_session() {
  Session s;
  SoundServer sound;
  Recorder recorder(sound);
  EXPECT_TRUE(recorder.wait_frames(100 * ms, start_timeout)) << "the recorder records nothing";
  GameSession session(run_dir, &sound);
  EXPECT_TRUE(session.game().wait_output(joystick_question));
  s.answered = recorder.frames();
  if (session.answer_and_wait_for_window() == nullptr) return s;
  s.window_up = recorder.frames();
  EXPECT_TRUE(recorder.wait_frames(s.window_up + listen_seconds * rate, milliseconds(2 * 1000 * listen_seconds)));
  s.esc = recorder.frames();
  const auto exit = session.hold_until_exit("Escape");
  s.ended = recorder.frames();
  // What the sink still held when the game ended.
  EXPECT_TRUE(recorder.wait_frames(s.ended + 500 * ms, start_timeout));
  session.expect_clean_end(exit);
  s.heard = recorder.mono();
  return s;
}

TEST(GameSound, MusicFromTheFirstFramesWithoutDropoutThenTheEndSoundAlone) {
  const Session s = record_session();
  ASSERT_FALSE(HasFailure());
  const PowerIndex heard(s.heard);
  const Signal music = render_module(run_dir / "stlum.xm", rate, listen_seconds + 2);
  const PowerIndex module(music);

  // Where the module's first ten seconds begin in the recording.
  const auto opening = module.envelope(0, fine, 1000);
  const Fit start = find_envelope(heard, s.answered, s.window_up + 1000 * ms, opening, fine);
  EXPECT_GT(start.correlation, 0.99) << "the music does not start with the module's beginning";
  EXPECT_LE(start.start, s.window_up + 250 * ms)
      << "the music starts " << seconds(start.start - s.window_up) << " s after the window is up";
  EXPECT_LT(heard.power(s.answered, start.start - s.answered), 1e-8) << "sound before the music";

  // In step with the module all along: a gap or a repeated buffer would shift what follows.
  for (size_t second = 1; second < checked_seconds; ++second) {
    const size_t expected = start.start + second * rate;
    const Fit here = find_envelope(heard, expected - 100 * ms, expected + 100 * ms,
                                   module.envelope(second * rate, fine, 100), fine);
    EXPECT_GT(here.correlation, 0.99) << "at " << second << " s";
    EXPECT_NEAR(static_cast<double>(here.start), static_cast<double>(expected), 1.0 * ms)
        << "the music is shifted by " << (static_cast<double>(here.start) - static_cast<double>(expected)) / ms
        << " ms at " << second << " s";
  }
  // And at the same loudness in every 50 ms: nothing silent, nothing stuck.
  const auto expected_level = module.envelope(0, coarse, checked_seconds * 20);
  const auto heard_level = heard.envelope(start.start, coarse, checked_seconds * 20);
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
                            module.envelope(end.start - start.start, fine, windows));
  const Mix before = fit_mix(heard.envelope(s.esc - 2000 * ms, fine, 150), end_index.envelope(0, fine, 150),
                             module.envelope(s.esc - 2000 * ms - start.start, fine, 150));
  EXPECT_GT(after.a, 0) << "no end sound";
  EXPECT_LT(after.b, 0.02 * before.b) << "the music goes on after Esc";
  EXPECT_LT(after.residual, 0.01) << "something else is heard with the end sound";
}

}  // namespace
}  // namespace nightrun::e2e
