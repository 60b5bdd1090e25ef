// The player's screen settings, read from Allegro's own configuration file
// (section [nightrun]); the game never writes them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nightrun::platform {

inline constexpr int scale_auto = 0;

struct ScreenSettings {
  bool fullscreen = false;  // fullscreen = no|yes
  int scale = scale_auto;   // scale = auto|1|2|3|...: the largest whole factor that fits, or at most this one
};

// One setting's text as written; nothing when it is not a value of that setting.
[[nodiscard]] std::optional<bool> parse_fullscreen(std::string_view text);
[[nodiscard]] std::optional<int> parse_scale(std::string_view text);

// Reads [nightrun] fullscreen and scale from Allegro's configuration (which
// Allegro has loaded at start-up). A setting whose value is not understood
// gets one line in `warnings` naming it, and its default.
[[nodiscard]] ScreenSettings read_screen_settings(std::vector<std::string>& warnings);

}  // namespace nightrun::platform
