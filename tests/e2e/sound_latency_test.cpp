// Sound on time, measured end to end: the window's pictures taken as fast
// as they can be, and the recording of a private sound server laid on the
// same clock. The
// pickup sound against the frame whose picture shows the new score; the
// end sound and the music's stop against the frame in which Esc is seen
// (the last frame shown, plus the frame's 30 ms rest).
//
// Each figure leans against the game: a picture is dated at the start of
// the grab before the one that showed it, a sound at the read that brought
// its first samples to the recorder (the recorder's own buffering counts
// against the game).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "frame_watch.h"
#include "game_session.h"
#include "sound.h"
#include "support/tone_modules.h"

namespace nightrun::e2e {
namespace {

using std::chrono::duration;

constexpr int rate = SoundServer::rate;
constexpr double allowed_ms = 40;
constexpr auto frame_rest = milliseconds(30);
constexpr int runs = 3;

double ms_between(Clock::time_point from, Clock::time_point to) {
  return duration<double, std::milli>(to - from).count();
}

// Ground across the screen, the figure at its left end and a pickup on the
// ground in its way; no sky, so everything above the ground but the figure,
// the pickup and its popup is colour 0.
std::vector<uint8_t> walk_level() {
  return level_values({0, 370, 1,                  //
                       1, 0, 400, 640, 48, 2,      // the ground, solid
                       1,                          //
                       1, 150, 384, 16, 16, 0, 0, 0});  // a gem worth 100
}

// One channel of a steady sine (about 1 kHz), or of nothing at all.
std::vector<uint8_t> module(bool sine) {
  return testing::tone_xm({.name = sine ? "sine" : "silence", .sounding = sine ? 1 : 0,
                           .cycle = testing::sine_cycle(16, 12000)});
}

// The end sound replaced by as long a silence, with Allegro's dat.
void silence_end_sound(const fs::path& dir) {
  const fs::path sfx = dir / "sfx.dat";
  const auto bytes = read_file(sfx);
  fs::remove(sfx);  // a link to the built file: replaced by a copy of our own
  write_file(sfx, bytes);
  const fs::path wav = dir / "01_end.wav";
  constexpr uint32_t wav_rate = 22050, frames = wav_rate * 2;
  std::string w;
  const auto u32 = [&w](uint32_t v) { for (int i = 0; i < 4; ++i) w += static_cast<char>(v >> (8 * i)); };
  const auto u16 = [&w](uint16_t v) { w += static_cast<char>(v); w += static_cast<char>(v >> 8); };
  w += "RIFF"; u32(36 + frames * 2); w += "WAVE";
  w += "fmt "; u32(16); u16(1); u16(1); u32(wav_rate); u32(wav_rate * 2); u16(2); u16(16);
  w += "data"; u32(frames * 2);
  w.append(frames * 2, '\0');
  write_file(wav, w);
  const CommandResult r = run_command({DAT_TOOL, "-s1", sfx.string(), "-t", "SAMP", "-a", wav.string()});
  fs::remove(wav);
  if (!r.exit.ok()) throw std::runtime_error("dat -a failed: " + r.out + r.err);
}

struct Heard {
  std::vector<float> mono;
  std::function<Clock::time_point(size_t)> time_of;
  std::optional<Clock::time_point> score_changed, esc_seen;
};

// Walks the figure right through the gem, presses Esc while it walks, and
// records it all until the game has ended.
Heard walk_and_quit(const fs::path& dir) {
  Heard heard;
  SoundServer sound;
  auto recorder = std::make_shared<Recorder>(sound);
  EXPECT_TRUE(recorder->wait_frames(rate / 10, start_timeout)) << "the recorder records nothing";
  GameSession session(dir, &sound);
  Window* window = session.answer_and_wait_for_window();
  if (window == nullptr) return heard;
  {
    const FrameWatch watch(session.x(), window->id());
    window->focus();
    window->key_down("Right");
    // The figure reaches the gem within about a second; its sound lasts 0.8 s.
    std::this_thread::sleep_for(milliseconds(2600));
    window->key_down("Escape");
    std::this_thread::sleep_for(milliseconds(300));
    const auto steps = watch.steps();
    EXPECT_GT(steps.size(), 40u) << "the figure did not walk";
    heard.score_changed = watch.score_changed();
    if (!steps.empty()) heard.esc_seen = steps.back() + frame_rest;
  }
  const auto exit = session.hold_until_exit("Escape");
  window->key_up("Right");
  session.expect_clean_end(exit);
  heard.mono = recorder->mono();
  heard.time_of = [recorder](size_t frame) { return recorder->time_of(frame); };
  return heard;
}

// The first sample from `from` on louder than -46 dBFS.
std::optional<size_t> onset(const std::vector<float>& mono, size_t from) {
  for (size_t i = from; i < mono.size(); ++i)
    if (std::fabs(mono[i]) > 0.005f) return i;
  return std::nullopt;
}

// The first frame of the recording that reached the recorder after `t`.
size_t frame_at(const Heard& h, Clock::time_point t) {
  size_t low = 0, high = h.mono.size();
  while (low < high) {
    const size_t mid = (low + high) / 2;
    if (h.time_of(mid) <= t) low = mid + 1;
    else high = mid;
  }
  return low;
}

void report(const char* what, const std::vector<double>& ms) {
  std::printf("latency %s:", what);
  for (double v : ms) std::printf(" %.1f", v);
  std::printf(" ms\n");
  std::fflush(stdout);
}

// The pickup sound after the picture with the new score, the end sound after
// the frame in which Esc was seen.
TEST(SoundOnTime, EffectsReachTheSoundServerWithin40msOfTheirFrame) {
  RunDir dir(walk_level());
  fs::remove(dir.path() / "stlum.xm");
  write_file(dir.path() / "stlum.xm", module(false));
  std::vector<double> pickup, end;
  for (int run = 0; run < runs; ++run) {
    const Heard h = walk_and_quit(dir.path());
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(h.score_changed && h.esc_seen) << "no new score or no Esc seen in the pictures";
    const auto silent_from = frame_at(h, *h.score_changed - milliseconds(500));
    EXPECT_FALSE(onset(std::vector<float>(h.mono.begin(), h.mono.begin() + static_cast<std::ptrdiff_t>(
                                              frame_at(h, *h.score_changed))),
                       silent_from))
        << "sound before the pickup";
    const auto p = onset(h.mono, frame_at(h, *h.score_changed));
    ASSERT_TRUE(p) << "no pickup sound";
    pickup.push_back(ms_between(*h.score_changed, h.time_of(*p)));
    const auto e = onset(h.mono, frame_at(h, *h.esc_seen - milliseconds(20)));
    ASSERT_TRUE(e) << "no end sound";
    end.push_back(ms_between(*h.esc_seen, h.time_of(*e)));
  }
  report("pickup", pickup);
  report("end sound", end);
  for (double v : pickup) EXPECT_LE(v, allowed_ms) << "the pickup sound comes late";
  for (double v : end) EXPECT_LE(v, allowed_ms) << "the end sound comes late";
}

// The music (a steady sine here) falls silent after the frame in which Esc
// was seen (the end sound is silence here).
TEST(SoundOnTime, TheMusicStopsWithin40msOfEsc) {
  RunDir dir(walk_level());
  fs::remove(dir.path() / "stlum.xm");
  write_file(dir.path() / "stlum.xm", module(true));
  silence_end_sound(dir.path());
  std::vector<double> stop;
  constexpr size_t window = 2 * rate / 1000;  // 2 ms: two of the sine's periods
  for (int run = 0; run < runs; ++run) {
    const Heard h = walk_and_quit(dir.path());
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(h.esc_seen) << "no Esc seen in the pictures";
    const PowerIndex heard(h.mono);
    const size_t seen = frame_at(h, *h.esc_seen);
    ASSERT_GT(seen, static_cast<size_t>(rate));
    const double playing = heard.power(seen - rate, rate / 2);

    ASSERT_GT(playing, 1e-5) << "no music before Esc";
    std::optional<size_t> silent;
    for (size_t at = seen - rate / 10; at + window < heard.size(); at += window / 4)
      if (heard.power(at, window) < 0.01 * playing) {
        silent = at;
        break;
      }
    ASSERT_TRUE(silent) << "the music goes on after Esc";
    stop.push_back(ms_between(*h.esc_seen, h.time_of(*silent)));
  }
  report("music stop", stop);
  for (double v : stop) EXPECT_LE(v, allowed_ms) << "the music stops late";
}

}  // namespace
}  // namespace nightrun::e2e
