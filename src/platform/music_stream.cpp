#include "platform/music_stream.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>

namespace nightrun::platform {

namespace {

constexpr unsigned channels = 2;
constexpr unsigned period_ms = 20;  // how much a wake-up of the device's side moves on
// A device's clock may run this share (1/64) faster than ours: it is never
// held short of frames by the limit to real time.
constexpr std::uint64_t clock_slack = 64;

}  // namespace

bool MusicStream::open(const char* device, int rate) {
  close();
  snd_pcm_t* pcm = nullptr;
  if (snd_pcm_open(&pcm, device, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return false;
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_sw_params_t* sw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  snd_pcm_sw_params_alloca(&sw);
  unsigned buffer_us = music_buffer_ms * 1000u;
  unsigned period_us = period_ms * 1000u;
  unsigned exact_rate = static_cast<unsigned>(rate);
  snd_pcm_uframes_t buffer = 0;
  const bool set =
      snd_pcm_hw_params_any(pcm, hw) >= 0 &&
      snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0 &&
      snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16) >= 0 &&
      snd_pcm_hw_params_set_channels(pcm, hw, channels) >= 0 &&
      snd_pcm_hw_params_set_rate(pcm, hw, exact_rate, 0) >= 0 &&
      snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &buffer_us, nullptr) >= 0 &&
      snd_pcm_hw_params_set_period_time_near(pcm, hw, &period_us, nullptr) >= 0 &&
      snd_pcm_hw_params(pcm, hw) >= 0 && snd_pcm_hw_params_get_buffer_size(hw, &buffer) >= 0 &&
      snd_pcm_sw_params_current(pcm, sw) >= 0 &&
      // Starts once full, or with start(): started with its first
      // stretch, the sound server could find it empty before the second.
      snd_pcm_sw_params_set_start_threshold(pcm, sw, buffer) >= 0 && snd_pcm_sw_params(pcm, sw) >= 0;
  if (!set) {
    snd_pcm_close(pcm);
    return false;
  }
  pcm_ = pcm;
  buffer_ = static_cast<std::size_t>(buffer);
  rate_ = static_cast<int>(exact_rate);
  failed_ = false;
  written_ = 0;
  return true;
}

void MusicStream::close() {
  if (pcm_ == nullptr) return;
  snd_pcm_drop(pcm_);
  snd_pcm_close(pcm_);
  pcm_ = nullptr;
}

bool MusicStream::recover(long error) {
  if (error == -EAGAIN) return true;
  // An underrun or a suspend: ready again for frames. Anything else (the
  // sound server gone) leaves the music silent and the game playing.
  if (snd_pcm_recover(pcm_, static_cast<int>(error), 1) >= 0) return true;
  failed_ = true;
  return false;
}

std::size_t MusicStream::room() {
  if (pcm_ == nullptr || failed_) return 0;
  if (snd_pcm_state(pcm_) == SND_PCM_STATE_SETUP && snd_pcm_prepare(pcm_) < 0) {
    failed_ = true;
    return 0;
  }
  snd_pcm_sframes_t frames = snd_pcm_avail_update(pcm_);
  if (frames < 0) {
    if (!recover(frames)) return 0;
    frames = snd_pcm_avail_update(pcm_);
  }
  if (frames <= 0) return 0;
  // What real time allows: the depth, and what could have played since the
  // first frame, with room for a device whose clock runs a little fast.
  std::uint64_t allowed = buffer_;
  if (written_ > 0) {
    const auto since = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - first_);
    const std::uint64_t played = static_cast<std::uint64_t>(since.count()) * static_cast<std::uint64_t>(rate_) / 1000000u;
    allowed += played + played / clock_slack;
  }
  const std::uint64_t cap = allowed > written_ ? allowed - written_ : 0;
  return static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(frames), cap));
}

std::size_t MusicStream::write(std::span<const std::int16_t> stereo) {
  const std::int16_t* at = stereo.data();
  const auto frames = static_cast<snd_pcm_uframes_t>(stereo.size() / channels);
  auto left = frames;
  while (pcm_ != nullptr && !failed_ && left > 0) {
    const snd_pcm_sframes_t wrote = snd_pcm_writei(pcm_, at, left);
    if (wrote < 0) {
      if (wrote == -EAGAIN || !recover(wrote)) break;
      continue;
    }
    if (written_ == 0 && wrote > 0) first_ = std::chrono::steady_clock::now();
    written_ += static_cast<std::uint64_t>(wrote);
    left -= static_cast<snd_pcm_uframes_t>(wrote);
    at += static_cast<std::size_t>(wrote) * channels;
  }
  return static_cast<std::size_t>(frames - left);
}

void MusicStream::start() {
  if (pcm_ == nullptr || failed_ || snd_pcm_state(pcm_) != SND_PCM_STATE_PREPARED) return;
  if (snd_pcm_avail_update(pcm_) >= static_cast<snd_pcm_sframes_t>(buffer_)) return;  // nothing written yet
  const int error = snd_pcm_start(pcm_);
  if (error < 0) recover(error);
}

void MusicStream::drop() {
  if (pcm_ == nullptr || failed_) return;
  snd_pcm_drop(pcm_);  // ready again with the next frames written
  written_ = 0;
}

}  // namespace nightrun::platform
