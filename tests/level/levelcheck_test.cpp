// The level checks: each finding on a small level that shows it, and a
// sound level that shows none.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "level/levelcheck.h"
#include "level/levelfile.h"
#include "support/test_files.h"

namespace nightrun::levelfile {
namespace {

using testing::values;

// Block pictures 0..13 (the sky 640x480, the ground 320x48, the wall 24x96,
// the rest 64x64), sprite pictures 0..19 of which 3 is no bitmap.
const Pictures block_pictures{"blokgfx.dat", std::vector<bool>(14, true), [] {
                                // The array starts as fourteen 64x64 pictures and then three sizes
                                // are replaced. Picture 7 matches the 24x96 walls that the cases
                                // add, so those walls never also raise the finding about a block
                                // larger than its picture.
                                std::vector<std::pair<int, int>> sizes(14, {64, 64});
                                sizes[0] = {640, 480};
                                sizes[1] = {320, 48};
                                sizes[7] = {24, 96};
                                return sizes;
                              }()};
const Pictures sprite_pictures{"sprgfx.dat", [] {
                                 // Twenty entries make 19 the last usable sprite and 20 the first
                                 // past the end. Entry 3 sits inside that range, so a test can
                                 // tell a picture that is no bitmap from an index that is too
                                 // large.
                                 std::vector<bool> bitmap(20, true);
                                 bitmap[3] = false;
                                 return bitmap;
                               }(),
                               {}};

Block sky() { return {.x = 0, .y = 0, .image = 0, .kind = 0, .w = 640, .h = 480}; }
// The ground reaches from row 432 to 480, the bottom of the screen, and is exactly as wide as
// picture 1. Widening it at all makes it solid beyond its picture.
Block ground() { return {.x = 0, .y = 432, .image = 1, .kind = 2, .w = 320, .h = 48}; }
// The animation fields are left at their defaults, so the object shows one image throughout.
LevelObject fixed(int image, int x, int y, int w = 16, int h = 16) {
  return {.x = x, .y = y, .image = image, .w = w, .h = h};
}
// The loaded image is given apart from the cycle because the two may differ: an object can start
// before its first image, or have a first image above its last.
LevelObject cycling(int image, int first, int last, int w = 16, int h = 16) {
  return {.x = 100, .y = 100, .image = image, .w = w, .h = h, .animated = -1, .firstimage = first, .lastimage = last};
}

// The player stands on the ground: box bottom = y + 2 + 28 = 432.
LevelFile sound_level() {
  LevelFile level;
  level.start_x = 40;
  level.start_y = 402;
  level.blocks = {sky(), ground()};
  // The cases address these objects by index, so their order must stay. Object 3 ends exactly at
  // the corner, 624 + 16 = 640 and 464 + 16 = 480, which still counts as on screen. Objects 5 and
  // 6 lie off the screen without a finding, and image -1 is not reported as a missing picture.
  level.objects = {fixed(0, 200, 392, 24, 40), fixed(1, 0, 23), cycling(8, 8, 11), fixed(4, 624, 464),
                   cycling(12, 12, 15, 8, 8), fixed(-1, -100, -100), fixed(19, 700, 0)};
  return level;
}

// Applies one edit to a fresh sound level and encodes it. Since the sound level gives no findings,
// whatever a case reports comes from its own edit.
template <typename Change>
Bytes changed(Change change) {
  LevelFile level = sound_level();
  change(level);
  return encode(level);
}

struct CheckCase {
  // Becomes part of the test's name through the generator at the end of the list, so it must be
  // unique and hold only letters, digits and underscores.
  const char* name;
  // Held as bytes, not as a LevelFile, so that a case can also be cut short or carry bytes that
  // belong to no record.
  Bytes file;
  std::vector<std::string> findings;  // a part of each finding, in order
};

// GoogleTest finds this by argument-dependent lookup and prints the name where it would otherwise
// dump the parameter's contents.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class LevelCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(LevelCheck, ReportsEachFindingOnItsOwnLine) {
  const CheckCase& c = GetParam();
  // The scan's findings about the file's shape and the check's findings about its contents come
  // back in one list, so a case can expect either kind.
  const std::vector<std::string> found = check(scan(c.file), block_pictures, sprite_pictures);
  // Must stop the test on a mismatch, because the loop uses the same index for both lists.
  ASSERT_EQ(found.size(), c.findings.size()) << ::testing::PrintToString(found);
  for (size_t i = 0; i < found.size(); ++i) {
    EXPECT_NE(found[i].find(c.findings[i]), std::string::npos) << found[i];
    EXPECT_EQ(found[i].find('\n'), std::string::npos);
  }
}

// Each expected list is complete, as the counts must agree. Several edits go one pixel past a
// limit: start y 403 puts the box's bottom at 403 + 2 + 28 = 433, one row into the ground at 432.
// A pickup 4 wide and 20 high at x 621 is judged by 621 + 20 = 641, past the screen's 640.
INSTANTIATE_TEST_SUITE_P(
    Levels, LevelCheck,
    ::testing::Values(
        CheckCase{"sound_level", encode(sound_level()), {}},
        CheckCase{"cut_short", [] {
                    Bytes file = encode(sound_level());
                    // Leaves one of the four bytes of the last object's final value.
                    file.resize(file.size() - 3);
                    return file;
                  }(),
                  {"ends at byte"}},
        CheckCase{"trailing_bytes", [] {
                    Bytes file = encode(sound_level());
                    file.push_back(0);
                    return file;
                  }(),
                  {"1 byte behind the last object"}},
        CheckCase{"negative_counts", values({40, 100, -1, -1}), {"block count -1 is negative", "object count -1"}},
        CheckCase{"counts_above_512", changed([](LevelFile& l) { l.blocks.resize(513, sky()); }),
                  {"block count 513 is above 512"}},
        CheckCase{"block_image_missing", changed([](LevelFile& l) { l.blocks[1].image = 14; }),
                  {"block 1: image 14 is not a picture in blokgfx.dat (it holds 14"}},
        CheckCase{"block_image_negative", changed([](LevelFile& l) { l.blocks[0].image = INT_MIN; }),
                  {"block 0: image -2147483648"}},
        CheckCase{"sprite_not_a_bitmap", changed([](LevelFile& l) { l.objects[6].image = 3; }),
                  {"object 6: image 3 is not a picture in sprgfx.dat"}},
        CheckCase{"animation_runs_past_the_file", changed([](LevelFile& l) { l.objects[4] = cycling(16, 16, 20); }),
                  {"object 4: of its images 16..20, image 20 is not a picture"}},
        // Loaded at 1, it counts up through 2 and 3 before its cycle starts.
        CheckCase{"animation_counts_up_to_its_cycle", changed([](LevelFile& l) { l.objects[4] = cycling(1, 12, 15); }),
                  {"object 4: of its images 1..15, image 3 is not a picture"}},
        CheckCase{"empty_cycle_shows_first", changed([](LevelFile& l) { l.objects[4] = cycling(19, 25, 12); }),
                  {"object 4: image 25 is not"}},
        CheckCase{"start_inside_solid", changed([](LevelFile& l) { l.start_y = 403; }),
                  {"start position (40, 403) puts the player's box inside solid block 1"}},
        CheckCase{"start_inside_scenery_only", changed([](LevelFile& l) { l.blocks[1].kind = 0; }), {}},
        CheckCase{"start_beside_a_wall", changed([](LevelFile& l) {
                    // The player's box ends at x 56, so a wall starting there touches it without
                    // overlapping. The wall covers rows 380 to 476 and so stands beside the whole
                    // box.
                    l.blocks.push_back({.x = 56, .y = 380, .image = 7, .kind = 2, .w = 24, .h = 96});
                  }),
                  {}},
        CheckCase{"start_box_is_walking_width", changed([](LevelFile& l) {
                    // One pixel further left than in the case before, which is enough to overlap
                    // the box.
                    l.blocks.push_back({.x = 55, .y = 380, .image = 7, .kind = 2, .w = 24, .h = 96});
                  }),
                  {"inside solid block 2"}},
        CheckCase{"pickups_off_screen", changed([](LevelFile& l) {
                    // The object is 16 wide, so its right edge is at 625 + 16 = 641, one past the
                    // screen.
                    l.objects[1].x = 625;
                    l.objects[3].y = -1;
                    // Edited last but reported second: the findings follow the order of the
                    // objects in the file.
                    l.objects[2].y = 470;
                  }),
                  {"object 1: a pickup at (625, 23)", "object 2: a pickup", "object 3: a pickup at (624, -1)"}},
        // The pickup test uses h for the width as well.
        CheckCase{"pickup_touch_area_is_h_wide", changed([](LevelFile& l) { l.objects[3] = fixed(5, 621, 0, 4, 20); }),
                  {"object 3: a pickup at (621, 0) size 4x20"}},
        CheckCase{"decoration_off_screen_is_fine", changed([](LevelFile& l) { l.objects[4].x = -50; }), {}},
        CheckCase{"deadly_too_thin", changed([](LevelFile& l) {
                    l.objects[0].w = 1;
                    l.objects.push_back(fixed(0, 10, 10, 24, 0));
                    // Loaded at image 18, yet expected to be deadly, because its cycle 0..1 brings
                    // up image 0. It becomes object 8, after the seven objects of the sound level
                    // and the one pushed just before.
                    l.objects.push_back(cycling(18, 0, 1, 2, 1));
                  }),
                  {"object 0: a deadly object of 1x40 can never kill", "object 7: a deadly object of 24x0",
                   "object 8: a deadly object of 2x1"}},
        CheckCase{"solid_block_off_screen", changed([](LevelFile& l) {
                    l.blocks.push_back({.x = 700, .y = 0, .image = 7, .kind = 2, .w = 24, .h = 96});
                    l.blocks.push_back({.x = 0, .y = -96, .image = 7, .kind = 2, .w = 24, .h = 96});  // touches no row
                  }),
                  {"block 2: a solid block at (700, 0) size 24x96 lies wholly off the 640x480 screen",
                   "block 3: a solid block at (0, -96)"}},
        CheckCase{"solid_block_beyond_its_picture", changed([](LevelFile& l) { l.blocks[1].w = 400; }),
                  {"block 1: solid over 400x48, but its picture 1 in blokgfx.dat is 320x48"}},
        CheckCase{"scenery_beyond_its_picture_is_fine", changed([](LevelFile& l) { l.blocks[0].w = 800; }), {}},
        CheckCase{"block_0_solid", changed([](LevelFile& l) { l.blocks[0].kind = 2; }),
                  {"block 0 is solid", "start position (40, 402) puts the player's box inside solid block 0"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Records the game skips are not looked at.
TEST(LevelCheckLimits, OnlyTheRecordsTheGameKeeps) {
  LevelFile level = sound_level();
  // Keeps the seven sound objects and adds 505 copies, which fills the limit of 512 exactly
  // without a finding of its own.
  level.objects.resize(512, fixed(18, 0, 0));
  // Image 99 has no picture, so this record would add a second finding if the check looked at
  // index 512.
  level.objects.push_back(fixed(99, 0, 0));
  const std::vector<std::string> found = check(scan(encode(level)), block_pictures, sprite_pictures);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_NE(found[0].find("object count 513"), std::string::npos);
}

}  // namespace
}  // namespace nightrun::levelfile
