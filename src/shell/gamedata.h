// The game's data files: their names, what each must hold, and access to
// their objects by index.
#pragma once

#include <allegro.h>

#include <array>
#include <string>
#include <vector>

#include "shell/pictures.h"

namespace nightrun::shell {

inline constexpr const char* plyrgfx_file = "plyrgfx.dat";
inline constexpr const char* blokgfx_file = "blokgfx.dat";
inline constexpr const char* sprgfx_file = "sprgfx.dat";
inline constexpr const char* sfx_file = "sfx.dat";
inline constexpr const char* music_file = "stlum.xm";
inline constexpr const char* level_file = "night.lvl";

// Object indices the game uses.
inline constexpr int palette_object = 0;    // plyrgfx
inline constexpr int player_air = 1;        // plyrgfx
inline constexpr int player_standing = 4;   // plyrgfx
inline constexpr int player_walk_first = 5; // plyrgfx, 5..7
inline constexpr int player_walk_last = 7;
inline constexpr int deadly_sprite = 0;     // sprgfx
inline constexpr int popup100_sprite = 2;   // sprgfx
inline constexpr int popup200_sprite = 3;   // sprgfx
inline constexpr int popup_ammo_sprite = 6; // sprgfx
inline constexpr int shot_sprite = 7;       // sprgfx
inline constexpr int pickup_sound = 0;      // sfx
inline constexpr int end_sound = 1;         // sfx

// One loaded datafile. Objects are looked up by index; an index beyond the
// end of the file, or naming an object of another type, gives nullptr, so
// nothing reads past the end of a datafile.
struct Datafile {
  DATAFILE* dat = nullptr;
  int count = 0;  // objects before the end marker
  std::vector<Picture> pictures;  // by index, once prepared; else drawn with draw_sprite

  [[nodiscard]] BITMAP* bitmap(int index) const;
  [[nodiscard]] SAMPLE* sample(int index) const;
  [[nodiscard]] RGB* palette(int index) const;
};

extern Datafile plyrgfx, blokgfx, sprgfx, sfx;

// What one file must hold: object `index` of Allegro type `type`.
struct Requirement {
  Datafile* file;
  const char* name;
  int index;
  int type;  // DAT_BITMAP, DAT_PALETTE, DAT_SAMPLE
};

inline constexpr int required_count = 14;
extern const std::array<Requirement, required_count> requirements;

// Loads the four datafiles from the current directory and checks them
// against `requirements`. On failure returns false with one line in `error`
// naming the file and the problem (nothing else is reported).
bool load_game_data(std::string& error);

// Loads one datafile; false with a message naming the file when it cannot be read.
bool load_datafile_checked(Datafile& into, const char* path, std::string& error);

// Checks the loaded files against `requirements`.
bool check_game_data(std::string& error);

// Draws object `index` of `file` masked at (x, y) (from its prepared form
// when it has one); nothing when it is no bitmap.
void draw_object(BITMAP* target, const Datafile& file, int index, int x, int y);
void draw_object_flipped(BITMAP* target, const Datafile& file, int index, int x, int y);

}  // namespace nightrun::shell
