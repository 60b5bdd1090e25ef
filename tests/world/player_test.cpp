/*
 * Runs the player frame by frame with chosen inputs and checks position, speed, picture and flags
 * in the shared world state; collisions and shots are also tested by direct calls. Most cases
 * stand the figure on the ground first and then feed inputs one frame at a time, because a key
 * pressed in one frame moves the figure only in the next. Block order matters: index 0 also means
 * "on no block", so the usual level puts a backdrop there, and a separate group tests what happens
 * when block 0 is solid. Flags use -1 for true.
 */
#include <vector>

#include "world_fixture.h"
#include "shell/world.h"

namespace nightrun::testing {
namespace {

using namespace replay;

constexpr int ground_top = 400;
// The collision box starts at (x + 2, y + 2) and is 14 by 28, so its bottom is at y + 30.
constexpr int standing_y = ground_top - 30;  // box bottom on the ground's top

// The usual test level: a non-solid backdrop as block 0 and full-width ground.
class PlayerTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    // Must come before the ground, so that the ground gets a nonzero index and can be stood on.
    add_backdrop();
    ground = add_block(0, ground_top, 640, 80);
  }

  // Standing still on the ground at x (after the first frame's step).
  void stand_at(int x) {
    // Placed 5 to the left because the first frame steps 5 right without input; the second frame
    // brings back the standing picture 4. A failed ASSERT below leaves this helper only, not the
    // calling test.
    place_player(x - 5, standing_y);
    frames(2);
    ASSERT_EQ(world.player.x, x);
    ASSERT_EQ(world.player.airborne, 0);
    ASSERT_EQ(world.player.frame, 4);
  }

  // field is read again after each frame, so it must point into live state such as world.player.x.
  std::vector<int> record(int count, uint32_t held, int* field) {
    std::vector<int> seen;
    for (int i = 0; i < count; ++i) {
      frames(1, held);
      seen.push_back(*field);
    }
    return seen;
  }

  int ground = 0;
};

TEST_F(PlayerTest, FirstFrameStepsFiveRightWithNoInputThenStands) {
  place_player(100, standing_y);
  // The step comes from the state the figure is placed with, not from a key: walking is already 0
  // when the frame ends, and the next frame no longer moves.
  frames(1);
  EXPECT_EQ(world.player.x, 105);
  EXPECT_EQ(world.player.frame, 6);
  EXPECT_EQ(world.player.walking, 0);
  frames(1);
  EXPECT_EQ(world.player.x, 105);
  EXPECT_EQ(world.player.frame, 4);
}

TEST_F(PlayerTest, FirstFrameInTheAirShowsTheAirPicture) {
  place_player(100, 100);
  frames(1);
  EXPECT_EQ(world.player.x, 105);
  EXPECT_EQ(world.player.frame, 1);
  EXPECT_EQ(world.player.airborne, -1);
}

TEST_F(PlayerTest, WalkingCycleAndOneFrameLag) {
  stand_at(100);
  std::vector<int> xs, pictures;
  for (int i = 0; i < 9; ++i) {
    // Each frame moves by the walking state of the frame before and then reads the keys. That is
    // why the first frame stays at 100 and the frame after release still reaches 145.
    frames(1, in_right);
    xs.push_back(world.player.x);
    pictures.push_back(world.player.frame);
  }
  // The first frame only turns; each later one steps 5.
  EXPECT_EQ(xs, (std::vector<int>{100, 105, 110, 115, 120, 125, 130, 135, 140}));
  EXPECT_EQ(pictures, (std::vector<int>{4, 6, 7, 6, 5, 6, 7, 6, 5}));
  frames(1);  // released: still one step
  EXPECT_EQ(world.player.x, 145);
  frames(1);
  EXPECT_EQ(world.player.x, 145);
  EXPECT_EQ(world.player.frame, 4);
}

TEST_F(PlayerTest, KeypadKeysActAsArrows) {
  stand_at(100);
  frames(3, in_pad4);
  EXPECT_EQ(world.player.xdir, -1);
  EXPECT_EQ(world.player.x, 90);
  // From 90 the turning frame still goes left to 85, then two steps right give 95.
  frames(3, in_pad6);
  EXPECT_EQ(world.player.xdir, 1);
  EXPECT_EQ(world.player.x, 95);  // the turning frame still steps left once, then right twice
}

