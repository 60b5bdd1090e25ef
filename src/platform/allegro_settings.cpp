#include "platform/allegro_settings.h"

#include "platform/messages.h"

#include <allegro.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>

namespace nightrun::platform {

namespace {

// The rates sound cards and sound servers play; Allegro's own default is 44100.
constexpr int lowest_rate = 8000;
constexpr int highest_rate = 192000;
constexpr int most_fragments = 64;
constexpr int largest_fragment = 65536;  // sample frames
constexpr int keycodes = 256;            // X keycodes are 8..255

// A value as Allegro's get_config_int reads it: the leading number in any
// base C knows, nothing (Allegro's default) for an empty value.
std::optional<int> allegro_int(const std::string& text) {
  if (text.empty()) return std::nullopt;
  const long value = std::strtol(text.c_str(), nullptr, 0);
  return static_cast<int>(value);
}

// A value as Allegro's get_config_id reads it: a whole number, or the first
// four characters in capitals as a driver's ID.
int allegro_id(const std::string& text) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 0);
  if (*end == '\0') return static_cast<int>(value);
  std::array<char, 4> id{' ', ' ', ' ', ' '};
  for (size_t i = 0; i < id.size() && i < text.size(); ++i)
    id[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
  return static_cast<int>(AL_ID(id[0], id[1], id[2], id[3]));
}

std::string setting_text(const std::string& section, const std::string& name, const std::string& value) {
  return "[" + section + "] " + name + " = " + shortened(value);
}

void fix(std::vector<SettingFix>& fixes, const std::string& section, const std::string& name,
         const std::string& value, const std::string& problem) {
  fixes.push_back({section, name, "", setting_text(section, name, value) + ": " + problem});
}

void check_range(std::vector<SettingFix>& fixes, const SettingLookup& lookup, const char* section, const char* name,
                 int low, int high, const std::string& what) {
  const std::optional<std::string> text = lookup(section, name);
  if (!text) return;
  const std::optional<int> value = allegro_int(*text);
  if (!value || (*value >= low && *value <= high)) return;
  fix(fixes, section, name, *text, what);
}

}  // namespace

std::vector<SettingFix> check_allegro_settings(const SettingLookup& lookup) {
  std::vector<SettingFix> fixes;

  // [sound] sound_freq: 0 or below is Allegro's own default.
  if (const auto text = lookup("sound", "sound_freq")) {
    const std::optional<int> rate = allegro_int(*text);
    if (rate && *rate > 0 && (*rate < lowest_rate || *rate > highest_rate))
      fix(fixes, "sound", "sound_freq", *text,
          "not a rate from " + std::to_string(lowest_rate) + " to " + std::to_string(highest_rate) +
              " Hz; using the default (44100)");
  }
  check_range(fixes, lookup, "sound", "alsa_numfrags", 1, most_fragments,
              "not a number of fragments from 1 to " + std::to_string(most_fragments) + "; using the default");
  check_range(fixes, lookup, "sound", "alsa_fragsize", 0, largest_fragment,
              "not a fragment size from 0 (chosen for the rate) to " + std::to_string(largest_fragment) +
                  "; using the default");

  // [xkeymap] keycodeN = an Allegro key number, 1..KEY_MAX-1; 0 or below
  // leaves the key as it is.
  for (int code = 0; code < keycodes; ++code) {
    const std::string name = "keycode" + std::to_string(code);
    const auto text = lookup("xkeymap", name);
    if (!text) continue;
    const std::optional<int> key = allegro_int(*text);
    if (key && *key >= KEY_MAX)
      fix(fixes, "xkeymap", name, *text,
          "not an Allegro key number from 1 to " + std::to_string(KEY_MAX - 1) + "; the key keeps its own meaning");
  }

  // [joystick] joytype: none, the Linux driver, or found by itself.
  if (const auto text = lookup("joystick", "joytype"); text && !text->empty()) {
    const int type = allegro_id(*text);
    if (type != JOY_TYPE_NONE && type != JOY_TYPE_AUTODETECT && type != JOY_TYPE_LINUX_ANALOGUE)
      fix(fixes, "joystick", "joytype", *text, "not a joystick type here (0 for none, or LNXA); using the default");
  }
  // [joystick] joystick_device(_N) is opened without blocking and asked
  // whether it is a joystick: whatever it names is no danger to Allegro.

  // [graphics] the X11 drivers, or Allegro's own choice.
  for (const char* name : {"gfx_card", "gfx_cardw"}) {
    const auto text = lookup("graphics", name);
    if (!text || text->empty()) continue;
    constexpr std::array<int, 9> known{GFX_AUTODETECT,  GFX_AUTODETECT_FULLSCREEN, GFX_AUTODETECT_WINDOWED,
                                       GFX_XWINDOWS,    GFX_XWINDOWS_FULLSCREEN,   GFX_XDGA,
                                       GFX_XDGA_FULLSCREEN, GFX_XDGA2,             GFX_XDGA2_SOFT};
    if (std::find(known.begin(), known.end(), allegro_id(*text)) == known.end())
      fix(fixes, "graphics", name, *text, "not an X11 graphics driver (XWIN, XWFS, DGA2...); using the default");
  }
  return fixes;
}

std::vector<std::string> fix_allegro_settings() {
  const std::vector<SettingFix> fixes =
      check_allegro_settings([](const std::string& section, const std::string& name) -> std::optional<std::string> {
        const char* text = get_config_string(section.c_str(), name.c_str(), nullptr);
        if (text == nullptr) return std::nullopt;
        return std::string(text);
      });
  std::vector<std::string> warnings;
  if (fixes.empty()) return warnings;
  std::string overrides;
  for (const SettingFix& f : fixes) {
    overrides += "[" + f.section + "]\n" + f.name + " = " + f.value + "\n";
    warnings.push_back(f.warning);
  }
  override_config_data(overrides.data(), static_cast<int>(overrides.size()));
  return warnings;
}

}  // namespace nightrun::platform
