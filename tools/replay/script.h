// Input scripts for headless runs: which inputs are held in each frame.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nightrun::replay {

enum Input : uint32_t {
  in_left = 1u << 0,
  in_right = 1u << 1,
  in_pad4 = 1u << 2,
  in_pad6 = 1u << 3,
  in_ctrl = 1u << 4,
  in_rctrl = 1u << 5,
  in_space = 1u << 6,
  in_f1 = 1u << 7,
  in_esc = 1u << 8,
  in_jleft = 1u << 9,
  in_jright = 1u << 10,
  in_jb1 = 1u << 11,
  in_jb2 = 1u << 12,
};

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
