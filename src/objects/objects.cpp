#include "objects/objects.h"

#include "level/level.h"
#include "objects/score.h"
#include "player/player.h"
#include "shell/frame.h"
#include "shell/gamedata.h"
#include "shell/world.h"
#include "shell/wrap.h"

namespace nightrun::objects {

namespace {

bool in_range(int value, int first, int last) { return value >= first && value <= last; }

void animate(level::LevelObject& o) {
  if (o.animated != level::flag_true) return;
  o.tick += 1;
  if (o.tick != animation_period) return;
  o.tick = 0;
  o.image = wrapped(Wide{o.image} + 1);
  if (o.image > o.lastimage) o.image = o.firstimage;
}

struct Box {
  int left, top, right, bottom;
};

Box box() {
  const player::Player& p = world.player;
  return {p.boxleft, p.boxtop, p.boxright, p.boxbottom};
}

// A pickup is taken on any overlap of the whole box with the h by h square.
bool touches(const level::LevelObject& o) {
  const auto [boxleft, boxtop, boxright, boxbottom] = box();
  return boxleft < Wide{o.x} + o.h && boxright > o.x && boxtop < Wide{o.y} + o.h && boxbottom > o.y;
}

void collect(level::LevelObject& o, int points) {
  o.image = gone;
  award(points, o.x, o.y);
}

// A deadly object kills only with the box's top-left corner strictly inside it.
bool kills(const level::LevelObject& o) {
  const int boxleft = world.player.boxleft, boxtop = world.player.boxtop;
  return o.image == deadly_image && o.y < boxtop && boxtop < Wide{o.y} + o.h && o.x < boxleft &&
         boxleft < Wide{o.x} + o.w;
}

}  // namespace

void update_objects() {
  for (int i = 0; i < objects_in_use(); ++i) {
    level::LevelObject& o = world.objects[i];
    if (o.image == gone) continue;
    animate(o);
    shell::draw_object(shell::buffer, shell::sprgfx, o.image, o.x, o.y);
    if (o.image == gem_image && touches(o)) collect(o, gem_points);
    if (in_range(o.image, star_image_first, star_image_last) && touches(o)) collect(o, star_points);
    if (in_range(o.image, ammo_image_first, ammo_image_last) && touches(o)) collect(o, ammo_points);
    if (kills(o)) {
      world.caught = -1;  // the rest of the frame is not run
      return;
    }
  }
}

}  // namespace nightrun::objects
