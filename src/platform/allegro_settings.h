// Allegro's own settings in its configuration file ([sound], [xkeymap],
// [joystick], [graphics]), checked before Allegro uses them.
//
// Allegro takes some values as they stand: a sound_freq of 1 or 2 divides by
// zero in its sound driver, an [xkeymap] key number past its key table
// writes outside it. A value out of range is named in one line and the
// default is used instead, through Allegro's override settings held in
// memory: the user's file is never written.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nightrun::platform {

struct SettingFix {
  std::string section, name;
  std::string value;    // what the override sets ("" makes Allegro use its default)
  std::string warning;  // one line: "[sound] sound_freq = 1: ...; using ..."
};

// A setting's text as written, or nothing when it is not set.
using SettingLookup = std::function<std::optional<std::string>(const std::string& section, const std::string& name)>;

// The fixes the settings that `lookup` gives need; empty when all are fine.
[[nodiscard]] std::vector<SettingFix> check_allegro_settings(const SettingLookup& lookup);

// Checks Allegro's loaded configuration (after install_allegro, before the
// keyboard, sound, joystick and screen are started), overrides each value
// out of range with its default, and gives the warnings, one line each.
[[nodiscard]] std::vector<std::string> fix_allegro_settings();

}  // namespace nightrun::platform
