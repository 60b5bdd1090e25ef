// A headless world for the passes: Allegro without display or sound, an
// 8-bit back buffer, and a level built in memory.
#pragma once

#include <allegro.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "level/level.h"
#include "objects/score.h"
#include "player/player.h"
#include "replay/runner.h"
#include "shell/script.h"
#include "shell/frame.h"
#include "shell/gamedata.h"
#include "shell/world.h"

namespace nightrun::testing {

using replay::Input;

// Datafiles made of plain bitmaps, each filled with one colour, so a pixel
// tells which picture was drawn there.
class PictureSet {
 public:
  // sizes[i] = {w, h}; picture i is filled with colour `first_colour + i`.
  void build(shell::Datafile& into, const std::vector<std::pair<int, int>>& sizes, int first_colour) {
    entries_.assign(sizes.size() + 1, DATAFILE{});
    for (size_t i = 0; i < sizes.size(); ++i) {
      BITMAP* picture = create_bitmap(sizes[i].first, sizes[i].second);
      clear_to_color(picture, first_colour + static_cast<int>(i));
      entries_[i].type = DAT_BITMAP;
      entries_[i].dat = picture;
    }
    entries_.back().type = DAT_END;
    into.dat = entries_.data();
    into.count = static_cast<int>(sizes.size());
  }

 private:
  std::vector<DATAFILE> entries_;
};

class WorldTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static bool started = false;
    if (started) return;
    started = true;
    install_allegro(SYSTEM_NONE, &errno, atexit);
    set_color_depth(8);
    shell::buffer = create_bitmap(shell::screen_width, shell::screen_height);
    screen = create_bitmap(shell::screen_width, shell::screen_height);
  }

  void SetUp() override {
    shell::plyrgfx = shell::blokgfx = shell::sprgfx = shell::sfx = shell::Datafile{};
    level::clear_level();
    replay::begin_run(false);
    clear(shell::buffer);
  }

  static int add_block(int x, int y, int w, int h, int kind = level::solid_kind, int image = 0) {
    const int index = level::block_count++;
    level::blocks[index] = level::Block{x, y, image, kind, w, h};
    return index;
  }

  // A non-solid full-screen backdrop as block 0, so that standing on
  // block 0 never means anything.
  static void add_backdrop() { add_block(0, 0, 640, 480, 0); }

  static int add_object(int image, int x, int y, int w, int h, int animated = 0, int first = 0, int last = 0) {
    const int index = world.object_count++;
    world.objects[index] = level::LevelObject{x, y, image, w, h, animated, first, last, 0};
    return index;
  }

  static void place_player(int x, int y) {
    world.player.x = x;
    world.player.y = y;
  }

  // Runs `count` frames holding `held`, clearing the buffer after each as
  // present_frame does.
  static void frames(int count, uint32_t held = 0) {
    for (int i = 0; i < count; ++i) {
      replay::run_frame(held);
      clear(shell::buffer);
    }
  }

  static void frame_keep_picture(uint32_t held = 0) { replay::run_frame(held); }
};

}  // namespace nightrun::testing
