// Tracker-module music: libopenmpt decodes; a deep stream of the music's own
// on the sound driver's ALSA device plays it, or, where there is none (a
// driver other than ALSA's, a device that does not take the mixer's rate),
// an Allegro audio stream.
//
// The deep stream. The effects sound on the sound driver's short buffer, so
// that they are heard soon after their frame; the music, which only has to
// go on, is written up to 400 ms ahead into a PCM of its own, so a busy
// machine can hold its writer (or the sound driver's mixing) up for that
// long before the music would fall silent. Stopping the music drops what the
// deep stream holds at once (the refiller does, woken by stop_mod), so the
// depth costs nothing at Esc. The music is
// given the level Allegro's mixer gives a voice at the centre, so it stands
// beside the effects as it did on Allegro's stream. The voices are claimed
// just the same: the one the audio stream would have had is held idle at
// the stream's priority (and freed by stop_mod) beside the n - 1 below.
//
// How the music shares Allegro's voices with the sound effects (the audio
// stream; the deep stream holds the same voices).
// install_mod(n) holds n of the mixer's voices. One plays the audio stream
// that carries the whole mix of the module; the other n - 1 are held idle:
// allocated for a one-frame silent sample and never started. When the game
// starts an effect with play_sample and no voice is free, Allegro frees one
// from the sounds whose priority is not above the effect's (128 for a
// sample), preferring low priority and sounds that do not loop. The held
// voices have priority 0 and do not loop, so an effect always takes one of
// them over first and is heard over the music. The stream's voice has
// priority 255, so no effect can take it and the music never drops out.
// Once effects hold every held voice, a new effect takes over the effect
// that has played longest. stop_mod() frees the stream's voice as well.
// A held voice an effect has taken over belongs to the effect from then on:
// voice_check() no longer reports our sample on it, and we never deallocate it.
//
// Threads. The refiller writes the deep stream while it has room, without
// blocking. With the audio stream: Allegro's Unix sound drivers mix in a background thread of their
// own and only read the stream's sample; refilling the stream is its
// owner's job, and get_audio_stream_buffer() must not be called from a timer
// handler. A thread of ours refills it: the stream's halves are long (the
// effects sound on voices of their own, so the music's latency does not
// matter to play), and the refiller wakes at a steady pace, several times a
// half, so it may be held up for most of a half by a busy machine before
// the music would repeat a half or fall silent. Starting or stopping the
// music takes effect at once all the same: play_mod fills a fresh stream,
// stop_mod removes it. The main thread only starts, stops and adjusts the
// music, and allocates nothing here once the music plays. Allegro's voice
// calls take no lock of their own: ours are serialised by the player's mutex,
// and the refiller touches only the stream's voice, which no effect can take.
//
// Level. The mix is libopenmpt's float output at the music's gain; nothing
// is clamped. A peak limiter with a short look-ahead lowers the gain
// smoothly just before a peak that would pass 0.5 dB below full scale and
// lets it back up after; below that it leaves every sample exactly as the
// gain makes it, so music that stays clear of full scale (ours peaks about
// 12 dB below) sounds as it would with no limiter at all.
#include "platform/modplayer.h"

#include <allegro.h>
#include <libopenmpt/libopenmpt.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/music_stream.h"
#include "platform/sound_output.h"

