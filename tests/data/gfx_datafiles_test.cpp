// The picture datafiles the build put into the run directory: every object
// of the catalogue at its index, of its type and size, and the palette and
// player frames fit for the game.
#include <allegro.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/gamedata.h"

namespace nightrun::testing {
namespace {

using shell::Datafile;

struct Entry {
  int index;
  int type;
  int width, height;  // bitmaps only
};

struct Catalogue {
  const char* file;
  std::vector<Entry> entries;  // in index order, every object of the file
};

const std::vector<Catalogue>& catalogue() {
  static const std::vector<Catalogue> files = {
      {shell::plyrgfx_file,
       {{0, DAT_PALETTE, 0, 0}, {1, DAT_BITMAP, 16, 32}, {2, DAT_BITMAP, 16, 32}, {3, DAT_BITMAP, 16, 32},
        {4, DAT_BITMAP, 16, 32}, {5, DAT_BITMAP, 16, 32}, {6, DAT_BITMAP, 16, 32}, {7, DAT_BITMAP, 16, 32}}},
      {shell::blokgfx_file,
       {{0, DAT_BITMAP, 640, 480}, {1, DAT_BITMAP, 320, 48}, {2, DAT_BITMAP, 160, 48}, {3, DAT_BITMAP, 96, 16},
        {4, DAT_BITMAP, 64, 16}, {5, DAT_BITMAP, 32, 16}, {6, DAT_BITMAP, 32, 24}, {7, DAT_BITMAP, 24, 96},
        {8, DAT_BITMAP, 48, 48}, {9, DAT_BITMAP, 64, 112}, {10, DAT_BITMAP, 96, 24}, {11, DAT_BITMAP, 96, 96},
        {12, DAT_BITMAP, 16, 80}, {13, DAT_BITMAP, 32, 32}}},
      {shell::sprgfx_file,
       {{0, DAT_BITMAP, 24, 40},  {1, DAT_BITMAP, 16, 16},  {2, DAT_BITMAP, 24, 10},  {3, DAT_BITMAP, 24, 10},
        {4, DAT_BITMAP, 16, 16},  {5, DAT_BITMAP, 16, 16},  {6, DAT_BITMAP, 24, 10},  {7, DAT_BITMAP, 10, 4},
        {8, DAT_BITMAP, 16, 16},  {9, DAT_BITMAP, 16, 16},  {10, DAT_BITMAP, 16, 16}, {11, DAT_BITMAP, 16, 16},
        {12, DAT_BITMAP, 8, 8},   {13, DAT_BITMAP, 8, 8},   {14, DAT_BITMAP, 8, 8},   {15, DAT_BITMAP, 8, 8},
        {16, DAT_BITMAP, 12, 20}, {17, DAT_BITMAP, 12, 20}, {18, DAT_BITMAP, 16, 16}, {19, DAT_BITMAP, 12, 12}}},
  };
  return files;
}

// The three files, loaded once for all tests.
class PictureData : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, std::atexit), 0);
    set_color_depth(8);
    set_color_conversion(COLORCONV_NONE);
    for (Datafile* file : {&shell::plyrgfx, &shell::blokgfx, &shell::sprgfx}) {
      const char* name = file == &shell::plyrgfx ? shell::plyrgfx_file
                         : file == &shell::blokgfx ? shell::blokgfx_file
                                                   : shell::sprgfx_file;
      std::string error;
      ASSERT_TRUE(shell::load_datafile_checked(*file, (std::string(NIGHTRUN_RUN_DIR) + "/" + name).c_str(), error))
          << error;
    }
  }

  static const Datafile& loaded(const char* name) {
    const std::string file = name;
    if (file == shell::plyrgfx_file) return shell::plyrgfx;
    if (file == shell::blokgfx_file) return shell::blokgfx;
    return shell::sprgfx;
  }
};

bool opaque(BITMAP* picture, int x, int y) { return getpixel(picture, x, y) != 0; }

struct Bounds {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // inclusive; right < 0 when empty
};

Bounds opaque_bounds(BITMAP* picture) {
  Bounds b;
  for (int y = 0; y < picture->h; ++y)
    for (int x = 0; x < picture->w; ++x)
      if (opaque(picture, x, y)) {
        b.left = std::min(b.left, x), b.right = std::max(b.right, x);
        b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
      }
  return b;
}