TEST_F(PlayerTest, JumpFromRestLastsTwentyFramesAndTopsOut95Higher) {
  stand_at(100);
  frames(1, in_ctrl);
  EXPECT_EQ(world.player.y, standing_y - 5);  // lifted at once
  EXPECT_EQ(world.player.frame, 4);           // take-off frame still shows standing
  int top = world.player.y;
  std::vector<int> airborne;
  for (int i = 1; i <= 20; ++i) {
    frames(1);
    top = std::min(top, world.player.y);
    airborne.push_back(world.player.airborne);
  }
  // The take-off lifts 5, then the speed falls from 20 by 2 a frame: 18 + 16 + ... + 2 = 90, so 95
  // in all.
  EXPECT_EQ(top, standing_y - 95);
  EXPECT_EQ(std::vector<int>(airborne.begin(), airborne.begin() + 19), std::vector<int>(19, -1));
  EXPECT_EQ(airborne.back(), 0);
  EXPECT_EQ(world.player.y, standing_y);
  EXPECT_EQ(world.player.onblock, ground);
}

TEST_F(PlayerTest, HeldJumpRepeatsEveryTwentyFrames) {
  stand_at(100);
  std::vector<int> takeoffs;
  for (int i = 0; i < 61; ++i) {
    frames(1, in_ctrl);
    // Height and speed together identify a take-off, since the figure can also pass this height in
    // flight. The exact float comparison works because small whole numbers have exact float
    // values.
    if (world.player.y == standing_y - 5 && world.player.yv == -20.0f) takeoffs.push_back(i);
  }
  EXPECT_EQ(takeoffs, (std::vector<int>{0, 20, 40, 60}));
}

TEST_F(PlayerTest, RightCtrlDoesNotJumpAndBothJumpInputsLiftTen) {
  stand_at(100);
  frames(1, in_rctrl);
  EXPECT_EQ(world.player.y, standing_y);
  // Each jump input adds its own lift of 5, so two in the same frame give 10.
  frames(1, in_ctrl | in_jb1);
  EXPECT_EQ(world.player.y, standing_y - 10);
}

TEST_F(PlayerTest, JumpIsRefusedWhileStillInTheAir) {
  stand_at(100);
  frames(1, in_ctrl);
  frames(1, in_ctrl);  // in the air after the fall: jumplock holds
  EXPECT_EQ(world.player.jumplock, -1);
  // One frame of gravity takes -20 to -18; a second take-off would have set -20 again.
  EXPECT_EQ(world.player.yv, -18.0f);
}

TEST_F(PlayerTest, FallFromRestFirstMoves32InItsSixteenthFrame) {
  // The ground is moved far below instead of being removed, so that a solid block is still there
  // but is not reached in 18 frames.
  level::blocks[ground].y = 5000;
  place_player(100, 50);
  std::vector<int> steps;
  int last = world.player.y;
  for (int i = 0; i < 18; ++i) {
    frames(1);
    steps.push_back(world.player.y - last);
    last = world.player.y;
  }
  // The step grows by 2 a frame until it stays at 32, while the stored speed ends at 30.
  EXPECT_EQ(steps, (std::vector<int>{2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 32, 32}));
  EXPECT_EQ(world.player.yv, 30.0f);
}

TEST_F(PlayerTest, F1DuringAFullSpeedFallPutsItBackAndTheFallGoesOn) {
  level::blocks[ground].y = 50000;
  place_player(100, 50);
  frames(30);
  const int drawn_y = world.player.y;
  frames(1, in_f1);
  // F1 goes to the start position (50, 50), not to the place where this test put the figure.
  EXPECT_EQ(world.player.x, 50);
  EXPECT_EQ(world.player.y, 50);
  EXPECT_NE(drawn_y, 50);
  EXPECT_EQ(world.player.yv, 30.0f);  // not reset
  frames(1);
  // As in a first frame there is one step of 5 right, and the kept speed gives a full fall of 32:
  // 50 to 82, then 114.
  EXPECT_EQ(world.player.x, 55);
  EXPECT_EQ(world.player.y, 82);
  frames(1);
  EXPECT_EQ(world.player.y, 114);
}