namespace nightrun::platform {

namespace {

constexpr int fallback_rate = 44100;
constexpr int stream_bits = 16;
constexpr int full_volume = 255;
// The whole module sounds on one voice here, where a player that gives each
// channel a voice of its own lets the channels add up in Allegro's mixer;
// libopenmpt's mix keeps headroom for all its channels instead. This makes
// that up, so the music stands under the effects as it would on such a
// player (about 8 dB); the limiter keeps louder modules below full scale.
constexpr float mix_gain = 2.5f;
constexpr int centre_pan = 128;
constexpr int stream_priority = 255;  // no effect may take the music's own voice
constexpr int held_priority = 0;      // the first voices an effect takes over
constexpr int half_buffer_ms = 400;   // Allegro plays one stream half while we fill the other
constexpr auto refill_interval = std::chrono::milliseconds(100);  // 4 looks a half
constexpr auto deep_refill_interval = std::chrono::milliseconds(50);  // 8 looks a deep stream's depth
constexpr auto refiller_exit_wait = std::chrono::milliseconds(500);  // at exit, then the refiller is left
// The refiller has most of a 400 ms half to spare: a raised nice value, no
// real-time priority (its decoding would hold up a sound server's own
// real-time threads on the same core).
constexpr int refiller_realtime = 0;
constexpr std::uint16_t sign_bit = 0x8000;  // Allegro's 16-bit samples are unsigned
constexpr std::int32_t repeat_for_ever = -1;
constexpr std::int32_t play_once = 0;

// Keeps the first line libopenmpt logs (while loading, it says what is wrong
// with a file) and drops everything else, so libopenmpt never writes to the
// terminal and its log cannot grow while the module plays.
class FirstLineLog final : public std::streambuf {
public:
  const std::string& line() const { return line_; }

protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    if (ch == '\n')
      complete_ = complete_ || !line_.empty();
    else if (!complete_ && line_.size() < max_length)
      line_ += ch;
    return c;
  }

private:
  static constexpr std::size_t max_length = 200;
  std::string line_;
  bool complete_ = false;
};

}  // namespace

struct Module {
  FirstLineLog log_buffer;
  std::ostream log{&log_buffer};  // libopenmpt keeps writing here for the module's life
  std::unique_ptr<openmpt::module> music;
};

namespace {

// The largest module the player loads: a tracker module of even a few tens
// of MiB is rare; a larger file is refused before it is read.
constexpr size_t max_module_bytes = 64u << 20;

// Reads a whole regular file without blocking on it; false with the reason in `error`.
bool read_file(const char* path, std::vector<std::byte>& bytes, std::string& error) {
  std::vector<uint8_t> raw;
  if (!read_regular_file(path, raw, error, max_module_bytes)) return false;
  const auto* first = reinterpret_cast<const std::byte*>(raw.data());
  bytes.assign(first, first + raw.size());
  return true;
}

// Whether one of the sound drivers Allegro would try finds its card. Allegro
// refuses a card whose driver has fewer voices than were reserved, and then
// looks just as it does on a machine without sound.
bool sound_card_present() {
  const _DRIVER_INFO* drivers = system_driver != nullptr && system_driver->digi_drivers != nullptr
                                    ? system_driver->digi_drivers()
                                    : _digi_driver_list;
  for (const _DRIVER_INFO* entry = drivers; entry != nullptr && entry->driver != nullptr; ++entry) {
    auto* driver = static_cast<DIGI_DRIVER*>(entry->driver);
    if (entry->id == DIGI_NONE || !entry->autodetect || driver->detect == nullptr) continue;
    if (driver->detect(FALSE)) return true;
  }
  return false;
}

// A look-ahead peak limiter for the stereo mix, in 16-bit units. Each frame
// leaves it `delay` frames after it went in. The gain for a frame is the
// mean of `window` gain values, each of which is no higher than what any
// frame in the window before it needs to stay at `ceiling`; so the gain falls
// smoothly over the window before a peak, is low enough at the peak, and
// rises back with `release`. Where no frame within reach needs less than
// unity, the gain is exactly 1 and the frame leaves unchanged.
class Limiter {
public:
  static constexpr int window = 64;  // 1.5 ms at 44.1 kHz
  static constexpr int delay = window - 1;

  void reset(int rate) {
    needed_.fill(1.0f);
    held_.fill(1.0f);
    line_.fill(0.0f);
    needing_ = holding_ = 0;
    held_sum_ = window;
    level_ = 1.0f;
    at_ = line_at_ = 0;
    // Back up by 1 - 1/e in 50 ms.
    release_ = 1.0f - std::exp(-1.0f / (0.050f * static_cast<float>(rate)));
  }

