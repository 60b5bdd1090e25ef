/*
 * Loads level files built from lists of values and checks the start position, tables and counts
 * that load_level leaves in shared game state; two more tests read pixels back after drawing. The
 * files are well formed, cut short, missing or larger than the tables, and loading has to come to
 * an end with each. A declared count is kept as the file gave it even when fewer records are
 * stored, so it is checked apart from the number in use.
 */
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/test_files.h"
#include "world_fixture.h"
#include "shell/world.h"

namespace nightrun::testing {
namespace {

using LevelLoadTest = WorldTest;

// A level with two blocks and one object; the file's field order differs
// from the records' (image first).
const std::vector<uint8_t> two_blocks_one_object = values({
    120, 340,                        // start
    2, 7, 10, 20, 30, 40, 2,         // block: image x y w h kind
    8, 11, 21, 31, 41, 0,            //
    1, 9, 100, 200, 16, 17, -1, 8, 11  // object: image x y w h animated first last
});

TEST_F(LevelLoadTest, WellFormedFileFillsStartAndTables) {
  level::load_level(write_file(scratch("good.lvl"), two_blocks_one_object).c_str());
  EXPECT_EQ(world.player.x, 120);
  EXPECT_EQ(world.player.y, 340);
  ASSERT_EQ(level::block_count, 2);
  const level::Block& b = level::blocks[0];
  EXPECT_EQ((std::vector<int>{b.x, b.y, b.image, b.kind, b.w, b.h}), (std::vector<int>{10, 20, 7, 2, 30, 40}));
  EXPECT_EQ(level::blocks[1].image, 8);
  EXPECT_EQ(level::blocks[1].kind, 0);
  ASSERT_EQ(world.object_count, 1);
  const level::LevelObject& o = world.objects[0];
  // The file holds eight values for an object and no tick; the closing 0 checks that its animation
  // counter starts from zero.
  EXPECT_EQ((std::vector<int>{o.x, o.y, o.image, o.w, o.h, o.animated, o.firstimage, o.lastimage, o.tick}),
            (std::vector<int>{100, 200, 9, 16, 17, -1, 8, 11, 0}));
}

struct ShortFileCase {
  const char* name;
  std::vector<uint8_t> bytes;
  int x, y, block_count, object_count;
};

class LevelShortFileTest : public WorldTest, public ::testing::WithParamInterface<ShortFileCase> {};

TEST_P(LevelShortFileTest, KeepsWhatTheFileDoesNotHold) {
  const ShortFileCase& c = GetParam();
  level::load_level(write_file(scratch("short.lvl"), c.bytes).c_str());
  EXPECT_EQ(world.player.x, c.x);
  EXPECT_EQ(world.player.y, c.y);
  EXPECT_EQ(level::block_count, c.block_count);
  EXPECT_EQ(world.object_count, c.object_count);
}

// length must not exceed the size of bytes, or resize pads the file with zeros instead of cutting
// it.
std::vector<uint8_t> cut(std::vector<uint8_t> bytes, size_t length) {
  bytes.resize(length);
  return bytes;
}

// The three leading values take 12 bytes and a block 24, so cut_in_block ends 10 bytes into the
// second block, halfway through its y. cut_in_value keeps the bytes 04 03 of y; over the default
// 50, whose upper bytes are zero, they make 0x0304, or 772.
INSTANTIATE_TEST_SUITE_P(
    Cases, LevelShortFileTest,
    ::testing::Values(
        ShortFileCase{"empty", {}, 50, 50, 0, 0},
        ShortFileCase{"header_only", values({70, 80, 0}), 70, 80, 0, 0},
        // Cut inside the second block: the count stays, objects are never read.
        ShortFileCase{"cut_in_block", cut(two_blocks_one_object, 12 + 24 + 10), 120, 340, 2, 0},
        // Cut inside the start y: the two bytes present are its low-order bytes.
        ShortFileCase{"cut_in_value", cut(values({5, 0x01020304}), 6), 5, (50 & ~0xFFFF) | 0x0304, 0, 0},
        // A negative block count reads no blocks; the next value is the object count.
        ShortFileCase{"negative_counts", values({1, 2, -3, -4}), 1, 2, -3, -4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LevelLoadTest, MissingFileLeavesAnEmptyLevel) {
  level::load_level("/nonexistent/night.lvl");
  EXPECT_EQ(world.player.x, 50);
  EXPECT_EQ(world.player.y, 50);
  EXPECT_EQ(level::block_count, 0);
  EXPECT_EQ(world.object_count, 0);
}

TEST_F(LevelLoadTest, CutInsideABlockLeavesItsMissingFieldsZero) {
  // The second block has 8 bytes left, enough for image and x; the four fields after them must not
  // hold leftovers.
  level::load_level(write_file(scratch("cut.lvl"), cut(two_blocks_one_object, 12 + 24 + 8)).c_str());
  const level::Block& b = level::blocks[1];
  EXPECT_EQ(b.image, 8);
  EXPECT_EQ(b.x, 11);
  EXPECT_EQ((std::vector<int>{b.y, b.w, b.h, b.kind}), (std::vector<int>{0, 0, 0, 0}));
}

// The 88 blocks that do not fit must still be read past, or the 513 behind them would not be found
// as the object count. Each record carries its own index as its image, so 511 in the last slot
// shows that none was lost or shifted.
TEST_F(LevelLoadTest, MoreThanTheTablesHoldKeepsTheFirst512AndReadsOnFromTheRightPlace) {
  std::vector<uint8_t> bytes = values({10, 20, 600});
  for (int i = 0; i < 600; ++i) {
    auto block = values({i, i, 0, 1, 1, 2});
    bytes.insert(bytes.end(), block.begin(), block.end());
  }
  auto count = values({513});
  bytes.insert(bytes.end(), count.begin(), count.end());
  for (int i = 0; i < 513; ++i) {
    auto object = values({i, 0, 0, 1, 1, 0, 0, 0});
    bytes.insert(bytes.end(), object.begin(), object.end());
  }
  level::load_level(write_file(scratch("big.lvl"), bytes).c_str());
  EXPECT_EQ(level::block_count, 600);
  EXPECT_EQ(level::blocks_in_use(), 512);
  EXPECT_EQ(level::blocks[511].image, 511);
  EXPECT_EQ(world.object_count, 513);
  EXPECT_EQ(objects_in_use(), 512);
  EXPECT_EQ(world.objects[511].image, 511);
}

// Just 5 and 6 follow the count and become image and x of block 0. The file ends before an object
// count, which therefore stays 0.
TEST_F(LevelLoadTest, HugeDeclaredCountEndsAtTheEndOfTheFile) {
  level::load_level(write_file(scratch("huge.lvl"), values({1, 2, 0x7FFFFFFF, 5, 6})).c_str());
  EXPECT_EQ(level::block_count, 0x7FFFFFFF);
  EXPECT_EQ(level::blocks[0].image, 5);
  EXPECT_EQ(world.object_count, 0);
}

using DrawTest = WorldTest;

TEST_F(DrawTest, DrawBlocksPaintsEveryBlockWhateverItsKindAndSkipsMissingPictures) {
  PictureSet pictures;
  // Picture 0 is drawn in colour 100 and picture 1 in 101. At (50, 60) the 20 by 5 picture ends
  // with pixel (69, 64), so (70, 64) must stay blank.
  pictures.build(shell::blokgfx, {{10, 10}, {20, 5}}, 100);
  add_block(0, 0, 10, 10, 2, 0);
  add_block(50, 60, 20, 5, 0, 1);
  add_block(300, 300, 20, 5, 7, 1);
  add_block(400, 400, 8, 8, 2, 2);    // beyond the end of the datafile
  add_block(410, 410, 8, 8, 2, -1);   // negative index
  level::draw_blocks();
  EXPECT_EQ(getpixel(shell::buffer, 9, 9), 100);
  EXPECT_EQ(getpixel(shell::buffer, 69, 64), 101);
  EXPECT_EQ(getpixel(shell::buffer, 300, 300), 101);
  EXPECT_EQ(getpixel(shell::buffer, 70, 64), 0);
  EXPECT_EQ(getpixel(shell::buffer, 401, 401), 0);
}

TEST_F(DrawTest, PresentFrameShowsTheBufferAndClearsIt) {
  clear_to_color(shell::buffer, 7);
  shell::present_frame();
  EXPECT_EQ(getpixel(screen, 639, 479), 7);
  EXPECT_EQ(getpixel(shell::buffer, 639, 479), 0);
  EXPECT_EQ(getpixel(shell::buffer, 0, 0), 0);
}

}  // namespace
}  // namespace nightrun::testing
