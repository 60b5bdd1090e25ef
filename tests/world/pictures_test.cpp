// The prepared forms of the pictures draw exactly the pixels of Allegro's
// masked draw: every picture of the built datafiles and a set of made-up
// ones, straight and mirrored, at positions inside the target and partly or
// wholly past each of its edges, over a background with no transparent
// colour in it; and the blocks drawn as one picture give the pixels of
// drawing each block in turn.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "level/level.h"
#include "shell/frame.h"
#include "shell/gamedata.h"
#include "shell/pictures.h"

namespace nightrun::testing {
namespace {

void fill_background(BITMAP* target) {
  for (int y = 0; y < target->h; ++y)
    for (int x = 0; x < target->w; ++x) target->line[y][x] = static_cast<unsigned char>(1 + (x * 7 + y * 13) % 255);
}

bool same_pixels(const BITMAP* a, const BITMAP* b) {
  for (int y = 0; y < a->h; ++y)
    if (std::memcmp(a->line[y], b->line[y], static_cast<std::size_t>(a->w)) != 0) return false;
  return true;
}

// Along one axis of a target `size` long: positions around both edges for a
// picture `length` long, from wholly off to wholly on.
std::vector<int> positions(int length, int size) {
  return {-length - 1, -length, -length + 1, -length / 2, -1, 0, 1, size / 3,
          size - length - 1, size - length, size - length + 1, size - length / 2, size - 1, size, size + 1};
}

class Pictures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    ASSERT_TRUE(shell::start_headless(error)) << error;
  }

  // Draws object `index` of `file` at every test position, by the masked
  // draw and by draw_object, and expects the same pixels each time.
  static void expect_as_masked(const shell::Datafile& file, int index) {
    BITMAP* picture = file.bitmap(index);
    ASSERT_NE(picture, nullptr);
    BITMAP* expected = create_bitmap(200, 150);
    BITMAP* drawn = create_bitmap(200, 150);
    for (const bool flipped : {false, true})
      for (int y : positions(picture->h, expected->h))
        for (int x : positions(picture->w, expected->w)) {
          fill_background(expected);
          fill_background(drawn);
          if (flipped) {
            draw_sprite_h_flip(expected, picture, x, y);
            shell::draw_object_flipped(drawn, file, index, x, y);
          } else {
            draw_sprite(expected, picture, x, y);
            shell::draw_object(drawn, file, index, x, y);
          }
          ASSERT_TRUE(same_pixels(expected, drawn))
              << "picture " << index << (flipped ? " mirrored" : "") << " at (" << x << ", " << y << ")";
        }
    destroy_bitmap(expected);
    destroy_bitmap(drawn);
  }
};

TEST_F(Pictures, EveryPictureOfTheGameDrawsAsTheMaskedDraw) {
  // The game mirrors only the player; here every picture is prepared mirrored too.
  ASSERT_TRUE(shell::prepare_pictures(shell::blokgfx, true));
  ASSERT_TRUE(shell::prepare_pictures(shell::sprgfx, true));
  int pictures = 0;
  for (shell::Datafile* file : {&shell::plyrgfx, &shell::blokgfx, &shell::sprgfx})
    for (int i = 0; i < file->count; ++i) {
      if (file->bitmap(i) == nullptr) continue;
      SCOPED_TRACE(i);
      ASSERT_FALSE(file->pictures[static_cast<std::size_t>(i)].straight.bands.empty()) << "not prepared";
      expect_as_masked(*file, i);
      ++pictures;
    }
  EXPECT_GT(pictures, 30);
}

TEST_F(Pictures, MadeUpPicturesDrawAsTheMaskedDraw) {
  // Sizes from a pixel to wide strips; masks from none to all transparent.
  const std::vector<std::pair<int, int>> sizes = {{1, 1}, {1, 7}, {7, 1}, {16, 16}, {33, 5}, {300, 3}, {64, 40}, {640, 2}};
  enum Mask { opaque, transparent, noise, fringe, one_hole };
  std::mt19937 random(7);
  std::vector<BITMAP*> made;
  std::vector<DATAFILE> entries;
  for (auto [w, h] : sizes)
    for (Mask mask : {opaque, transparent, noise, fringe, one_hole}) {
      BITMAP* picture = create_bitmap(w, h);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const bool clear = mask == transparent || (mask == noise && random() % 2 == 0) ||
                             (mask == fringe && (y == 0 || x == w - 1) && random() % 3 == 0) ||
                             (mask == one_hole && x == w / 2 && y == h / 2);
          picture->line[y][x] = clear ? 0 : static_cast<unsigned char>(1 + random() % 255);
        }
      made.push_back(picture);
      entries.push_back(DATAFILE{picture, DAT_BITMAP, 0, nullptr});
    }
  entries.push_back(DATAFILE{nullptr, DAT_END, 0, nullptr});
  shell::Datafile file;
  file.dat = entries.data();
  file.count = static_cast<int>(made.size());
  ASSERT_TRUE(shell::prepare_pictures(file, true));
  for (int i = 0; i < file.count; ++i) {
    SCOPED_TRACE(i);
    expect_as_masked(file, i);
  }
  for (BITMAP* picture : made) destroy_bitmap(picture);
}

// The blocks of a level as the block pass draws them, against each block
// drawn masked in turn, over a background the blocks do not all cover.
void expect_blocks_as_one_by_one() {
  BITMAP* expected = create_bitmap(shell::screen_width, shell::screen_height);
  fill_background(expected);
  for (int i = 0; i < level::blocks_in_use(); ++i) {
    const level::Block& b = level::blocks[i];
    if (BITMAP* picture = shell::blokgfx.bitmap(b.image)) draw_sprite(expected, picture, b.x, b.y);
  }
  fill_background(shell::buffer);
  level::draw_blocks();
  EXPECT_TRUE(same_pixels(expected, shell::buffer));
  destroy_bitmap(expected);
}

TEST_F(Pictures, TheBlocksAsOnePictureDrawAsEachBlockInTurn) {
  level::load_level("night.lvl");
  ASSERT_GT(level::block_count, 10);
  expect_blocks_as_one_by_one();

  // 512 blocks of every picture but the sky, past every edge, some of them
  // naming no picture at all.
  level::clear_level();
  std::mt19937 random(11);
  for (int i = 0; i < level::max_blocks; ++i)
    level::blocks[i] = level::Block{static_cast<int>(random() % 800) - 80, static_cast<int>(random() % 640) - 80,
                                    1 + static_cast<int>(random() % (shell::blokgfx.count + 1)), 0, 32, 32};
  level::block_count = level::max_blocks;
  level::prepare_blocks();
  expect_blocks_as_one_by_one();

  // A table changed behind the prepared picture's back is drawn as it is now.
  level::blocks[100].x += 3;
  level::blocks[7].image = 0;
  expect_blocks_as_one_by_one();
  level::clear_level();
}

}  // namespace
}  // namespace nightrun::testing