  // Passes `count` interleaved stereo frames through, in place: each comes
  // out as the frame that went in `delay` frames before it, limited.
  void process(float* frames, std::size_t count) {
    std::size_t i = 0;
    while (i < count) {
      if (needing_ == 0 && holding_ == 0) {
        // At unity with no peak in reach: a plain delay while none comes.
        for (; i < count && std::max(std::fabs(frames[2 * i]), std::fabs(frames[2 * i + 1])) <= ceiling; ++i) {
          std::swap(frames[2 * i], line_[2 * line_at_]);
          std::swap(frames[2 * i + 1], line_[2 * line_at_ + 1]);
          line_at_ = line_at_ + 1 == delay ? 0 : line_at_ + 1;
        }
        if (i == count) break;
      }
      push(frames[2 * i], frames[2 * i + 1]);
      ++i;
    }
  }

  static constexpr float ceiling = 30934.0f;  // 0.5 dB below 16-bit full scale

private:
  // Takes one frame in; gives the frame `delay` frames older, limited.
  void push(float& left, float& right) {
    const float peak = std::max(std::fabs(left), std::fabs(right));
    const float need = peak > ceiling ? ceiling / peak : 1.0f;
    needing_ += (need < 1.0f) - (needed_[at_] < 1.0f);
    needed_[at_] = need;
    // The least gain any frame of the window needs...
    float least = 1.0f;
    if (needing_ > 0)
      for (float n : needed_) least = std::min(least, n);
    // ...which the gain follows down at once and back up slowly.
    level_ = std::min(least, level_ + (1.0f - level_) * release_);
    if (1.0f - level_ < 1e-6f) level_ = 1.0f;
    holding_ += (level_ < 1.0f) - (held_[at_] < 1.0f);
    held_sum_ += static_cast<double>(level_) - held_[at_];
    held_[at_] = level_;
    const float gain = holding_ > 0 ? static_cast<float>(held_sum_ / window) : 1.0f;
    if (holding_ == 0) held_sum_ = window;  // no drift from the running sum
    at_ = at_ + 1 == window ? 0 : at_ + 1;
    // The delay line: its next slot holds the frame that went in `delay` frames ago.
    const float out_left = line_[2 * line_at_] * gain, out_right = line_[2 * line_at_ + 1] * gain;
    line_[2 * line_at_] = left;
    line_[2 * line_at_ + 1] = right;
    left = out_left;
    right = out_right;
    line_at_ = line_at_ + 1 == delay ? 0 : line_at_ + 1;
  }

  std::array<float, window> needed_{};
  std::array<float, window> held_{};
  std::array<float, 2 * delay> line_{};
  int line_at_ = 0;
  int needing_ = 0, holding_ = 0;
  double held_sum_ = window;
  float level_ = 1.0f;
  float release_ = 0.0f;
  int at_ = 0;
};

// A limited mix value as a 16-bit sample. The limiter keeps it below full
// scale; the clamp only guards the conversion and never acts on a finite mix.
std::int16_t to_sample(float value) {
  constexpr float lowest = -32768.0f;
  constexpr float highest = 32767.0f;
  return static_cast<std::int16_t>(std::lround(std::clamp(value, lowest, highest)));
}

class Player {
public:
  static Player& player();

  Module* load(const char* path) {
    error_.clear();
    std::vector<std::byte> bytes;
    std::string reason;
    if (!read_file(path, bytes, reason)) return fail_load(path, reason);
    if (bytes.empty()) return fail_load(path, "the file is empty");
    auto module = std::make_unique<Module>();
    try {
      module->music = std::make_unique<openmpt::module>(bytes, module->log);
    } catch (const std::exception& e) {
      reason = std::string("libopenmpt cannot read it as a module (") + e.what() + ")";
      if (!module->log_buffer.line().empty()) reason += ": " + module->log_buffer.line();
      return fail_load(path, reason);
    }
    std::lock_guard lock(mutex_);
    modules_.push_back(std::move(module));
    return modules_.back().get();
  }

