// The sound of a headless run, as the game mixes it: the music from the
// game's own module player, and each effect from the moment it was started.
#pragma once

#include <allegro.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace nightrun::replay {

class Mix {
public:
  Mix() = default;
  Mix(const Mix&) = delete;
  Mix& operator=(const Mix&) = delete;
  ~Mix();

  // Loads the music from the current directory and starts it, at the game's
  // volume, looping. As many effects can sound at once as the game has
  // voices beside the music's. False with the reason in `error`.
  bool start(std::string& error);

  // The rate the mix is made at (the module player's).
  [[nodiscard]] int rate() const { return rate_; }

  // Starts an effect at the next frame render() gives, as Allegro plays a
  // sample: volume and pan 0 to 255, pitch 1000 for the sample's own. When
  // every voice is busy, the effect that has played longest gives its voice up.
  void start_effect(const SAMPLE* sample, int volume, int pan, int pitch);

  // Silences the music from the next frame render() gives.
  void stop_music();

  // Frames until the last effect sounding has ended.
  [[nodiscard]] std::int64_t effects_left() const;

  // The next left.size() stereo frames (left and right the same length), in
  // full scale -1 to 1.
  void render(std::span<float> left, std::span<float> right);

private:
  // A sample as it sounds at the mix rate and a given pitch, in full scale.
  struct Sound {
    const SAMPLE* sample;
    int pitch;
    std::vector<float> left, right;
  };
  struct Voice {
    const Sound* sound;
    float left_gain, right_gain;
    std::size_t at;  // the next frame of the sound
  };

  const Sound* sound_for(const SAMPLE* sample, int pitch);

  int rate_ = 0;
  int voices_ = 0;
  bool music_ = false;
  std::vector<std::unique_ptr<Sound>> sounds_;  // every sample heard so far, made once
  std::vector<Voice> playing_;  // oldest first
  std::vector<std::int16_t> music_frames_;
};

}  // namespace nightrun::replay
