#include "solver/state.h"

#include <climits>

#include "objects/objects.h"
#include "objects/score.h"
#include "shell/frame.h"
#include "shell/gamedata.h"
#include "shell/world.h"

namespace nightrun::solver {

namespace {

BITMAP* kept_buffer = nullptr;

}  // namespace

Figure figure() { return world.player; }
void set_figure(const Figure& f) { world.player = f; }

void canonical(Figure& f) {
  f.frame = shell::player_standing;
  f.framestep = 1;
  f.xv = player::walk_speed;
  if (f.walking == 0) f.xdir = 1;
  if ((f.stick & in_jleft) && (f.stick & in_jright)) f.stick = 0;
  if (f.jumplock == -1) f.onblock = 0;
}

bool poll_unread(const Figure& after_nothing) { return after_nothing.frame != shell::player_air; }

void begin_search(bool joystick) {
  world.joystickmode = joystick ? -1 : 0;
  kept_buffer = shell::buffer;
  shell::buffer = nullptr;
}

void end_search() {
  shell::buffer = kept_buffer;
  world.caught = 0;
}

int object_count() { return objects_in_use(); }
const level::LevelObject& object(int index) { return world.objects[static_cast<size_t>(index)]; }
void set_object(int index, int image, int tick) {
  world.objects[static_cast<size_t>(index)].image = image;
  world.objects[static_cast<size_t>(index)].tick = tick;
}
void set_object_image(int index, int image) { world.objects[static_cast<size_t>(index)].image = image; }

bool step_frame(Input held) {
  // Score, ammunition and shots decide nothing a pickup or a contact depends
  // on; the search's millions of frames start each from none.
  world.caught = 0;
  world.score = 0;
  world.ammo = 0;
  world.shot_count = 0;
  step(held);
  // A pickup taken leaves a popup, which only rises and is drawn: the table
  // is emptied again, so the next frames' popup pass finds nothing to do.
  if (world.popup_count != 0) objects::start_score();
  return world.caught != -1;
}

void put_back(Figure& f) {
  world.player = f;
  player::reset_position();
  f = world.player;
}

void park_figure() {
  player::Player& p = world.player;
  p.boxleft = p.boxtop = p.boxright = p.boxbottom = INT_MIN;  // every test needs an edge above it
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
int gem_image() { return objects::gem_image; }
int deadly_image() { return objects::deadly_image; }

}  // namespace nightrun::solver