  const std::string& error() const { return error_; }

  int install(int channels) {
    // The refiller owns the deep stream while it runs.
    stop_refilling();
    std::lock_guard lock(mutex_);
    release_voices();
    // No sound driver installed: either the machine has no sound device, and
    // the music stays silent, or install_sound refused a card that cannot
    // give the voices reserved for the music.
    if (digi_driver == nullptr || digi_driver->id == DIGI_NONE) {
      deep_.close();
      deep_wanted_ = false;
      rate_ = fallback_rate;
      return sound_card_present() ? -1 : 0;
    }
    if (channels < 1) return -1;
    rate_ = get_mixer_frequency() > 0 ? get_mixer_frequency() : fallback_rate;
    open_deep_stream();
    if (!claim_voices(channels)) {
      release_voices();
      return -1;
    }
    sounding_ = true;
    start_refilling();
    return 0;
  }

  void set_volume(int volume) { volume_.store(std::clamp(volume, 0, full_volume)); }

  void play(Module* module, bool loop) {
    std::lock_guard lock(mutex_);
    current_ = nullptr;
    if (module != nullptr) {
      module->music->set_repeat_count(loop ? repeat_for_ever : play_once);
      module->music->set_position_seconds(0.0);
      current_ = module;
      prime_locked();
    }
    if (sounding_ && deep_wanted_) {
      drop_deep_ = !deep_fresh_;  // whatever was buffered of the music before
      deep_fresh_ = false;
      claim_top_voice();
    } else if (sounding_) {
      // A fresh stream drops whatever the old one still had buffered.
      close_stream();
      open_stream();
    }
    woken_ = true;
    wake_.notify_one();
  }

  void stop() {
    std::lock_guard lock(mutex_);
    current_ = nullptr;
    // The refiller drops what the deep stream holds, at once: a sound
    // server takes a few ms to answer, which an effect started right after
    // (the end sound) need not wait for.
    drop_deep_ = deep_wanted_;
    close_stream();
    release_top_voice();  // the voice is free for an effect
    woken_ = true;
    wake_.notify_one();
  }

  int rate() {
    std::lock_guard lock(mutex_);
    return rate_;
  }

  void render(std::span<std::int16_t> stereo) {
    std::lock_guard lock(mutex_);
    render_locked(stereo);
  }

private:
  Module* fail_load(const char* path, const std::string& reason) {
    error_ = std::string("cannot load music \"") + path + "\": " + reason;
    return nullptr;
  }

  // The stream first, while every voice is free, then the held voices.
  bool claim_voices(int channels) {
    if (idle_sample_ == nullptr) {
      idle_sample_ = create_sample(stream_bits, FALSE, rate_, 1);
      if (idle_sample_ == nullptr) return false;
      static_cast<std::uint16_t*>(idle_sample_->data)[0] = sign_bit;  // silence
      idle_sample_->priority = held_priority;
    }
    if (deep_wanted_ ? !claim_top_voice() : !open_stream()) return false;
    held_voices_.reserve(static_cast<std::size_t>(channels - 1));
    for (int i = 1; i < channels; ++i) {
      const int voice = allocate_voice(idle_sample_);
      if (voice < 0) return false;
      held_voices_.push_back(voice);
    }
    // Short of voices, Allegro hands a new held voice one taken from an
    // earlier one rather than failing, so count what is still ours at the end.
    const bool top = deep_wanted_ ? holds(top_voice_) : voice_check(stream_->voice) != nullptr;
    return top && std::ranges::all_of(held_voices_, [this](int voice) { return holds(voice); });
  }

  bool holds(int voice) const { return voice_check(voice) == idle_sample_; }

  void release_voices() {
    sounding_ = false;
    close_stream();
    release_top_voice();
    for (int voice : held_voices_)
      if (holds(voice)) deallocate_voice(voice);
    held_voices_.clear();
  }

