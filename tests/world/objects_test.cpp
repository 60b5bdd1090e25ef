/*
 * Tests the object pass, the score popups, the HUD and the game-over screen by setting shared
 * world state directly, running a pass and reading back counters and pixels. update_objects
 * compares the objects with the player's collision box, awards points and ammunition, and draws;
 * update_popups then draws and raises the popups that the awards started. Calling them in that
 * order puts a popup over the object it came from. Each picture has its own colour, so one pixel
 * is enough to tell what was drawn last at a place.
 */
#include <vector>

#include "objects/objects.h"
#include "shell/game_over.h"
#include "world_fixture.h"
#include "shell/world.h"

namespace nightrun::testing {
namespace {

using namespace replay;

// Sprites 0..19 of distinct colours (sprite n is colour 100 + n), so the
// picture at a pixel tells which object or popup was drawn there.
class ObjectTest : public WorldTest {
 protected:
  // The test framework calls just the most derived SetUp, so the base one has to be called by
  // name, and first.
  void SetUp() override {
    WorldTest::SetUp();
    std::vector<std::pair<int, int>> sizes(20, {8, 8});
    sprites.build(shell::sprgfx, sizes, 100);
  }

  // Puts the collision box at (left, top), 14 by 28, as the previous
  // frame's player update would have left it.
  static void box_at(int left, int top) {
    // Contact is decided from these four fields, so a test can place the box without running a
    // player frame.
    world.player.boxleft = left;
    world.player.boxtop = top;
    world.player.boxright = left + 14;
    world.player.boxbottom = top + 28;
  }

