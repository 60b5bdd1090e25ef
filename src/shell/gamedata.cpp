#include "shell/gamedata.h"

#include <cerrno>
#include <filesystem>
#include <vector>

#include "platform/files.h"
#include "shell/datafile_check.h"
#include "shell/wrap.h"

namespace nightrun::shell {

Datafile plyrgfx, blokgfx, sprgfx, sfx;

const std::array<Requirement, required_count> requirements{{
    {&plyrgfx, plyrgfx_file, palette_object, DAT_PALETTE},
    {&plyrgfx, plyrgfx_file, player_air, DAT_BITMAP},
    {&plyrgfx, plyrgfx_file, player_standing, DAT_BITMAP},
    {&plyrgfx, plyrgfx_file, player_walk_first, DAT_BITMAP},
    {&plyrgfx, plyrgfx_file, player_walk_first + 1, DAT_BITMAP},
    {&plyrgfx, plyrgfx_file, player_walk_last, DAT_BITMAP},
    {&sprgfx, sprgfx_file, deadly_sprite, DAT_BITMAP},
    {&sprgfx, sprgfx_file, popup100_sprite, DAT_BITMAP},
    {&sprgfx, sprgfx_file, popup200_sprite, DAT_BITMAP},
    {&sprgfx, sprgfx_file, popup_ammo_sprite, DAT_BITMAP},
    {&sprgfx, sprgfx_file, shot_sprite, DAT_BITMAP},
    {&sfx, sfx_file, pickup_sound, DAT_SAMPLE},
    {&sfx, sfx_file, end_sound, DAT_SAMPLE},
    // Blocks may use any picture; the file must hold at least one.
    {&blokgfx, blokgfx_file, 0, DAT_BITMAP},
}};

namespace {

void* object_of_type(const Datafile& file, int index, int type) {
  if (file.dat == nullptr || index < 0 || index >= file.count) return nullptr;
  const DATAFILE& entry = file.dat[index];
  return entry.type == type ? entry.dat : nullptr;
}

const char* type_name(int type) {
  switch (type) {
    case DAT_BITMAP: return "bitmap";
    case DAT_PALETTE: return "palette";
    case DAT_SAMPLE: return "sample";
    default: return "object";
  }
}

// " in DIR": the directory a file given by `path` was looked for in.
std::string looked_in(const char* path) {
  std::error_code code;
  const std::filesystem::path absolute = std::filesystem::absolute(path, code);
  if (code) return "";
  return " in " + absolute.lexically_normal().parent_path().string();
}

}  // namespace

BITMAP* Datafile::bitmap(int index) const {
  return static_cast<BITMAP*>(object_of_type(*this, index, DAT_BITMAP));
}
SAMPLE* Datafile::sample(int index) const {
  return static_cast<SAMPLE*>(object_of_type(*this, index, DAT_SAMPLE));
}
RGB* Datafile::palette(int index) const {
  return static_cast<RGB*>(object_of_type(*this, index, DAT_PALETTE));
}

bool load_datafile_checked(Datafile& into, const char* path, std::string& error) {
  // The file is read once and both checked and loaded from that copy in
  // memory, so what Allegro's loader gets is exactly what was checked.
  std::vector<uint8_t> bytes;
  std::string why;
  if (!platform::read_regular_file(path, bytes, why, max_datafile_bytes)) {
    error = std::string(path) + ": " + (errno == ENOENT ? "file not found" + looked_in(path) : why);
    return false;
  }
  const platform::MemoryFile copy(bytes.data(), bytes.size());
  if (!copy.ok()) {
    error = std::string(path) + ": cannot be read (no memory for it)";
    return false;
  }
  if (const auto problem = datafile_problem(copy.path().c_str())) {
    error = std::string(path) + ": " + *problem;
    return false;
  }
  DATAFILE* dat = load_datafile(copy.path().c_str());
  if (dat == nullptr) {
    error = std::string(path) + ": not a readable Allegro datafile";
    return false;
  }
  into.dat = dat;
  into.count = 0;
  while (dat[into.count].type != DAT_END) ++into.count;
  return true;
}

bool check_game_data(std::string& error) {
  for (const Requirement& need : requirements) {
    const Datafile& file = *need.file;
    if (need.index >= file.count) {
      error = std::string(need.name) + ": object " + std::to_string(need.index) + " is missing (the file holds " +
              std::to_string(file.count) + ")";
      return false;
    }
    if (object_of_type(file, need.index, need.type) == nullptr) {
      error = std::string(need.name) + ": object " + std::to_string(need.index) + " is not a " + type_name(need.type);
      return false;
    }
  }
  return true;
}

bool load_game_data(std::string& error) {
  if (!(load_datafile_checked(plyrgfx, plyrgfx_file, error) && load_datafile_checked(blokgfx, blokgfx_file, error) &&
        load_datafile_checked(sprgfx, sprgfx_file, error) && load_datafile_checked(sfx, sfx_file, error) &&
        check_game_data(error)))
    return false;
  // Only the player is drawn mirrored.
  if (!prepare_pictures(plyrgfx, true) || !prepare_pictures(blokgfx, false) || !prepare_pictures(sprgfx, false)) {
    error = "out of memory for the pictures";
    return false;
  }
  return true;
}

namespace {

// Allegro clips in int arithmetic, which overflows for a picture far off the
// target (a level file may put one anywhere); a picture wholly outside the
// target's clipping rectangle draws nothing, so it is not handed over at all.
bool shows_on(const BITMAP* target, const BITMAP* picture, int x, int y) {
  return target != nullptr && Wide{x} < target->cr && Wide{x} + picture->w > target->cl && Wide{y} < target->cb &&
         Wide{y} + picture->h > target->ct;
}

// Draws the prepared form of object `index`; false when it has none.
bool prepared(const Datafile& file, int index, PictureForm Picture::*form, BITMAP* target, int x, int y) {
  return static_cast<std::size_t>(index) < file.pictures.size() &&
         draw_form(target, file.pictures[static_cast<std::size_t>(index)].*form, x, y);
}

}  // namespace

void draw_object(BITMAP* target, const Datafile& file, int index, int x, int y) {
  BITMAP* picture = file.bitmap(index);
  if (picture == nullptr || !shows_on(target, picture, x, y)) return;
  if (!prepared(file, index, &Picture::straight, target, x, y)) draw_sprite(target, picture, x, y);
}

void draw_object_flipped(BITMAP* target, const Datafile& file, int index, int x, int y) {
  BITMAP* picture = file.bitmap(index);
  if (picture == nullptr || !shows_on(target, picture, x, y)) return;
  if (!prepared(file, index, &Picture::flipped, target, x, y)) draw_sprite_h_flip(target, picture, x, y);
}

}  // namespace nightrun::shell