  // An empty stream; Allegro starts its voice once the first buffer is filled.
  // True when the stream got a voice to sound on.
  bool open_stream() {
    const int frames = rate_ * half_buffer_ms / 1000;
    stream_ = play_audio_stream(frames, stream_bits, TRUE, rate_, full_volume, centre_pan);
    if (stream_ == nullptr) return false;
    voice_set_priority(stream_->voice, stream_priority);
    return voice_check(stream_->voice) != nullptr;
  }

  // The music's own deep stream on the device the sound driver plays on,
  // when that driver is ALSA's and the device takes the mixer's rate.
  // Kept where the sound driver plays on ALSA at the rate it was opened at.
  void open_deep_stream() {
    deep_wanted_ = deep_.is_open() && digi_driver->id == DIGI_ALSA && deep_rate_ == rate_;
    if (!deep_wanted_) deep_.close();
  }

public:
  void open_early() {
    stop_refilling();  // the refiller owns the deep stream while it runs
    std::lock_guard lock(mutex_);
    deep_rate_ = get_config_int("sound", "sound_freq", fallback_rate);
    if (deep_rate_ <= 0) deep_rate_ = fallback_rate;
    deep_fresh_ = deep_.open(deep_device(), deep_rate_);
  }

private:

  static const char* deep_device() { return get_config_string("sound", "alsa_device", "default"); }

  // With the deep stream, the voice the audio stream would have held: held
  // idle all the same, at the stream's priority, so that effects find as
  // many free voices, and take over the same ones, as they would with the
  // music on Allegro's mixer. True when it is ours.
  bool claim_top_voice() {
    if (top_voice_ < 0) {
      top_voice_ = allocate_voice(idle_sample_);
      if (top_voice_ < 0) return false;
      voice_set_priority(top_voice_, stream_priority);
    }
    return holds(top_voice_);
  }

  void release_top_voice() {
    if (top_voice_ >= 0 && holds(top_voice_)) deallocate_voice(top_voice_);
    top_voice_ = -1;
  }

  void close_stream() {
    if (stream_ == nullptr) return;
    stop_audio_stream(stream_);
    stream_ = nullptr;
  }

  // Fills the limiter's look-ahead with the module's first frames, so that
  // what it gives out starts with the module's beginning.
  void prime_locked() {
    limiter_.reset(rate_);
    ended_ = false;
    ahead_ = 0;
    std::size_t got = 0;
    try {
      got = current_->music->read_interleaved_stereo(rate_, Limiter::delay, scratch_.data());
    } catch (const std::exception&) {
      current_ = nullptr;
      return;
    }
    ended_ = got < static_cast<std::size_t>(Limiter::delay);
    const float gain = mix_gain_now();
    for (std::size_t i = 0; i < 2 * static_cast<std::size_t>(Limiter::delay); ++i)
      scratch_[i] = i < 2 * got ? scratch_[i] * gain : 0.0f;
    limiter_.process(scratch_.data(), Limiter::delay);  // what comes out now is the silence it started with
    ahead_ = got;
  }

  float mix_gain_now() const {
    constexpr float full_scale = 32767.0f;
    return full_scale * mix_gain * static_cast<float>(volume_.load()) / full_volume;
  }

  // The volume is applied before the limiter; its output is rounded to 16
  // bits. Once a module played once has ended, the frames still in the
  // limiter's look-ahead come out, then silence.
  void render_locked(std::span<std::int16_t> stereo) {
    const float gain = mix_gain_now();
    const std::size_t wanted = stereo.size() / 2;
    std::size_t done = 0;
    while (current_ != nullptr && done < wanted) {
      const std::size_t frames = std::min(wanted - done, scratch_.size() / 2);
      std::size_t got = 0;
      if (!ended_) {
        got = current_->music->read_interleaved_stereo(rate_, frames, scratch_.data());
        ended_ = got == 0;
      }
      float input_gain = gain;
      if (ended_) {
        got = std::min(frames, ahead_);
        ahead_ -= got;
        input_gain = 0.0f;  // silence pushes out what is left
        if (got == 0) {
          current_ = nullptr;
          break;
        }
      }
      for (std::size_t i = 0; i < 2 * got; ++i) scratch_[i] *= input_gain;
      limiter_.process(scratch_.data(), got);
      for (std::size_t i = 0; i < 2 * got; ++i) stereo[2 * done + i] = to_sample(scratch_[i]);
      done += got;
    }
    std::fill(stereo.begin() + static_cast<std::ptrdiff_t>(2 * done), stereo.end(), 0);
  }

