#include "objects/score.h"

#include <allegro.h>

#include <cstdio>

#include "platform/effects.h"
#include "shell/frame.h"
#include "shell/gamedata.h"
#include "shell/world.h"
#include "shell/wrap.h"

namespace nightrun::objects {

namespace {

// Slot 0 is never used while fresh slots remain, and slots are not reused
// until the table has run out; then an award takes the lowest free slot,
// or shows no popup when none is free.
int slot_for_award() {
  if (world.popup_count < max_popups - 1) return ++world.popup_count;
  for (int slot = 0; slot < max_popups; ++slot)
    if (world.popupy[slot] == free_slot) return slot;
  return -1;
}

int popup_sprite(int points) {
  switch (points) {
    case gem_points: return shell::popup100_sprite;
    case star_points: return shell::popup200_sprite;
    case ammo_points: return shell::popup_ammo_sprite;
    default: return -1;
  }
}

// Allegro's textprintf allocates its formatting buffers on every call; the
// number is formatted here instead and drawn with textout, which draws the
// same pixels and keeps the frame loop free of allocation.
void draw_number(int value, int x, int y, int colour) {
  char text[16];
  std::snprintf(text, sizeof text, "%i", value);
  textout(shell::buffer, font, text, x, y, colour);
}

}  // namespace

void start_score() {
  world.score = 0;
  world.ammo = 0;
  world.popup_count = 0;
  world.popupx.fill(0);
  world.popupy.fill(free_slot);
  world.popupstarty.fill(0);
  world.popuppoints.fill(0);
}

void award(int points, int x, int y) {
  platform::play_effect(shell::sfx.sample(shell::pickup_sound), pickup_volume, sample_pan, sample_pitch);
  world.score += points;
  if (points == ammo_points) world.ammo += ammo_per_pickup;
  const int slot = slot_for_award();
  if (slot < 0) return;
  world.popupx[slot] = x;
  world.popupstarty[slot] = y;
  world.popupy[slot] = y;
  world.popuppoints[slot] = points;
}

void update_popups() {
  for (int slot = 0; slot < max_popups; ++slot) {
    if (world.popupy[slot] == free_slot) continue;
    shell::draw_object(shell::buffer, shell::sprgfx, popup_sprite(world.popuppoints[slot]), world.popupx[slot], world.popupy[slot]);
    world.popupy[slot] = wrapped(Wide{world.popupy[slot]} - 1);
    if (world.popupy[slot] == wrapped(Wide{world.popupstarty[slot]} - popup_rise)) world.popupy[slot] = free_slot;
  }
}

void draw_hud() {
  if (shell::buffer == nullptr) return;
  draw_number(world.score, hud_x, score_y, score_colour);
  draw_number(world.ammo, hud_x, ammo_y, ammo_colour);
}


int popups_in_use() {
  int used = 0;
  for (int y : world.popupy) used += (y != free_slot);
  return used;
}

}  // namespace nightrun::objects
