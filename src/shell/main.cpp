// Nightrun: start-up, the frame loop, and the hand-over to the game-over routine.
#include <allegro.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "level/level.h"
#include "platform/allegro_settings.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/input.h"
#include "platform/files.h"
#include "platform/joystick.h"
#include "platform/modplayer.h"
#include "platform/settings.h"
#include "platform/window_identity.h"
#include "platform/x_lost.h"
#include "platform/x_probe.h"
#include "shell/command_line.h"
#include "shell/frame.h"
#include "shell/game_over.h"
#include "shell/gamedata.h"
#include "shell/recording.h"
#include "shell/script.h"
#include "shell/world.h"

namespace {

using namespace nightrun;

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
  if (std::string error; !platform::x_display_answers(display, platform::x_connect_seconds, error)) fail(error);
  platform::name_window();
  if (install_allegro(SYSTEM_XWINDOWS, &errno, atexit) != 0) {
    const std::string why = allegro_error;
    fail(std::string("cannot open the X display ") + display + (why.empty() ? "" : ": " + why));
  }
  for (const std::string& warning : platform::fix_allegro_settings())
    std::fprintf(stderr, "nightrun: %s\n", warning.c_str());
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

bool joystick = false;  // the joystick question was answered with Y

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
  joystick = true;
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
  platform::start_input();
  set_palette(shell::plyrgfx.palette(shell::palette_object));
  shell::buffer = create_bitmap(shell::screen_width, shell::screen_height);
  if (shell::buffer == nullptr) fail("out of memory for the back buffer");
  clear(shell::buffer);
  clear_keybuf();
  platform::start_input();
  platform::console_flush();
}

constexpr const char* usage_text =
    "usage: nightrun [--record FILE] [--playback FILE] [--help] [--version]\n"
    "Plays the night level with the game data of the current directory.\n"
    "Keys: arrows walk, left Ctrl jumps, Space throws a pebble, F1 puts the figure\n"
    "back in the start corner, Esc quits.\n"
    "  --record FILE    the run's inputs, frame by frame, into FILE when the game ends\n"
    "  --playback FILE  the inputs of FILE played back in the window instead of the keys\n";

struct Options {
  std::string record;    // --record FILE: the session's inputs go there
  std::string playback;  // --playback FILE: the frames' inputs come from there
};

// A file named on the command line, from the directory the player started
// the game in: the launcher changes into the data directory first and says
// where it came from.
std::string from_start_dir(const std::string& path) {
  const char* start = std::getenv("NIGHTRUN_START_DIR");
  if (path.empty() || path[0] == '/' || start == nullptr || *start == '\0') return path;
  return std::string(start) + "/" + path;
}

// Reads the command line into `options`. An exit code when the program is
// to end at once: 0 after --help (usage on stdout) or --version, 2 after
// anything not understood (usage on stderr).
std::optional<int> read_options(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (shell::answered_help_or_version(arg, "nightrun", usage_text)) return 0;
    std::string* value = arg == "--record" ? &options.record : arg == "--playback" ? &options.playback : nullptr;
    if (value == nullptr) {
      std::fprintf(stderr, "nightrun: %s: not an option of the game\n%s", arg.c_str(), usage_text);
      return 2;
    }
    if (i + 1 >= argc || *argv[i + 1] == '\0') {
      std::fprintf(stderr, "nightrun: %s takes a file\n%s", arg.c_str(), usage_text);
      return 2;
    }
    *value = from_start_dir(argv[++i]);
  }
  return std::nullopt;
}

// The frame loop. One sample a frame, taken once the frame's rest is over:
// Esc in it ends the run after the frame just shown, and the rest is the
// next frame's input. The first frame's has no keys (clear_keybuf has let
// go of them), only the stick. Played back, the inputs come from the script
// and of the keys only Esc counts; the script's end ends the run as Esc does.
void run_frames(const replay::Script* script) {
  std::optional<shell::Playback> playback;
  if (script != nullptr) playback.emplace(*script);
  Input input = 0;
  if (!playback) input = platform::sample_stick();
  if (playback && !playback->next(input)) world.running = 0;
  while (world.running == -1) {
    step(input);
    if (world.caught == -1) {
      shell::record_frame(input);
      shell::end_recording("game-over");
      return;
    }
    shell::present_frame();
    rest(shell::frame_rest_ms);
    const Input sampled = platform::sample_input();
    const bool esc = quits(sampled) || (playback && quits(input));
    shell::record_frame((input & ~in_esc) | (esc ? in_esc : 0));
    if (esc) {
      shell::end_recording("esc");
      world.running = 0;
    } else if (playback) {
      if (!playback->next(input)) {
        shell::end_recording("the end of the script");
        world.running = 0;
      }
    } else {
      input = sampled;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  platform::open_standard_descriptors();
  Options options;
  if (const std::optional<int> code = read_options(argc, argv, options)) return *code;
  replay::Script script;
  std::string error;
  if (!options.playback.empty() && !shell::load_playback(options.playback, script, error)) fail(error);

  start_libraries();
  platform::Module* music = load_data();
  const int voices = shell::music_voices(platform::module_channels(music));

  if (!shell::start_sound(voices)) return 1;

  // A script played back says how the question was answered.
  if (options.playback.empty()) ask_for_joystick();
  else joystick = script.joystick;
  platform::console_end_questions();
  if (!options.record.empty() && !shell::start_recording(options.record, joystick, error)) fail(error);
  start_screen();

  shell::start_run(joystick);
  level::load_level(shell::level_file);
  platform::set_mod_volume(shell::music_volume);
  platform::play_mod(music, 1);

  run_frames(options.playback.empty() ? nullptr : &script);
  shell::save_recording();
  shell::game_over();
}
END_OF_MAIN()