  // Allegro's mixer gives its voice at the centre (255, 128) the share
  // (255 - 128) / 255 of its level on the left and 128 / 255 on the right;
  // the deep stream's music stands as loud beside the effects.
  static void as_mixed_at_centre(std::span<std::int16_t> stereo) {
    for (std::size_t i = 0; i + 1 < stereo.size(); i += 2) {
      stereo[i] = static_cast<std::int16_t>(stereo[i] * (full_volume - centre_pan) / full_volume);
      stereo[i + 1] = static_cast<std::int16_t>(stereo[i + 1] * centre_pan / full_volume);
    }
  }

  // Tops the deep stream up, a stretch at a time, while music plays. The
  // mutex is held only to render a stretch; never while ALSA is called, so
  // that a device or sound server slow to answer never holds up the game's
  // play_mod or stop_mod. A stretch rendered before stop_mod or play_mod and
  // written after is dropped with the rest the next time round.
  void refill_deep(std::unique_lock<std::mutex>& lock) {
    constexpr std::size_t stretch = 1024;
    bool wrote = false;
    while (!quitting_) {
      const bool drop = drop_deep_;
      drop_deep_ = false;
      const bool playing = current_ != nullptr;
      lock.unlock();
      if (drop) deep_.drop();
      // Not made ready again while nothing plays: a new stream at the sound
      // server (ALSA's pulse plugin makes one each time) while the end sound
      // starts would hold the end sound up.
      const std::size_t room = playing ? deep_.room() : 0;
      lock.lock();
      if (drop_deep_) continue;  // stopped or started again meanwhile
      if (room == 0 || current_ == nullptr) break;
      std::span<std::int16_t> stereo(deep_frames_.data(), 2 * std::min(room, stretch));
      try {
        render_locked(stereo);
      } catch (const std::exception&) {
        current_ = nullptr;  // a decoder failure silences the music rather than the game
        std::fill(stereo.begin(), stereo.end(), 0);
      }
      as_mixed_at_centre(stereo);
      lock.unlock();
      const std::size_t took = deep_.write(stereo);
      wrote = wrote || took > 0;
      lock.lock();
      if (2 * took < stereo.size()) break;  // the device took no more: on the next look
    }
    if (!wrote) return;
    lock.unlock();
    deep_.start();
    lock.lock();
  }

  void refill_locked() {
    if (stream_ == nullptr) return;
    while (void* data = get_audio_stream_buffer(stream_)) {
      std::span<std::int16_t> stereo(static_cast<std::int16_t*>(data),
                                     static_cast<std::size_t>(stream_->len) * 2);
      try {
        render_locked(stereo);
      } catch (const std::exception&) {
        current_ = nullptr;  // a decoder failure silences the music rather than the game
        std::fill(stereo.begin(), stereo.end(), 0);
      }
      for (std::int16_t& s : stereo)
        s = static_cast<std::int16_t>(static_cast<std::uint16_t>(s) ^ sign_bit);
      free_audio_stream_buffer(stream_);
    }
  }

