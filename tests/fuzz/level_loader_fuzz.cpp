// Any bytes as the level file: the loader reads them and the game's own
// passes run a few frames on what it filled in (walking, jumping, firing),
// with small pictures. The back buffer is a small one: every picture is still
// placed, clipped and drawn where the level puts it, at a fraction of the
// cost of filling a whole screen. Nothing may crash, overflow or hang.
#include <allegro.h>

#include <array>
#include <cstdint>
#include <vector>

#include "fuzz_input.h"
#include "level/level.h"
#include "replay/runner.h"
#include "shell/script.h"
#include "shell/frame.h"
#include "shell/gamedata.h"
#include "shell/world.h"

namespace nightrun::shell {

// A deadly contact ends the frames of this input, not the process.
struct GameOver {};
void game_over() { throw GameOver{}; }

}  // namespace nightrun::shell

namespace {

using namespace nightrun;

constexpr int pictures = 20;  // every index the game's objects and player use, and some beyond

// A datafile of plain 4x4 to 8x10 bitmaps, so every pass draws something.
void fill(shell::Datafile& file, std::vector<DATAFILE>& entries, int first_colour) {
  entries.assign(pictures + 1, DATAFILE{});
  for (int i = 0; i < pictures; ++i) {
    BITMAP* picture = create_bitmap(4 + i % 3 * 2, 4 + i % 4 * 2);
    clear_to_color(picture, first_colour + i);
    entries[i].type = DAT_BITMAP;
    entries[i].dat = picture;
  }
  entries.back().type = DAT_END;
  file.dat = entries.data();
  file.count = pictures;
}

void start_world() {
  static const bool started = [] {
    fuzz::start_allegro_once();
    static std::vector<DATAFILE> player, blocks, sprites;
    fill(shell::plyrgfx, player, 1);
    fill(shell::blokgfx, blocks, 40);
    fill(shell::sprgfx, sprites, 80);
    shell::buffer = create_bitmap(shell::screen_width / 8, shell::screen_height / 8);
    return true;
  }();
  (void)started;
}

constexpr std::array<uint32_t, 6> held{0,
                                       in_right,
                                       in_ctrl | in_right,
                                       in_space | in_left,
                                       in_left,
                                       in_f1};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  start_world();
  const auto& file = fuzz::input_file(data, size);
  level::clear_level();
  replay::begin_run(false);
  level::load_level(file.path().c_str());
  try {
    for (uint32_t inputs : held) replay::run_frame(inputs);
  } catch (const shell::GameOver&) {
  }
  return 0;
}