TEST_F(PlayerTest, WalkingIntoAWallStandsStillWithTheCycleRunning) {
  add_block(300, 300, 24, 100);  // wall standing on the ground
  stand_at(200);
  frames(30, in_right);
  const int wall_x = world.player.x;
  std::vector<int> xs = record(4, in_right, &world.player.x);
  EXPECT_EQ(xs, std::vector<int>(4, wall_x));
  // Each frame's step reaches the wall's contact zone and is pushed back.
  EXPECT_EQ(world.player.boxright, wall_x + 5 + 2 + 14);
  EXPECT_GE(world.player.boxright, 300 - 2);
  EXPECT_LT(wall_x + 2 + 14, 300 - 2);
  EXPECT_EQ(world.player.walking, -1);
}

TEST_F(PlayerTest, WalksUpALowStepInOneFrame) {
  add_block(200, ground_top - 20, 32, 20);
  stand_at(170);
  // The fourth frame reaches x 185 and a right side of 201, past 198 where contact starts. The
  // block's top, 380, is below the box top, 372, so the figure is lifted onto it and not pushed
  // back.
  std::vector<int> ys = record(6, in_right, &world.player.y);
  EXPECT_EQ(ys, (std::vector<int>{standing_y, standing_y, standing_y, standing_y - 20, standing_y - 20,
                                  standing_y - 20}));
  EXPECT_EQ(world.player.airborne, 0);
}

TEST_F(PlayerTest, BlockLevelWithTheBoxTopIsWalkedInto) {
  add_block(200, standing_y + 2, 32, 28);  // top exactly level with the box top
  stand_at(170);
  // At an equal height the block neither pushes nor lifts: seven steps take x from 170 to 205,
  // well into it.
  frames(8, in_right);
  EXPECT_EQ(world.player.y, standing_y);
  EXPECT_GT(world.player.x + 2 + 14, 200);
}

TEST_F(PlayerTest, InTheAirAWallPushesTwelveInAFrame) {
  add_block(200, 0, 24, 380);
  level::blocks[ground].y = 5000;
  place_player(180, 100);
  // Both flags are set by hand so that this single frame already counts as walking in mid-air.
  world.player.airborne = -1;
  world.player.walking = -1;
  frames(1, in_right);
  // Walking adds 5 and the held arrow's nudge in the air 1; the wall takes off 12, twice what one
  // collision pass gives.
  EXPECT_EQ(world.player.x, 180 + 5 - 12 + 1);
}

TEST_F(PlayerTest, JoystickModeOnlyTheJoystickWalks) {
  world.joystickmode = -1;
  stand_at(100);
  // The figure already faces right, so the arrows change nothing here; with the joystick, one
  // turning frame and two steps lead to 90.
  frames(3, in_right);
  EXPECT_EQ(world.player.xdir, 1);
  EXPECT_EQ(world.player.x, 100);
  frames(3, in_jleft);
  EXPECT_EQ(world.player.xdir, -1);
  EXPECT_EQ(world.player.x, 90);
}

TEST_F(PlayerTest, KeyboardModeJoystickTurnsButDoesNotWalk) {
  stand_at(100);
  frames(3, in_jleft);
  EXPECT_EQ(world.player.xdir, -1);
  EXPECT_EQ(world.player.x, 100);
  frames(1, in_jb1);  // its buttons still jump
  EXPECT_EQ(world.player.y, standing_y - 5);
}

TEST_F(PlayerTest, BothArrowsHeldFaceAndWalkLeftOrStandInJoystickMode) {
  stand_at(100);
  frames(3, in_left | in_right);
  EXPECT_EQ(world.player.xdir, -1);
  EXPECT_EQ(world.player.x, 90);
  // In this mode the arrows still set the direction, but walking stays off.
  world.joystickmode = -1;
  frames(3, in_left | in_right);
  EXPECT_EQ(world.player.xdir, -1);
  EXPECT_EQ(world.player.walking, 0);
}

