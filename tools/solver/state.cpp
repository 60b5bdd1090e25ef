#include "solver/state.h"

#include <allegro.h>

#include <cstring>

#include "objects/objects.h"
#include "player/player.h"
#include "replay/runner.h"
#include "shell/frame.h"
#include "shell/gamedata.h"
#include "solver/deadly_contact.h"

namespace nightrun::solver {

bool operator==(const Figure& a, const Figure& b) { return std::memcmp(&a, &b, sizeof(Figure)) == 0; }

Figure snapshot_figure() {
  using namespace player;
  Figure f{};
  f.x = x;
  f.y = y;
  f.boxleft = boxleft;
  f.boxtop = boxtop;
  f.boxright = boxright;
  f.boxbottom = boxbottom;
  f.onblock = onblock;
  f.yv = yv;
  f.walking = walking == -1;
  f.left = xdir == -1;
  f.airborne = airborne == -1;
  f.jumplock = jumplock == -1;
  f.stick_left = joy_left != 0;
  f.stick_right = joy_right != 0;
  return f;
}

void restore_figure(const Figure& f) {
  using namespace player;
  x = f.x;
  y = f.y;
  boxleft = f.boxleft;
  boxtop = f.boxtop;
  boxright = f.boxright;
  boxbottom = f.boxbottom;
  onblock = f.onblock;
  yv = f.yv;
  xv = walk_speed;
  walking = f.walking ? -1 : 0;
  xdir = f.left ? -1 : 1;
  airborne = f.airborne ? -1 : 0;
  jumplock = f.jumplock ? -1 : 0;
  frame = shell::player_standing;
  framestep = 1;
  joy_left = f.stick_left;
  joy_right = f.stick_right;
}

void canonical(Figure& f) {
  if (f.stick_left && f.stick_right) f.stick_left = f.stick_right = 0;
  if (f.jumplock) f.onblock = 0;
}

void set_mode(bool joystick) { shell::joystickmode = joystick ? -1 : 0; }

int object_count() { return level::objects_in_use(); }
const level::LevelObject& object(int index) { return level::objects[static_cast<size_t>(index)]; }
void set_object(int index, int image, int tick) {
  level::objects[static_cast<size_t>(index)].image = image;
  level::objects[static_cast<size_t>(index)].tick = tick;
}
void set_object_image(int index, int image) { level::objects[static_cast<size_t>(index)].image = image; }

bool objects_pass() {
  try {
    objects::update_objects();
  } catch (const shell::DeadlyContact&) {
    return false;
  }
  return true;
}

void player_pass(Input held) {
  replay::hold(held);
  player::update_player();
}

void release_input() { replay::hold(0); }

void park_figure() {
  using namespace player;
  boxleft = boxtop = boxright = boxbottom = INT32_MIN;  // every test needs an edge above it
}

int box_inset() { return player::box_inset; }
int walking_box_width() { return player::walking_box_width; }
int box_height() { return player::box_height; }
int start_x() { return player::start_x; }
int start_y() { return player::start_y; }

Kind kind_of(int image) {
  if (image == objects::deadly_image) return deadly;
  if (image == objects::gem_image) return gem;
  if (image >= objects::ammo_image_first && image <= objects::ammo_image_last) return ammunition;
  if (image >= objects::star_image_first && image <= objects::star_image_last) return star;
  return inert;
}

int gone_image() { return objects::gone; }

}  // namespace nightrun::solver
