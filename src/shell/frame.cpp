/*
 * Holds the back buffer and the steps around it: sound start-up, the reset before a run, showing a
 * frame, a start without display, and PNG output. The buffer stays null until start_headless or
 * the game's own screen start-up creates it, so present_frame must come after one of them.
 */
#include "shell/frame.h"

#include <loadpng.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "level/level.h"
#include "objects/objects.h"
#include "objects/score.h"
#include "platform/display.h"
#include "platform/files.h"
#include "platform/modplayer.h"
#include "platform/safe_file.h"
#include "platform/sound_messages.h"
#include "player/player.h"
#include "shell/gamedata.h"
#include "shell/world.h"

namespace nightrun::shell {

BITMAP* buffer = nullptr;

bool start_sound(int voices) {
  constexpr int full_volume = 255;
  platform::quiet_sound_library();
  // Allegro takes voice reservations only before install_sound; -1 leaves the MIDI count at its
  // default.
  reserve_voices(voices, -1);
  // The result is ignored, so a missing sound device does not stop the game; only install_mod
  // decides what is returned.
  install_sound(DIGI_AUTODETECT, MIDI_NONE, nullptr);
  set_volume(full_volume, full_volume);
  if (platform::install_mod(voices) < 0) {
    std::printf("Error : Unable to allocate %d voices\n", voices);
    std::fflush(stdout);
    return false;
  }
  return true;
}

void start_run(bool joystick) {
  // The frame loops compare with -1 exactly, so another nonzero value would end them.
  world.running = -1;
  world.joystickmode = joystick ? -1 : 0;
  world.caught = 0;
  player::start_player();
  player::clear_shots();
  objects::start_score();
}

void present_frame() {
  platform::show_frame(buffer);
  clear(buffer);
}

bool start_headless(std::string& error) {
  if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
    error = "cannot start Allegro";
    return false;
  }
  // Set before create_bitmap, which makes bitmaps in the current colour depth.
  set_color_depth(8);
  set_color_conversion(COLORCONV_NONE);
  if (!load_game_data(error)) return false;
  buffer = create_bitmap(screen_width, screen_height);
  if (buffer == nullptr) {
    error = "out of memory for the back buffer";
    return false;
  }
  clear(buffer);
  return true;
}

bool save_png_with_palette(const char* path, BITMAP* bitmap, std::string& error) {
  RGB* palette = plyrgfx.palette(palette_object);
  // The picture is made in memory and then written whole, so that a full
  // disk leaves the file that was there as it was.
  platform::MemoryFile picture;
  std::vector<uint8_t> bytes;
  // Receives the read error, but the caller gets one message for all three failures.
  std::string why;
  if (!picture.ok() || save_png(picture.path().c_str(), bitmap, palette) != 0 ||
      !platform::read_regular_file(picture.path().c_str(), bytes, why)) {
    error = std::string(path) + ": cannot make the PNG picture";
    return false;
  }
  return platform::write_file_safely(path, bytes.data(), bytes.size(), error);
}

}  // namespace nightrun::shell
