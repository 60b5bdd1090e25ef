// Allegro's own settings that would crash it or that it cannot use: each
// named in one line, and Allegro then reads its default.
#include "platform/allegro_settings.h"
#include "platform/settings.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <string>

namespace nightrun::platform {
namespace {

// One row of the table below: a setting, the value the lookup hands back for it, and the exact
// warning expected. The warning is compared as whole text, so a change of wording in the checker
// has to be made here too.
struct SettingCase {
  const char* section;
  const char* name;
  const char* value;
  const char* warning;  // nullptr: the value is fine
};

// The rows sit on both sides of each limit. Zero and -5 pass as rates while 1 is refused, "2x" is
// refused although it starts with a digit, key number 0 passes while 127 does not, and a joystick
// type may be in small letters.
const SettingCase cases[] = {
    {"sound", "sound_freq", "44100", nullptr},
    {"sound", "sound_freq", "0", nullptr},  // Allegro's default
    {"sound", "sound_freq", "-5", nullptr},
    {"sound", "sound_freq", "1", "[sound] sound_freq = 1: not a rate from 8000 to 192000 Hz; using the default (44100)"},
    {"sound", "sound_freq", "2x", "[sound] sound_freq = 2x: not a rate from 8000 to 192000 Hz; using the default (44100)"},
    {"sound", "sound_freq", "0x7fffffff", "[sound] sound_freq = 0x7fffffff: not a rate from 8000 to 192000 Hz; using the default (44100)"},
    {"sound", "alsa_numfrags", "0", "[sound] alsa_numfrags = 0: not a number of fragments from 1 to 64; using the default"},
    {"sound", "alsa_numfrags", "4", nullptr},
    {"sound", "alsa_fragsize", "-1", "[sound] alsa_fragsize = -1: not a fragment size from 0 (chosen for the rate) to 65536; using the default"},
    {"xkeymap", "keycode38", "82", nullptr},
    {"xkeymap", "keycode9", "0", nullptr},
    {"xkeymap", "keycode9", "127", "[xkeymap] keycode9 = 127: not an Allegro key number from 1 to 126; the key keeps its own meaning"},
    {"xkeymap", "keycode114", "2000000000", "[xkeymap] keycode114 = 2000000000: not an Allegro key number from 1 to 126; the key keeps its own meaning"},
    {"joystick", "joytype", "0", nullptr},
    {"joystick", "joytype", "lnxa", nullptr},
    {"joystick", "joytype", "WIN1", "[joystick] joytype = WIN1: not a joystick type here (0 for none, or LNXA); using the default"},
    {"joystick", "joystick_device", "/", nullptr},  // Allegro finds no stick there, and says nothing
    {"graphics", "gfx_cardw", "XWIN", nullptr},
    {"graphics", "gfx_cardw", "VGA", "[graphics] gfx_cardw = VGA: not an X11 graphics driver (XWIN, XWFS, DGA2...); using the default"},
};

TEST(AllegroSettings, OutOfRangeValuesAreNamedOneLineEach) {
  for (const SettingCase& c : cases) {
    // The lookup answers for this row's setting alone and reports everything else as unset, so
    // whatever is found comes from the row's value.
    const auto fixes = check_allegro_settings([&c](const std::string& section, const std::string& name) {
      return section == c.section && name == c.name ? std::optional<std::string>(c.value) : std::nullopt;
    });
    if (c.warning == nullptr) {
      // The message after << is evaluated only when the check fails, so front() is not called on
      // an empty list.
      EXPECT_TRUE(fixes.empty()) << c.name << " = " << c.value << ": " << fixes.front().warning;
      continue;
    }
    // ASSERT rather than EXPECT, because the next line reads fixes[0].
    ASSERT_EQ(fixes.size(), 1u) << c.name << " = " << c.value;
    EXPECT_EQ(fixes[0].warning, c.warning);
  }
  // A value of 1001 characters: quoted whole, it alone would break the limit of 150 below.
  const std::string long_value = "1" + std::string(1000, 'x');
  const auto fixes = check_allegro_settings([&long_value](const std::string&, const std::string& name) {
    return name == "sound_freq" ? std::optional<std::string>(long_value) : std::nullopt;
  });
  ASSERT_EQ(fixes.size(), 1u);
  EXPECT_LT(fixes[0].warning.size(), 150u) << "a runaway value is shown by its start";
}

TEST(AllegroSettings, AllegroReadsTheDefaultOfEveryFixedValueAndTheFileIsNotWritten) {
  ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, std::atexit), 0);
  const std::string file =
      "[sound]\nsound_freq = 1\nalsa_numfrags = 0\n[xkeymap]\nkeycode9 = 100000\nkeycode38 = 82\n"
      "[joystick]\njoytype = WIN1\n[graphics]\ngfx_cardw = VGA\n";
  // The settings come from memory, so the test needs no file on disk.
  set_config_data(file.data(), static_cast<int>(file.size()));
  const std::vector<std::string> warnings = fix_allegro_settings();
  // Five of the six values are bad: the rate, the fragments, keycode9, the joystick type and the
  // driver. Only keycode38 = 82 is good.
  EXPECT_EQ(warnings.size(), 5u);
  // The last argument is what Allegro returns for an unset value. It differs from the 1 in the
  // text, so getting -1 shows that the bad value is hidden.
  EXPECT_EQ(get_config_int("sound", "sound_freq", -1), -1);
  EXPECT_EQ(get_config_int("sound", "alsa_numfrags", 8), 8);
  EXPECT_EQ(get_config_int("xkeymap", "keycode9", -1), -1);
  EXPECT_EQ(get_config_int("xkeymap", "keycode38", -1), 82) << "a good value stays";
  EXPECT_EQ(get_config_id("joystick", "joytype", JOY_TYPE_AUTODETECT), JOY_TYPE_AUTODETECT);
  EXPECT_EQ(get_config_id("graphics", "gfx_cardw", GFX_AUTODETECT_WINDOWED), GFX_AUTODETECT_WINDOWED);
  // Empties the layer Allegro reads ahead of the settings. The 1 showing again below proves that
  // the fixes were in that layer and the text under it was not touched.
  override_config_data(nullptr, 0);
  EXPECT_EQ(get_config_int("sound", "sound_freq", -1), 1) << "the settings themselves are as they were";

  // The game's own settings name a runaway value by its start only.
  const std::string own = "[nightrun]\nscale = " + std::string(100000, '7') + "\n";
  // Takes the place of the settings loaded above, so only the game's own section is read from here
  // on.
  set_config_data(own.data(), static_cast<int>(own.size()));
  std::vector<std::string> own_warnings;
  (void)read_screen_settings(own_warnings);
  ASSERT_EQ(own_warnings.size(), 1u);
  // Of the 100000 digits the first 40 are shown, then three dots.
  EXPECT_EQ(own_warnings[0], "[nightrun] scale = " + std::string(40, '7') +
                                 "...: not auto or a whole number from 1 to 64; using auto");
  allegro_exit();
}

}  // namespace
}  // namespace nightrun::platform