  void start_refilling() {
    if (refiller_.joinable()) return;
    quitting_ = false;
    refiller_done_ = false;
    refiller_ = std::thread([this] {
      raise_thread_priority(refiller_realtime);
      std::unique_lock lock(mutex_);
      auto next = std::chrono::steady_clock::now();
      while (!quitting_) {
        if (deep_wanted_)
          refill_deep(lock);
        else
          refill_locked();
        // A steady pace: late wake-ups do not push the later ones back.
        const auto now = std::chrono::steady_clock::now();
        const auto interval = deep_wanted_ ? deep_refill_interval : refill_interval;
        next += interval;
        if (next < now) next = now + interval;
        wake_.wait_until(lock, next, [this] { return quitting_ || woken_; });
        woken_ = false;
      }
      const bool close = closing_ && deep_wanted_;
      lock.unlock();
      if (close) deep_.close();
      refiller_done_ = true;
    });
    // Allegro removes its sound driver at exit; the refiller must be gone by
    // then. Registered after Allegro's own exit handler, so it runs first.
    static const bool stops_at_exit = std::atexit([] { player().stop_refilling(true); }) == 0;
    (void)stops_at_exit;
  }

  // Ends the refiller (and, `for_good`, the deep stream with it), waiting
  // a little at most: one held up in a sound server that no longer answers
  // is left behind (the player is never destroyed, so it has nothing to
  // outlive) rather than hang the game.
  void stop_refilling(bool for_good = false) {
    {
      std::lock_guard lock(mutex_);
      quitting_ = true;
      closing_ = for_good;
    }
    wake_.notify_all();
    if (!refiller_.joinable()) return;
    const auto until = std::chrono::steady_clock::now() + refiller_exit_wait;
    while (!refiller_done_.load() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (refiller_done_.load())
      refiller_.join();
    else
      refiller_.detach();
  }

  std::mutex mutex_;  // guards all below but volume_ and error_
  std::vector<std::unique_ptr<Module>> modules_;
  Module* current_ = nullptr;
  int rate_ = fallback_rate;
  bool sounding_ = false;  // voices claimed from a real sound driver
  AUDIOSTREAM* stream_ = nullptr;
  MusicStream deep_;    // the music's own stream, where the device has one
  bool deep_wanted_ = false;  // the music plays on deep_
  bool deep_fresh_ = false;   // deep_ ready, nothing written to it yet
  bool drop_deep_ = false;    // the refiller is to drop what deep_ holds
  int deep_rate_ = 0;         // what deep_ was opened at
  int top_voice_ = -1;  // held in the stream's place with the deep stream
  std::array<std::int16_t, 2 * 1024> deep_frames_{};
  SAMPLE* idle_sample_ = nullptr;  // what the held voices are allocated for; kept for good
  std::vector<int> held_voices_;
  std::thread refiller_;
  std::condition_variable wake_;
  bool quitting_ = false;
  bool closing_ = false;  // the refiller closes the deep stream as it goes
  bool woken_ = false;    // play_mod or stop_mod has work for the refiller
  std::atomic<bool> refiller_done_{false};  // the refiller has let go of everything
  std::atomic<int> volume_{full_volume};
  std::array<float, 2 * 1024> scratch_{};  // libopenmpt's float mix, a stretch at a time
  Limiter limiter_;
  bool ended_ = false;    // the playing module has no more frames
  std::size_t ahead_ = 0;  // frames of music in the limiter's look-ahead
  std::string error_;  // main thread only
};

// Never destroyed: a refiller left behind at exit still finds it.
Player& Player::player() {
  static Player& instance = *new Player;
  return instance;
}

}  // namespace

void open_mod_stream() { Player::player().open_early(); }

int install_mod(int channels) { return Player::player().install(channels); }

Module* load_mod(const char* path) { return Player::player().load(path); }

const std::string& mod_error() { return Player::player().error(); }

int module_channels(const Module* module) {
  return module != nullptr ? module->music->get_num_channels() : 0;
}

void set_mod_volume(int volume) { Player::player().set_volume(volume); }

void play_mod(Module* module, int loop) { Player::player().play(module, loop != 0); }

void stop_mod() { Player::player().stop(); }

int mod_mix_rate() { return Player::player().rate(); }

void render_mod(std::span<std::int16_t> stereo) { Player::player().render(stereo); }

}  // namespace nightrun::platform
