/*
 * Draws the game-over screen and ends the process. When running is already 0, as after Esc in
 * play, the screen loop is skipped and the end sound and fade follow at once.
 */
#include "shell/game_over.h"

#include <allegro.h>

#include <cstdlib>

#include "level/level.h"
#include "objects/objects.h"
#include "objects/score.h"
#include "platform/console.h"
#include "platform/effects.h"
#include "platform/input.h"
#include "platform/modplayer.h"
#include "player/player.h"
#include "shell/frame.h"
#include "shell/gamedata.h"
#include "shell/world.h"

namespace nightrun::shell {

void draw_game_over_frame() {
  level::draw_blocks();
  for (int i = 0; i < objects_in_use(); ++i) {
    const level::LevelObject& o = world.objects[i];
    if (o.image == objects::deadly_image) draw_object(buffer, sprgfx, deadly_sprite, o.x, o.y);
  }
  player::advance_walk_frame();
  const player::Player& p = world.player;
  // With xdir neither 1 nor -1 no figure is drawn, though its walk frame still advances.
  if (p.xdir == 1) {
    draw_object(buffer, plyrgfx, p.frame, p.x, p.y);
  } else if (p.xdir == -1) {
    draw_object_flipped(buffer, plyrgfx, p.frame, p.x, p.y);
  }
  textout(buffer, font, "press esc", 1, 1, press_esc_colour);
}

void show_game_over_screen() {
  clear(buffer);
  platform::stop_mod();
  platform::play_effect(sfx.sample(end_sound), end_volume, objects::sample_pan, objects::sample_pitch);
  while (world.running == -1) {
    draw_game_over_frame();
    present_frame();
    // The loop tests this after the rest, so the frame just shown is the last.
    if (quits(platform::sample_input())) world.running = 0;
    rest(frame_rest_ms);
  }
}

void game_over() {
  show_game_over_screen();
  fade_out(fade_speed);
  platform::console_restore();
  // Runs the clean-up that install_allegro registered through atexit.
  std::exit(0);
}

}  // namespace nightrun::shell
