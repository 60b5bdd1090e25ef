// Nightrun: start-up, the frame loop, and the hand-over to the game-over routine.
#include <allegro.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "level/level.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/joystick.h"
#include "platform/modplayer.h"
#include "platform/settings.h"
#include "platform/window_identity.h"
#include "platform/x_lost.h"
#include "shell/frame.h"
#include "shell/game_over.h"
#include "shell/gamedata.h"

namespace {

using namespace nightrun;

constexpr const char* usage_text =
    "usage: nightrun [--help] [--version]\n"
    "Plays the night level with the game data of the current directory.\n"
    "Keys: arrows walk, left Ctrl jumps, Space throws a pebble, F1 puts the figure\n"
    "back in the start corner, Esc quits.\n";

// What the command line asks for; nothing yet beyond --help and --version.
struct Options {};

// Reads the command line into `options`. An exit code when the program is
// to end at once: 0 after --help (usage on stdout) or --version, 2 after
// anything not understood (usage on stderr).
std::optional<int> read_options(int argc, char** argv, Options& options) {
  (void)options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      std::fputs(usage_text, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("nightrun %s\n", NIGHTRUN_VERSION);
      return 0;
    }
    std::fprintf(stderr, "nightrun: %s: not an option of the game\n%s", arg.c_str(), usage_text);
    return 2;
  }
  return std::nullopt;
}

// One line on stderr, the terminal put back, exit code 1.
[[noreturn]] void fail(const std::string& message) {
  platform::console_restore();
  if (screen != nullptr) set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
  std::fprintf(stderr, "nightrun: %s\n", message.c_str());
  std::exit(1);
}

void start_libraries() {
  // Allegro would fall back to driving the Linux console itself; the game
  // wants a window, so it asks for X11 and says so when there is none.
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') fail("no X display (DISPLAY is not set)");
  platform::name_window();
  if (install_allegro(SYSTEM_XWINDOWS, &errno, atexit) != 0) {
    const std::string why = allegro_error;
    fail(std::string("cannot open the X display ") + display + (why.empty() ? "" : ": " + why));
  }
  platform::watch_x_display();
  platform::console_begin();
  install_keyboard();
  platform::start_joystick();
  install_timer();
}

platform::Module* load_data() {
  std::string error;
  if (!shell::load_game_data(error)) fail(error);
  platform::Module* music = platform::load_mod(shell::music_file);
  if (music == nullptr) fail(platform::mod_error());
  return music;
}

void ask_for_joystick() {
  std::printf("do you want to use a joystick?\n");
  std::fflush(stdout);
  if (!platform::console_read_yes()) return;
  // Without a stick a yes would leave nothing that walks: the keyboard plays.
  if (!platform::joystick_found()) {
    std::printf("no joystick found: the keyboard plays (the arrow keys walk)\n");
    std::fflush(stdout);
    return;
  }
  std::printf("hold joystick in upper left position then press any key\n");
  std::fflush(stdout);
  platform::console_wait_key();
  platform::calibrate_joystick_tl();
  shell::joystickmode = -1;
}

// [nightrun] fullscreen and scale from Allegro's configuration; a value not
// understood is named on stderr and its default used.
platform::ScreenSettings screen_settings() {
  std::vector<std::string> warnings;
  const platform::ScreenSettings settings = platform::read_screen_settings(warnings);
  for (const std::string& warning : warnings) std::fprintf(stderr, "nightrun: %s\n", warning.c_str());
  return settings;
}

void start_screen() {
  std::string error;
  if (!platform::open_screen(screen_settings(), shell::screen_width, shell::screen_height, "Nightrun", error))
    fail("cannot set the graphics mode: " + error);
  shell::watch_close_button();
  set_palette(shell::plyrgfx.palette(shell::palette_object));
  shell::buffer = create_bitmap(shell::screen_width, shell::screen_height);
  if (shell::buffer == nullptr) fail("out of memory for the back buffer");
  clear(shell::buffer);
  clear_keybuf();
  platform::console_flush();
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const std::optional<int> code = read_options(argc, argv, options)) return *code;
  start_libraries();
  platform::Module* music = load_data();
  const int voices = shell::music_voices(platform::module_channels(music));

  if (!shell::start_sound(voices)) return 1;

  ask_for_joystick();
  platform::console_end_questions();
  start_screen();

  shell::start_run();
  level::load_level(shell::level_file);
  platform::set_mod_volume(shell::music_volume);
  platform::play_mod(music, 1);

  while (shell::running == -1) {
    shell::run_passes();
    shell::present_frame();
    rest(shell::frame_rest_ms);
    if (shell::quit_requested()) shell::running = 0;
  }
  shell::game_over();
}
END_OF_MAIN()
