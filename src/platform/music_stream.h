// A deep output stream of its own for the music, beside the sound driver's
// short one: the music's audio is written well ahead of time, so a busy
// machine can hold its writer up for a long while before the music would
// fall silent, and stopping drops everything buffered at once, so the depth
// costs nothing when the music stops.
#pragma once

#include <cstdint>
#include <span>

struct _snd_pcm;

namespace nightrun::platform {

// How much music the stream holds ahead of what is heard.
inline constexpr int music_buffer_ms = 400;

class MusicStream {
public:
  MusicStream() = default;
  MusicStream(const MusicStream&) = delete;
  MusicStream& operator=(const MusicStream&) = delete;
  ~MusicStream() { close(); }

  // Opens ALSA's PCM `device` for 16-bit stereo at `rate`, never blocking,
  // ready for frames: a ready stream that is not written to soon is one a
  // sound server finds empty. False when it cannot be had at that rate (the
  // caller plays the music some other way).
  bool open(const char* device, int rate);
  [[nodiscard]] bool is_open() const { return pcm_ != nullptr; }
  void close();

  // Frames the stream has room for now; 0 when it is full or has failed.
  [[nodiscard]] std::size_t room();

  // Writes interleaved stereo frames (at most room()).
  void write(std::span<const std::int16_t> stereo);

  // Starts playing what was written since open() or drop(), if it is not
  // playing yet.
  void start();

  // Drops everything buffered, at once; room() makes the stream ready for
  // new frames.
  void drop();

private:
  bool recover(long error);

  _snd_pcm* pcm_ = nullptr;
  std::size_t buffer_ = 0;  // frames
  bool failed_ = false;  // the device went away: silent from then on
};

}  // namespace nightrun::platform
