// Input scripts for headless runs: which inputs are held in each frame.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/input.h"

namespace nightrun::replay {

// A script's frames hold the game's own input values (shell/input.h).
using nightrun::Input;

struct Span {
  int64_t frames = 0;  // >= 1
  uint32_t held = 0;   // Input bits
};

struct Script {
  bool joystick = false;  // the joystick question was answered with Y
  std::vector<Span> spans;
};

// Parses a whole script. On a bad line returns false and sets `error` to
// "LINE: problem" (line numbers from 1).
bool parse_script(std::string_view text, Script& script, std::string& error);

}  // namespace nightrun::replay
