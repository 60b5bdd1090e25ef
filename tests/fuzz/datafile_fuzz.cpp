// Any bytes as a datafile: the game's structure check reads them, and
// whatever it lets through Allegro's load_datafile must load without a fault,
// with the colour conversion the game loads with (Allegro's default: every
// picture to the 8-bit depth) and with the replay tool's (none); every
// picture must draw as the game draws it, and unloading all of it again must
// not fault either.
#include <allegro.h>

#include <cstdint>
#include <cstdlib>

#include "fuzz_input.h"
#include "shell/datafile_check.h"

namespace {

BITMAP* target() {
  static BITMAP* small = [] {
    nightrun::fuzz::start_allegro_once();
    return create_bitmap(32, 32);
  }();
  return small;
}

void draw_pictures(const DATAFILE* objects) {
  for (const DATAFILE* object = objects; object->type != DAT_END; ++object) {
    if (object->type == DAT_FILE) draw_pictures(static_cast<const DATAFILE*>(object->dat));
    if (object->type != DAT_BITMAP) continue;
    auto* picture = static_cast<BITMAP*>(object->dat);
    draw_sprite(target(), picture, 3, -2);
    draw_sprite_h_flip(target(), picture, -5, 4);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BITMAP* into = target();
  const auto& file = nightrun::fuzz::input_file(data, size);
  if (nightrun::shell::datafile_problem(file.path().c_str())) return 0;
  for (int conversion : {COLORCONV_TOTAL, COLORCONV_NONE}) {
    set_color_conversion(conversion);
    DATAFILE* loaded = load_datafile(file.path().c_str());
    if (loaded == nullptr) std::abort();  // the check passed a file Allegro cannot read
    draw_pictures(loaded);
    unload_datafile(loaded);
  }
  set_color_conversion(COLORCONV_NONE);
  clear(into);
  return 0;
}