  // A member rather than a local of SetUp, so that the set lives until the test body has ended.
  PictureSet sprites;
};

// score and ammo are the totals after one pass that starts from zero.
struct PickupCase {
  int image;
  int box_left;  // box_at(box_left, 100); the object is at (200, 100), 16 by 16
  int score, ammo;
  bool taken;
};

class PickupTest : public ObjectTest, public ::testing::WithParamInterface<PickupCase> {};

TEST_P(PickupTest, EachKindOnContactAndNotOnANearMiss) {
  const PickupCase& c = GetParam();
  add_object(c.image, 200, 100, 16, 16);
  box_at(c.box_left, 100);
  objects::update_objects();
  EXPECT_EQ(world.score, c.score);
  EXPECT_EQ(world.ammo, c.ammo);
  // A taken object keeps its place in the table and is marked by image -1, so the indexes of the
  // others do not move.
  EXPECT_EQ(world.objects[0].image, c.taken ? -1 : c.image);
  EXPECT_EQ(objects::popups_in_use(), c.taken ? 1 : 0);
}

// The box is 14 wide: from 190 it reaches 204 and overlaps the object, which spans 200 to 216, by
// 4. From 215 it overlaps by a single pixel, the narrowest contact that counts.
INSTANTIATE_TEST_SUITE_P(
    Kinds, PickupTest,
    ::testing::Values(PickupCase{1, 190, 100, 0, true}, PickupCase{4, 190, 1, 5, true},
                      PickupCase{5, 215, 1, 5, true}, PickupCase{8, 190, 200, 0, true},
                      PickupCase{9, 190, 200, 0, true}, PickupCase{10, 190, 200, 0, true},
                      PickupCase{11, 190, 200, 0, true},
                      // edges do not count: box right == object left, box left == object right
                      PickupCase{1, 186, 0, 0, false}, PickupCase{1, 216, 0, 0, false},
                      PickupCase{8, 216, 0, 0, false},
                      // decorations and popup pictures are not picked up
                      PickupCase{2, 190, 0, 0, false}, PickupCase{3, 190, 0, 0, false},
                      PickupCase{6, 190, 0, 0, false}, PickupCase{7, 190, 0, 0, false},
                      PickupCase{12, 190, 0, 0, false}));

TEST_F(ObjectTest, PickupUsesItsHeightForItsWidthToo) {
  add_object(1, 200, 100, 100, 10);  // 100 wide but taken as a 10 by 10 square
  // The box spans 230 to 244, inside the declared width of 100 but past 210, where the 10 by 10
  // square ends. Vertically both positions overlap, so the width alone decides.
  box_at(230, 90);
  objects::update_objects();
  EXPECT_EQ(world.score, 0);
  box_at(200, 90);
  objects::update_objects();
  EXPECT_EQ(world.score, 100);
}

TEST_F(ObjectTest, CollectedObjectIsStillDrawnInItsFrameWithItsPopup) {
  add_object(1, 200, 300, 8, 8);
  box_at(195, 290);
  objects::update_objects();
  EXPECT_EQ(getpixel(shell::buffer, 207, 307), 101);  // the gem
  objects::update_popups();
  EXPECT_EQ(getpixel(shell::buffer, 207, 307), 102);  // its popup over it
  EXPECT_EQ(world.popupy[1], 299);                 // slot 1, drawn at 300, risen one
  clear(shell::buffer);
  objects::update_objects();
  objects::update_popups();
  // The popup now covers rows 299 to 306, so row 307 would show a colour only if the object were
  // still drawn.
  EXPECT_EQ(getpixel(shell::buffer, 207, 307), 0);    // gone for good
  EXPECT_EQ(getpixel(shell::buffer, 200, 299), 102);  // the "100" popup
}

TEST_F(ObjectTest, AnimationFirstChangesInTheTenthFrameThenEveryTen) {
  // Every tenth frame adds one to the image, and a result past lastimage goes back to firstimage:
  // 12, 13, 14, then 12 again. The second object goes from 20 to 21, which is past 14, and so
  // enters its cycle at 12.
  add_object(12, 0, 0, 8, 8, -1, 12, 14);
  add_object(20, 0, 0, 8, 8, -1, 12, 14);  // loaded beyond its cycle
  add_object(12, 0, 0, 8, 8, -1, 15, 13);  // last below first
  std::vector<int> a, b, c;
  for (int i = 1; i <= 40; ++i) {
    objects::update_objects();
    a.push_back(world.objects[0].image);
    b.push_back(world.objects[1].image);
    c.push_back(world.objects[2].image);
  }
  // Frames are counted from 1 and the vector from 0.
  auto at = [](const std::vector<int>& v, int frame) { return v[frame - 1]; };
  EXPECT_EQ(at(a, 9), 12);
  EXPECT_EQ(at(a, 10), 13);
  EXPECT_EQ(at(a, 19), 13);
  EXPECT_EQ(at(a, 20), 14);
  EXPECT_EQ(at(a, 30), 12);
  EXPECT_EQ(at(b, 10), 12);
  // Counts up from its loaded image until past lastimage, then firstimage for good.
  EXPECT_EQ(at(c, 10), 13);
  EXPECT_EQ(at(c, 19), 13);
  // 14 is past the last image 13, so the image becomes 15. That is past 13 as well, so each later
  // step to 16 falls back to 15.
  EXPECT_EQ(at(c, 20), 15);
  EXPECT_EQ(at(c, 30), 15);
  EXPECT_EQ(at(c, 40), 15);
}

TEST_F(ObjectTest, GoneObjectsAreNeitherAnimatedNorDrawn) {
  add_object(-1, 0, 0, 8, 8, -1, 12, 14);
  // Ten passes are enough to change the image of a live animated object, so an untouched tick
  // shows that this one was skipped altogether.
  for (int i = 0; i < 10; ++i) objects::update_objects();
  EXPECT_EQ(world.objects[0].image, -1);
  EXPECT_EQ(world.objects[0].tick, 0);
}

// A popup rises one pixel a frame, and its height doubles as the mark of a free slot. From 22 it
// is seen at 22 down to 0, 23 times, and the next step reaches the mark. Started on the mark at -1
// it is never seen; started at -2 it is already past it and lasts the full 24 frames.
TEST_F(ObjectTest, PopupsRiseFor24FramesAndStopEarlyNearTheTop) {
  struct Case {
    int y;
    int draws;
  };
  for (const Case& c : {Case{100, 24}, Case{22, 23}, Case{0, 1}, Case{-1, 0}, Case{-2, 24}}) {
    // Starting the score afresh makes the award of each case land in slot 1, the slot watched
    // below.
    objects::start_score();
    objects::award(objects::gem_points, 10, c.y);
    EXPECT_EQ(world.popup_count, 1) << c.y;
    int draws = 0;
    for (int i = 0; i < 40; ++i) {
      // Counted before the update, because the update moves the popup and may free its slot.
      draws += world.popupy[1] != objects::free_slot;
      objects::update_popups();
    }
    EXPECT_EQ(draws, c.draws) << "spawned at " << c.y;
  }
}

TEST_F(ObjectTest, TwoAwardsInOneFrameTakeTwoSlotsInOrder) {
  add_object(1, 200, 100, 16, 16);
  add_object(8, 210, 100, 16, 16);
  // The box spans 205 to 219 and so touches both objects, at 200 to 216 and 210 to 226. Slots are
  // handed out from 1, not 0.
  box_at(205, 100);
  objects::update_objects();
  EXPECT_EQ(world.score, 300);
  EXPECT_EQ(world.popuppoints[1], 100);
  EXPECT_EQ(world.popuppoints[2], 200);
}

TEST_F(ObjectTest, AfterTheTableRunsOutAwardsTakeTheLowestFreeSlotOrShowNone) {
  for (int i = 1; i <= 63; ++i) objects::award(objects::gem_points, 0, 100);
  EXPECT_EQ(objects::popups_in_use(), 63);
  objects::award(objects::ammo_points, 0, 100);  // the 64th: slot 0 is free
  EXPECT_EQ(world.popuppoints[0], objects::ammo_points);
  objects::award(objects::gem_points, 0, 100);  // none free: counted, not shown
  // Sixty-four gems at 100 and one ammunition pickup at 1; the last gem counts although it found
  // no slot.
  EXPECT_EQ(world.score, 64 * 100 + 1);
  EXPECT_EQ(world.ammo, 5);
  EXPECT_EQ(objects::popups_in_use(), 64);
  // After 24 frames the popups have all run out. The next award still searches for the lowest free
  // slot, 0, instead of starting again at 1.
  for (int i = 0; i < 24; ++i) objects::update_popups();
  objects::award(objects::star_points, 0, 100);
  EXPECT_EQ(world.popuppoints[0], objects::star_points);
  EXPECT_EQ(objects::popups_in_use(), 1);
}

TEST_F(ObjectTest, HudTextFillsItsCellsOverBlocks) {
  clear_to_color(shell::buffer, 33);
  world.score = 100;
  world.ammo = 5;
  objects::draw_hud();
  int score_ink = 0, ammo_ink = 0, background = 0, untouched = 0;
  for (int y = 0; y < 20; ++y) {
    for (int x = 495; x < 530; ++x) {
      const int c = getpixel(shell::buffer, x, y);
      score_ink += c == objects::score_colour;
      ammo_ink += c == objects::ammo_colour;
      // Characters are 8 by 8 cells: "100" covers x 500 to 523 from y 1, and "5" covers x 500 to
      // 507 from y 8. The two areas share row 8.
      const bool in_score = x >= 500 && x < 524 && y >= 1 && y < 9;
      const bool in_ammo = x >= 500 && x < 508 && y >= 8 && y < 16;
      if ((in_score || in_ammo) && c == 0) ++background;
      if (!in_score && !in_ammo && c == 33) ++untouched;
    }
  }
  EXPECT_GT(score_ink, 10);
  EXPECT_GT(ammo_ink, 5);
  EXPECT_GT(background, 50);
  // The shared row of 8 pixels is taken off once, hence 8 * 7 for the ammunition cell. Any pixel
  // changed outside the cells would lower the count.
  EXPECT_EQ(untouched, 35 * 20 - 24 * 8 - 8 * 7);
}

struct DeadlyCase {
  const char* name;
  int w, h;
  int box_left, box_top;  // object at (200, 100)
  bool kills;
};

class DeadlyTest : public ObjectTest, public ::testing::WithParamInterface<DeadlyCase> {};

TEST_P(DeadlyTest, OnlyTheBoxTopLeftCornerStrictlyInsideKills) {
  const DeadlyCase& c = GetParam();
  add_object(0, 200, 100, c.w, c.h);
  box_at(c.box_left, c.box_top);
  objects::update_objects();
  EXPECT_EQ(world.caught, c.kills ? -1 : 0);
}

// The object spans x 200 to 224 and y 100 to 140, so deadly corners run from (201, 101) to (223,
// 139). With width 1 no whole number lies strictly between 200 and 201; with width 2 only 201
// does.
INSTANTIATE_TEST_SUITE_P(
    Corner, DeadlyTest,
    ::testing::Values(DeadlyCase{"inside", 24, 40, 201, 101, true}, DeadlyCase{"far_corner", 24, 40, 223, 139, true},
                      DeadlyCase{"on_left_edge", 24, 40, 200, 110, false},
                      DeadlyCase{"on_top_edge", 24, 40, 210, 100, false},
                      DeadlyCase{"on_right_edge", 24, 40, 224, 110, false},
                      DeadlyCase{"body_overlaps_only", 24, 40, 190, 90, false},
                      DeadlyCase{"width_one", 1, 40, 200, 110, false}, DeadlyCase{"width_two", 2, 40, 201, 110, true},
                      DeadlyCase{"height_one", 24, 1, 210, 100, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ObjectTest, DeadlyContactEndsThePassBeforeLaterObjects) {
  add_object(0, 200, 100, 24, 40);
  add_object(1, 300, 300, 16, 16);
  box_at(205, 105);
  objects::update_objects();
  EXPECT_EQ(world.caught, -1);
  EXPECT_EQ(world.objects[1].image, 1) << "the gem after the wisp is not taken";
  EXPECT_EQ(world.score, 0);
}

// The game-over screen.
class GameOverTest : public ObjectTest {
 protected:
  void SetUp() override {
    ObjectTest::SetUp();
    // One block picture fills the whole screen with colour 40, so a pixel reading 40 means that
    // nothing was drawn over it. The figure's pictures 0 to 7 have colours 60 to 67.
    blocks.build(shell::blokgfx, {{640, 480}}, 40);
    player_pictures.build(shell::plyrgfx, std::vector<std::pair<int, int>>(8, {16, 32}), 60);
    add_block(0, 0, 640, 480, 0);
  }
  PictureSet blocks, player_pictures;
};

TEST_F(GameOverTest, ShowsBlocksDeadlyObjectsTheRunningFigureAndPressEsc) {
  add_object(0, 300, 300, 24, 40);
  add_object(1, 320, 300, 16, 16);
  add_object(12, 340, 300, 8, 8, -1, 0, 1);  // not showing 0 at the moment of contact
  add_object(-1, 360, 300, 8, 8);
  objects::award(objects::gem_points, 400, 400);
  world.score = 12345;
  place_player(100, 200);
  world.player.frame = 1;  // caught in the air
  world.player.xdir = 1;
  // Esc is held before the call, so the screen ends after one frame instead of waiting. running
  // must be nonzero for the screen to be shown at all.
  key[KEY_ESC] = 1;
  world.running = -1;
  shell::show_game_over_screen();
  EXPECT_EQ(world.running, 0);
  EXPECT_EQ(world.player.frame, 6);  // exactly one frame, from 6 on
  EXPECT_EQ(getpixel(screen, 303, 303), 100);  // deadly
  EXPECT_EQ(getpixel(screen, 323, 303), 40);   // pickup absent
  EXPECT_EQ(getpixel(screen, 343, 303), 40);   // decoration absent
  EXPECT_EQ(getpixel(screen, 401, 401), 40);   // no popup
  EXPECT_EQ(getpixel(screen, 110, 220), 66);   // figure, picture 6
  EXPECT_EQ(getpixel(screen, 505, 3), 40);     // no score text
  int text_ink = 0, text_background = 0;
  for (int y = 1; y < 9; ++y)
    for (int x = 1; x < 73; ++x) {
      text_ink += getpixel(screen, x, y) == shell::press_esc_colour;
      text_background += getpixel(screen, x, y) == 0;
    }
  EXPECT_GT(text_ink, 30);
  // "Press ESC" is nine cells of 8 by 8. Each pixel there must be ink or 0, so the text has
  // covered the block colour 40 completely.
  EXPECT_EQ(text_ink + text_background, 72 * 8);
  EXPECT_EQ(getpixel(shell::buffer, 303, 303), 0);  // presented and cleared
}

TEST_F(GameOverTest, AfterEscInTheFrameLoopItSkipsTheScreen) {
  place_player(100, 200);
  world.player.frame = 4;
  world.running = 0;
  clear_to_color(screen, 9);
  shell::show_game_over_screen();
  EXPECT_EQ(world.player.frame, 4);
  EXPECT_EQ(getpixel(screen, 0, 0), 9);  // the last frame shown stays
}

TEST_F(GameOverTest, EndsTheProcessWithExitCodeZeroBothWays) {
  world.running = 0;
  // EXPECT_EXIT runs its statement in a child process: the exit does not end the test, and changes
  // made there do not come back. The second way is therefore set up again here, with Esc held to
  // end the screen.
  EXPECT_EXIT(shell::game_over(), ::testing::ExitedWithCode(0), "");
  world.running = -1;
  key[KEY_ESC] = 1;
  EXPECT_EXIT(shell::game_over(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace nightrun::testing
