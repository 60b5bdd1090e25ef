// A deep output stream of its own for the music, beside the sound driver's
// short one: the music's audio is written well ahead of time, so a busy
// machine can hold its writer up for a long while before the music would
// fall silent, and stopping drops everything buffered at once, so the depth
// costs nothing when the music stops.
//
// No call waits on the device: the PCM is non-blocking, and a device that
// takes frames faster than it can play them (ALSA's null device takes any
// number at once) is given no more than real time allows, so its writer
// never spins.
#pragma once

#include <chrono>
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
  // Never more than the depth ahead of real time since the first frame
  // written after open() or drop().
  [[nodiscard]] std::size_t room();

  // Writes interleaved stereo frames (at most room()); the frames written,
  // fewer when the device took no more.
  std::size_t write(std::span<const std::int16_t> stereo);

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
  int rate_ = 0;
  bool failed_ = false;  // the device went away: silent from then on
  // Frames written since the first one after open() or drop(), and when that was.
  std::uint64_t written_ = 0;
  std::chrono::steady_clock::time_point first_{};
};

}  // namespace nightrun::platform
