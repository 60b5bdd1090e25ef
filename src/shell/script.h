// Input scripts, the replay format: which inputs are held in each frame.
// The replay tool and the solver read them, the game plays them back and
// records its sessions in them.
//
//   # a comment, to the end of the line
//   joystick            the joystick question answered with Y (before any frame)
//   N NAME...           N frames with exactly these inputs held ('-' for none)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/input.h"

namespace nightrun::replay {

using nightrun::Input;

// Each input's name in a script, in the order a line lists them.
inline constexpr std::array<std::pair<std::string_view, Input>, 13> input_names{{
    {"left", in_left},   {"right", in_right}, {"pad4", in_pad4},   {"pad6", in_pad6},   {"ctrl", in_ctrl},
    {"rctrl", in_rctrl}, {"space", in_space}, {"f1", in_f1},       {"esc", in_esc},     {"jleft", in_jleft},
    {"jright", in_jright}, {"jb1", in_jb1},   {"jb2", in_jb2},
}};

struct Span {
  int64_t frames = 0;  // >= 1
  Input held = 0;
};

struct Script {
  bool joystick = false;  // the joystick question was answered with Y
  std::vector<Span> spans;
};

// The largest script read: far beyond any real one (a run of hours that
// changes its input every frame is a few MiB).
inline constexpr size_t max_script_bytes = size_t{16} << 20;

// Parses a whole script. On a bad line returns false and sets `error` to
// "LINE: problem" (line numbers from 1).
bool parse_script(std::string_view text, Script& script, std::string& error);

// The frames a script runs when nothing ends it early (at most INT64_MAX).
[[nodiscard]] int64_t script_frames(const Script& script);

// One frame line, "N NAME...\n", into `out` (which must hold
// max_line_length bytes), without allocating; its length.
inline constexpr size_t max_line_length = 24 + 7 * input_names.size();
size_t format_line(int64_t frames, Input held, char* out);

}  // namespace nightrun::replay