TEST_F(PictureData, EveryCatalogueObjectIsThereWithItsTypeAndSizeAndNothingElse) {
  for (const Catalogue& file : catalogue()) {
    const Datafile& data = loaded(file.file);
    EXPECT_EQ(data.count, static_cast<int>(file.entries.size())) << file.file;
    for (const Entry& entry : file.entries) {
      SCOPED_TRACE(std::string(file.file) + " object " + std::to_string(entry.index));
      ASSERT_LT(entry.index, data.count);
      ASSERT_EQ(data.dat[entry.index].type, entry.type);
      if (entry.type != DAT_BITMAP) continue;
      BITMAP* picture = data.bitmap(entry.index);
      ASSERT_NE(picture, nullptr);
      EXPECT_EQ(bitmap_color_depth(picture), 8);
      EXPECT_EQ(picture->w, entry.width);
      EXPECT_EQ(picture->h, entry.height);
      EXPECT_GE(opaque_bounds(picture).right, 0) << "the picture is empty";
    }
  }
}

TEST_F(PictureData, MeetTheGamesOwnRequirementsForThePictureFiles) {
  for (const shell::Requirement& need : shell::requirements) {
    if (need.file == &shell::sfx) continue;  // the sound file is not built from pictures
    SCOPED_TRACE(std::string(need.name) + " object " + std::to_string(need.index));
    ASSERT_LT(need.index, need.file->count);
    EXPECT_EQ(need.file->dat[need.index].type, need.type);
  }
}

// Perceived brightness, 0..1, of a 6-bit palette entry.
double luminance(const RGB& c) { return (0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b) / 63.0; }

TEST_F(PictureData, PaletteHasBlackAtZeroAndBrightTextColours) {
  const RGB* palette = shell::plyrgfx.palette(shell::palette_object);
  ASSERT_NE(palette, nullptr);
  EXPECT_EQ(palette[0].r + palette[0].g + palette[0].b, 0);

  const RGB& score = palette[48];  // warm pale yellow
  EXPECT_GT(luminance(score), 0.75);
  EXPECT_GT(score.r, score.b);
  EXPECT_GE(score.r, score.g);

  const RGB& ammo = palette[80];  // light cyan-green
  EXPECT_GT(luminance(ammo), 0.75);
  EXPECT_GT(ammo.g, ammo.r);
  EXPECT_GE(ammo.g, ammo.b);
}

TEST_F(PictureData, SkyCoversTheWholeScreen) {
  BITMAP* sky = shell::blokgfx.bitmap(0);
  ASSERT_NE(sky, nullptr);
  int transparent = 0;
  for (int y = 0; y < sky->h; ++y)
    for (int x = 0; x < sky->w; ++x) transparent += !opaque(sky, x, y);
  EXPECT_EQ(transparent, 0);
}

// The collision box starts 2 px in from the frame's top-left and is 28 high;
// standing it is 8 wide, walking 14. The figure must fill it and stay inside.
TEST_F(PictureData, PlayerFramesFillTheCollisionBox) {
  constexpr int box_offset = 2, box_height = 28;
  constexpr int standing_width = 8, walking_width = 14;
  struct Frame {
    int index;
    int least_width;
  };
  for (const Frame frame : {Frame{shell::player_air, walking_width - 4}, Frame{shell::player_standing, standing_width},
                            Frame{shell::player_walk_first, walking_width - 2},
                            Frame{shell::player_walk_first + 1, standing_width},
                            Frame{shell::player_walk_last, walking_width - 2}}) {
    SCOPED_TRACE("frame " + std::to_string(frame.index));
    BITMAP* picture = shell::plyrgfx.bitmap(frame.index);
    ASSERT_NE(picture, nullptr);
    const Bounds b = opaque_bounds(picture);
    EXPECT_GE(b.top, box_offset) << "the head pokes out above the box";
    EXPECT_LE(b.top, box_offset + 1);
    EXPECT_GE(b.right - b.left + 1, frame.least_width);
    EXPECT_LE(b.left, box_offset + 1);
    if (frame.index != shell::player_air) {
      // Standing and walking, the feet reach the box's bottom edge (soles may sink a pixel or two).
      EXPECT_GE(b.bottom, box_offset + box_height - 1);
      EXPECT_LE(b.bottom, picture->h - 1);
    }
  }
}

// The extremes of the stride differ from each other and from the passing
// pose, or the cycle 6, 7, 6, 5 would not read as walking.
TEST_F(PictureData, WalkingFramesAreDistinct) {
  const auto pixels = [](int index) {
    BITMAP* picture = shell::plyrgfx.bitmap(index);
    std::vector<int> all;
    for (int y = 0; y < picture->h; ++y)
      for (int x = 0; x < picture->w; ++x) all.push_back(getpixel(picture, x, y));
    return all;
  };
  const auto first = pixels(shell::player_walk_first), passing = pixels(shell::player_walk_first + 1),
             last = pixels(shell::player_walk_last), standing = pixels(shell::player_standing);
  EXPECT_NE(first, last);
  EXPECT_NE(first, passing);
  EXPECT_NE(last, passing);
  EXPECT_NE(standing, passing);
}

}  // namespace
}  // namespace nightrun::testing