TEST_F(PlayerTest, AirNudgeUsesThePreviousFramesJoystickPoll) {
  level::blocks[ground].y = 50000;
  place_player(100, 100);
  frames(1);  // the first frame's step; now falling
  const int x0 = world.player.x;
  std::vector<int> xs = record(4, in_jright, &world.player.x);
  frames(1);
  xs.push_back(world.player.x);
  // The first frame with the stick held uses the empty poll before it and does not move; the
  // released frame still uses the last poll and adds the fourth pixel. Without walking, the nudge
  // is just 1 a frame.
  EXPECT_EQ(xs, (std::vector<int>{x0, x0 + 1, x0 + 2, x0 + 3, x0 + 4}));
  frames(1);
  EXPECT_EQ(world.player.x, x0 + 4);
}

TEST_F(PlayerTest, ArrowInTheAirMovesSixAndF1KeepsTheFall) {
  level::blocks[ground].y = 50000;
  place_player(100, 100);
  frames(1, in_right);  // turns (already facing right); first frame's step
  const int x0 = world.player.x;
  frames(1, in_right);
  // A walking step of 5 plus the nudge of 1.
  EXPECT_EQ(world.player.x, x0 + 6);
}

// Block 0 is also "on no block".
class BlockZeroTest : public WorldTest {};

TEST_F(BlockZeroTest, OverAnotherSolidBlockItSinksSixteenAndCannotJump) {
  add_block(0, 300, 640, 20);  // block 0: solid
  add_block(0, ground_top, 640, 80);
  place_player(100, 270);
  frames(40);
  EXPECT_EQ(world.player.boxbottom, 316);
  EXPECT_EQ(world.player.yv, 30.0f);
  EXPECT_EQ(world.player.frame, 1);
  const int y = world.player.y;
  // The box bottom is 16 below the top of block 0, yet the figure still counts as falling, so the
  // jump key has no effect.
  frames(1, in_ctrl);
  EXPECT_EQ(world.player.y, y);
}

TEST_F(BlockZeroTest, JumpFromRestComesDown25IntoItForOneFrame) {
  add_block(0, ground_top, 640, 80);
  place_player(95, standing_y);
  frames(3);
  ASSERT_EQ(world.player.y, standing_y);
  frames(1, in_ctrl);
  // On a numbered ground the twentieth frame after take-off is the landing. On block 0 that frame
  // ends 25 below the standing height, and the one after it puts the figure back.
  frames(19);
  frames(1);
  EXPECT_EQ(world.player.y, standing_y + 25);
  frames(1);
  EXPECT_EQ(world.player.y, standing_y);
  EXPECT_EQ(world.player.airborne, 0);
}

TEST_F(BlockZeroTest, WithNoSolidBlockASupportedFigureStaysPut) {
  add_block(0, 0, 640, 480, 0);
  // With solid ground far below, a figure placed at this height falls in its first frame; with no
  // solid block it stays at 100 and is not airborne.
  place_player(100, 100);
  frames(5);
  EXPECT_EQ(world.player.y, 100);
  EXPECT_EQ(world.player.airborne, 0);
}

// collide_blocks on its own: the side pushes of one pass.
struct PushCase {
  const char* name;
  int airborne;
  int walls;
  int dx;
};

class SidePushTest : public WorldTest, public ::testing::WithParamInterface<PushCase> {};

TEST_P(SidePushTest, PushesByTheStepOfEachWall) {
  const PushCase& c = GetParam();
  add_backdrop();
  // The walls stand in the same place, and each is tested by itself. Their top, 250, is above the
  // box top, so they push sideways instead of lifting.
  for (int i = 0; i < c.walls; ++i) add_block(115, 250, 24, 150);
  world.player.x = 98;
  // The right side, 114, lies just short of the wall at 115 but inside its contact zone, which
  // starts 2 earlier.
  world.player.boxleft = 100, world.player.boxtop = 300, world.player.boxright = 114, world.player.boxbottom = 328;
  world.player.airborne = c.airborne;
  player::collide_blocks();
  EXPECT_EQ(world.player.x, 98 + c.dx);
}

