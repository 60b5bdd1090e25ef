// Recording a session's inputs, frame by frame, in the replay format, and
// playing a script back in the game.
#pragma once

#include <cstdint>
#include <string>

#include "shell/input.h"
#include "shell/script.h"

namespace nightrun::shell {

// Prepares the recording into `path` (its temporary file beside it). The
// recording is saved when the run ends, however it ends: Esc or the close
// button, a deadly contact, SIGINT, SIGTERM or SIGHUP, a lost X display.
// False with one line in `error` when the file cannot be had.
bool start_recording(const std::string& path, bool joystick, std::string& error);

// Notes the input of the frame just run (nothing happens when no recording
// was started). Allocates nothing.
void record_frame(Input in);

// Why the run ended, for the recording's last line ("esc", "game-over").
void end_recording(const char* how);

// Saves the recording if one was started and not yet saved: one line on
// stderr when it cannot be written. Safe in a signal handler.
void save_recording();

// Reads the script in `path` for playback (a regular file of at most
// replay::max_script_bytes). False with one line in `error`.
bool load_playback(const std::string& path, replay::Script& script, std::string& error);

// Input scripts played back frame by frame.
class Playback {
 public:
  explicit Playback(const replay::Script& script) : script_(script) {}
  // The next frame's input; false once the script has ended.
  bool next(Input& in);

 private:
  const replay::Script& script_;
  size_t span_ = 0;
  int64_t done_ = 0;
};

}  // namespace nightrun::shell
