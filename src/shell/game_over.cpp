#include "shell/game_over.h"

#include <allegro.h>

#include <cstdlib>

#include "level/level.h"
#include "objects/objects.h"
#include "objects/score.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/modplayer.h"
#include "player/player.h"
#include "shell/frame.h"
#include "shell/gamedata.h"

namespace nightrun::shell {

void draw_game_over_frame() {
  level::draw_blocks();
  for (int i = 0; i < level::objects_in_use(); ++i) {
    const level::LevelObject& o = level::objects[i];
    if (o.image == objects::deadly_image) draw_object(buffer, sprgfx, deadly_sprite, o.x, o.y);
  }
  player::advance_walk_frame();
  if (player::xdir == 1) {
    draw_object(buffer, plyrgfx, player::frame, player::x, player::y);
  } else if (player::xdir == -1) {
    draw_object_flipped(buffer, plyrgfx, player::frame, player::x, player::y);
  }
  textout(buffer, font, "press esc", 1, 1, press_esc_colour);
}

void show_game_over_screen() {
  clear(buffer);
  platform::stop_mod();
  if (SAMPLE* sound = sfx.sample(end_sound))
    play_sample(sound, end_volume, objects::sample_pan, objects::sample_pitch, 0);
  while (running == -1) {
    draw_game_over_frame();
    present_frame();
    if (quit_requested()) running = 0;
    rest(frame_rest_ms);
  }
}

void game_over() {
  show_game_over_screen();
  platform::finish_presenting();  // the fade starts from the frame on the screen
  fade_out(fade_speed);
  platform::console_restore();
  std::exit(0);
}

}  // namespace nightrun::shell