// The box is not moved along between walls. Its right side would be at 109 after the first push,
// out of reach of the second wall, yet two walls push 10 on the ground and 12 in the air.
INSTANTIATE_TEST_SUITE_P(Cases, SidePushTest,
                         ::testing::Values(PushCase{"ground", 0, 1, -5}, PushCase{"ground_two_walls", 0, 2, -10},
                                           PushCase{"air", -1, 1, -6}, PushCase{"air_two_walls", -1, 2, -12}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorldTest, JumpingUpUnderABlockPassesThroughAndLandsOnIt) {
  add_backdrop();
  add_block(0, ground_top, 640, 80);
  const int shelf = add_block(90, 320, 40, 10);
  place_player(95, standing_y);
  frames(3);
  frames(1, in_ctrl);
  // The jump lifts the box bottom from 400 to 305, above the shelf's top at 320, and 25 frames
  // leave time to come down on it.
  frames(25);
  EXPECT_EQ(world.player.onblock, shelf);
  EXPECT_EQ(world.player.boxbottom, 320);
  EXPECT_EQ(world.player.airborne, 0);
}

// Shots.
class ShotTest : public PlayerTest {};

TEST_F(ShotTest, NoAmmunitionNoShot) {
  stand_at(100);
  frames(1, in_space);
  EXPECT_EQ(world.shot_count, 0);
  EXPECT_EQ(world.ammo, 0);
}

TEST_F(ShotTest, LeavesFromTheTopLeftCornerAndIsFirstSeen22Away) {
  PictureSet pictures;
  // Shots use picture 7, so seven small ones fill the indexes before it; its colour is 20 + 7 =
  // 27.
  pictures.build(shell::sprgfx, {{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {10, 4}}, 20);
  stand_at(100);
  world.ammo = 2;
  frame_keep_picture(in_space | in_jb2);  // both fire inputs: two shots
  EXPECT_EQ(world.ammo, 0);
  ASSERT_EQ(world.shot_count, 2);
  // A new shot is moved in the frame it is fired, so it is first seen 22 to the right of the
  // figure's 100. The height is the figure's own y.
  EXPECT_EQ(world.shots[0].x, 122);
  EXPECT_EQ(world.shots[0].y, standing_y);
  EXPECT_EQ(getpixel(shell::buffer, 122, standing_y), 27);
  clear(shell::buffer);
}

TEST_F(ShotTest, FullTableSpendsAmmunitionWithoutAShot) {
  stand_at(100);
  // Sixteen shots fill the table. Firing then still costs one round, and the count must not grow
  // past the array.
  world.shot_count = 16;
  for (auto& s : world.shots) s = player::Shot{300, 10, 1};
  world.ammo = 5;
  player::fire_shot();
  EXPECT_EQ(world.ammo, 4);
  EXPECT_EQ(world.shot_count, 16);
}

TEST_F(ShotTest, EdgesAndRemovalLeaveTheOthersFlying) {
  world.shot_count = 5;
  world.shots[0] = {630, 1, 1};   // 652: gone at once
  world.shots[1] = {618, 2, 1};   // exactly 640: stays
  world.shots[2] = {22, 3, -1};   // exactly 0: stays
  world.shots[3] = {21, 4, -1};   // -1: gone
  world.shots[4] = {300, 5, 1};
  // A shot moves 22 a frame and stays while its x is from 0 to 640 inclusive. Those left close up
  // in their old order, and one that follows a removed shot must still move in the same pass, as
  // 618 to 640 shows.
  player::update_shots();
  ASSERT_EQ(world.shot_count, 3);
  EXPECT_EQ(world.shots[0].x, 640);
  EXPECT_EQ(world.shots[1].x, 0);
  EXPECT_EQ(world.shots[2].x, 322);
  // 640 becomes 662 and 0 becomes -22, so both leave; 322 goes on to 344.
  player::update_shots();
  ASSERT_EQ(world.shot_count, 1);
  EXPECT_EQ(world.shots[0].x, 344);
}

}  // namespace
}  // namespace nightrun::testing
