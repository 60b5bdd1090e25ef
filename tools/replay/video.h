// The video of a headless run: one picture a frame at the game's pace, with
// the music and the effects, written as an MP4 file (H.264 and AAC) through
// FFmpeg's libraries.
#pragma once

#include <allegro.h>

#include <string>

namespace nightrun::replay::video {

inline constexpr int default_scale = 2;
inline constexpr int max_scale = 8;

// Starts the video of `path`, each game pixel `scale` by `scale` pixels.
// Until finish() the video is written to a temporary file beside `path`,
// so a run that fails leaves `path` as it was. Call after the game's data
// are loaded, with the current directory holding the music. False with one
// line in `error` naming the file or the cause.
bool start(const std::string& path, int scale, std::string& error);

// Whether a video is being written.
[[nodiscard]] bool active();

// Adds the picture of the frame just run, and the sound of its 30 ms.
bool add_frame(BITMAP* picture, std::string& error);

// Ends the video as the run ended: "end" (the script ran out) cuts the sound
// with the last frame; after "esc" and "game-over" the music stops and the
// end sound plays out over the last frame, as the game ends. Renames the
// finished file into place.
bool finish(const char* how, std::string& error);

// Removes the unfinished file, if any.
void abandon();

}  // namespace nightrun::replay::video
