/*
 * Builds the sound of a run as float stereo, stretch by stretch. start() has to come first, since
 * it sets the rate that effects are converted to and the number of voices they may use.
 * start_effect() turns a sample into a Sound, kept for later use, and queues a Voice pointing at
 * it. render() overwrites the caller's buffers with music, adds the queued voices and moves their
 * positions on, so successive calls join up without a gap.
 */
#include "replay/mix.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <memory>

#include "platform/modplayer.h"
#include "shell/frame.h"
#include "shell/gamedata.h"

namespace nightrun::replay {

namespace {

constexpr int full_volume = 255;
constexpr int centre_pan = 128;
constexpr int own_pitch = 1000;
constexpr float full_scale = 32768.0f;

// Allegro's mixer gives a voice at pan p (0 left to 255 right) the share
// (255 - p) / 255 of its level on the left and p / 255 on the right, the
// music's voice as every effect's.
float left_share(int volume, int pan) {
  // A voice at volume 255 and pan 128 gets 127 / 255 (about 0.498) here and 128 / 255 (about
  // 0.502) on the right, so a centred voice sounds at half level on each side.
  return static_cast<float>(volume) / full_volume * static_cast<float>(full_volume - pan) / full_volume;
}
float right_share(int volume, int pan) {
  return static_cast<float>(volume) / full_volume * static_cast<float>(pan) / full_volume;
}

struct SwrFree {
  void operator()(SwrContext* context) const { swr_free(&context); }
};

// One channel of a sample (Allegro's samples are unsigned) at full scale.
std::vector<float> channel_of(const SAMPLE& sample, int channel) {
  const int channels = sample.stereo ? 2 : 1;
  std::vector<float> out(sample.len);
  for (unsigned long i = 0; i < sample.len; ++i) {
    // The length counts frames, not values, and stereo values alternate left and right: frame 3 of
    // the right channel is at 3 * 2 + 1 = 7.
    const unsigned long at = i * static_cast<unsigned long>(channels) + static_cast<unsigned long>(channel);
    out[i] = sample.bits == 8
                 ? (static_cast<float>(static_cast<const std::uint8_t*>(sample.data)[at]) - 128.0f) / 128.0f
                 : (static_cast<float>(static_cast<const std::uint16_t*>(sample.data)[at]) - full_scale) / full_scale;
  }
  return out;
}

// `in` played at `from` frames a second, as heard at `to`: through libswresample.
std::vector<float> resampled(const std::vector<float>& in, int from, int to) {
  if (from == to || in.empty()) return in;
  AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
  SwrContext* raw = nullptr;
  if (swr_alloc_set_opts2(&raw, &mono, AV_SAMPLE_FMT_FLT, to, &mono, AV_SAMPLE_FMT_FLT, from, 0, nullptr) < 0)
    return {};
  std::unique_ptr<SwrContext, SwrFree> swr(raw);
  if (swr_init(swr.get()) < 0) return {};
  // Room for the whole result plus 64 frames to spare: 1000 frames from 11025 to 44100 need 4000,
  // so 4064 are set aside.
  const auto room = static_cast<int>(av_rescale_rnd(static_cast<int64_t>(in.size()), to, from, AV_ROUND_UP) + 64);
  std::vector<float> out(static_cast<std::size_t>(room));
  const auto* source = reinterpret_cast<const uint8_t*>(in.data());
  auto* target = reinterpret_cast<uint8_t*>(out.data());
  const int got = swr_convert(swr.get(), &target, room, &source, static_cast<int>(in.size()));
  if (got < 0) return {};
  target = reinterpret_cast<uint8_t*>(out.data() + got);
  // The resampler holds back the last frames for its filter; a call without input draws them out,
  // or the effect would lose its tail.
  const int rest = swr_convert(swr.get(), &target, room - got, nullptr, 0);
  out.resize(static_cast<std::size_t>(got + std::max(rest, 0)));
  return out;
}

}  // namespace

Mix::~Mix() = default;

bool Mix::start(std::string& error) {
  platform::Module* music = platform::load_mod(shell::music_file);
  if (music == nullptr) {
    error = platform::mod_error();
    return false;
  }
  // The module player holds one voice for the music and the rest for effects.
  voices_ = shell::music_voices(platform::module_channels(music)) - 1;
  rate_ = platform::mod_mix_rate();
  platform::set_mod_volume(shell::music_volume);
  platform::play_mod(music, 1);
  music_ = true;
  return true;
}

// Voices keep plain pointers to these sounds, so each is allocated on its own and stays put when
// the list grows. The key is the sample's address, not its contents.
const Mix::Sound* Mix::sound_for(const SAMPLE* sample, int pitch) {
  for (const auto& sound : sounds_)
    if (sound->sample == sample && sound->pitch == pitch) return sound.get();
  auto sound = std::make_unique<Sound>(Sound{sample, pitch, {}, {}});
  // Pitch acts as a change of source rate: 22050 at pitch 1500 is read as 33075, which sounds
  // higher and ends sooner. The product is taken in 64 bits so that it cannot overflow.
  const int from = static_cast<int>(static_cast<int64_t>(sample->freq) * pitch / own_pitch);
  // A sample that fails this test is kept as an empty sound; its voice adds nothing and goes at
  // the next render().
  if (from > 0 && (sample->bits == 8 || sample->bits == 16) && sample->data != nullptr) {
    sound->left = resampled(channel_of(*sample, 0), from, rate_);
    sound->right = sample->stereo ? resampled(channel_of(*sample, 1), from, rate_) : sound->left;
    // render() and effects_left() measure both channels by the left one, so the right must have
    // the same length.
    sound->right.resize(sound->left.size());
  }
  sounds_.push_back(std::move(sound));
  return sounds_.back().get();
}

void Mix::start_effect(const SAMPLE* sample, int volume, int pan, int pitch) {
  if (sample == nullptr || voices_ < 1) return;
  volume = std::clamp(volume, 0, full_volume);
  pan = std::clamp(pan, 0, full_volume);
  const Sound* sound = sound_for(sample, pitch);
  if (static_cast<int>(playing_.size()) >= voices_) playing_.erase(playing_.begin());
  playing_.push_back({sound, left_share(volume, pan), right_share(volume, pan), 0});
}

void Mix::stop_music() {
  platform::stop_mod();
  music_ = false;
}

std::int64_t Mix::effects_left() const {
  std::size_t left = 0;
  for (const Voice& voice : playing_) left = std::max(left, voice.sound->left.size() - voice.at);
  return static_cast<std::int64_t>(left);
}

void Mix::render(std::span<float> left, std::span<float> right) {
  const std::size_t frames = left.size();
  std::fill(left.begin(), left.end(), 0.0f);
  std::fill(right.begin(), right.end(), 0.0f);
  if (music_) {
    music_frames_.resize(2 * frames);
    try {
      platform::render_mod(music_frames_);
    } catch (const std::exception&) {
      stop_music();  // a decoder failure silences the music, as in the game
      std::fill(music_frames_.begin(), music_frames_.end(), 0);
    }
    // The music's volume was given to the module player in start(), so only the pan and the
    // scaling from 16 bits are left to apply.
    const float music_left = left_share(full_volume, centre_pan) / full_scale;
    const float music_right = right_share(full_volume, centre_pan) / full_scale;
    for (std::size_t i = 0; i < frames; ++i) {
      left[i] = static_cast<float>(music_frames_[2 * i]) * music_left;
      right[i] = static_cast<float>(music_frames_[2 * i + 1]) * music_right;
    }
  }
  for (Voice& voice : playing_) {
    const std::size_t count = std::min(frames, voice.sound->left.size() - voice.at);
    for (std::size_t i = 0; i < count; ++i) {
      left[i] += voice.sound->left[voice.at + i] * voice.left_gain;
      right[i] += voice.sound->right[voice.at + i] * voice.right_gain;
    }
    voice.at += count;
  }
  std::erase_if(playing_, [](const Voice& voice) { return voice.at == voice.sound->left.size(); });
  // Limiting waits until every voice is in: 0.8 + 0.6 - 0.7 gives 0.7, where limiting after each
  // voice would give 0.3.
  for (float& value : left) value = std::clamp(value, -1.0f, 1.0f);
  for (float& value : right) value = std::clamp(value, -1.0f, 1.0f);
}

}  // namespace nightrun::replay
