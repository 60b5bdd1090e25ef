// The game shell's globals and the frame: the passes in their fixed order,
// and present_frame, the one place a finished frame reaches the screen.
#pragma once

#include <allegro.h>

#include <string>

namespace nightrun::shell {

inline constexpr int screen_width = 640;
inline constexpr int screen_height = 480;
inline constexpr int frame_rest_ms = 30;
inline constexpr int max_music_voices = 32;
inline constexpr int music_volume = 64;

extern BITMAP* buffer;    // the back buffer every pass draws into

// Voices to reserve for a module of `channels` channels.
[[nodiscard]] constexpr int music_voices(int channels) {
  return channels > max_music_voices ? max_music_voices : channels;
}

// Brings up the sound system with `voices` voices for the music. When the
// module player cannot have them all, says so on standard output ("Error :
// Unable to allocate N voices") and gives false. A machine without sound
// runs silently.
bool start_sound(int voices);

// The world at the start of a run: running = -1, the player's start values,
// no shots, score and ammunition 0, no popups; the joystick mode as answered
// (the level is loaded separately).
void start_run(bool joystick);

// Shows the back buffer on the screen and clears it.
void present_frame();

// Brings Allegro up without display or sound, in 8-bit colour, loads the
// datafiles from the current directory and creates `buffer`. For the tools
// and tests that run the game's passes headlessly. False with a one-line
// message in `error` when the data cannot be had.
bool start_headless(std::string& error);

// Writes `bitmap` with the game's palette to a PNG file.
bool save_png_with_palette(const char* path, BITMAP* bitmap, std::string& error);

}  // namespace nightrun::shell
