#include "objects/score.h"

#include <allegro.h>

#include <cstdio>

#include "platform/effects.h"
#include "shell/frame.h"
#include "shell/gamedata.h"
#include "shell/wrap.h"

namespace nightrun::objects {

int score = 0;
int ammo = 0;
std::array<int, max_popups> popupx{}, popupy{}, popupstarty{}, popuppoints{};
int popup_count = 0;

namespace {

// Slot 0 is never used while fresh slots remain, and slots are not reused
// until the table has run out; then an award takes the lowest free slot,
// or shows no popup when none is free.
int slot_for_award() {
  if (popup_count < max_popups - 1) return ++popup_count;
  for (int slot = 0; slot < max_popups; ++slot)
    if (popupy[slot] == free_slot) return slot;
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
  score = 0;
  ammo = 0;
  popup_count = 0;
  popupx.fill(0);
  popupy.fill(free_slot);
  popupstarty.fill(0);
  popuppoints.fill(0);
}

void award(int points, int x, int y) {
  if (SAMPLE* sound = shell::sfx.sample(shell::pickup_sound))
    platform::play_effect(sound, pickup_volume, sample_pan, sample_pitch);
  score += points;
  if (points == ammo_points) ammo += ammo_per_pickup;
  const int slot = slot_for_award();
  if (slot < 0) return;
  popupx[slot] = x;
  popupstarty[slot] = y;
  popupy[slot] = y;
  popuppoints[slot] = points;
}

void update_popups() {
  for (int slot = 0; slot < max_popups; ++slot) {
    if (popupy[slot] == free_slot) continue;
    shell::draw_object(shell::buffer, shell::sprgfx, popup_sprite(popuppoints[slot]), popupx[slot], popupy[slot]);
    popupy[slot] = wrapped(Wide{popupy[slot]} - 1);
    if (popupy[slot] == wrapped(Wide{popupstarty[slot]} - popup_rise)) popupy[slot] = free_slot;
  }
}

void draw_hud() {
  draw_number(score, hud_x, score_y, score_colour);
  draw_number(ammo, hud_x, ammo_y, ammo_colour);
}


int popups_in_use() {
  int used = 0;
  for (int y : popupy) used += (y != free_slot);
  return used;
}

}  // namespace nightrun::objects
