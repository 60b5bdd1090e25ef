// The shipped night level: what the level must offer, and a replay that
// collects every pickup in it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "level/levelfile.h"
#include "support/replay_trace.h"
#include "support/test_files.h"
#include "objects/objects.h"
#include "shell/gamedata.h"

namespace nightrun::testing {
namespace {

using levelfile::LevelObject;

const std::string level_path = std::string(NIGHTRUN_RUN_DIR) + "/" + shell::level_file;
const std::string collect_script = std::string(NIGHTRUN_SOURCE_DIR) + "/data/levels/night-collect.replay";

// Both ends are included.
bool in(int value, int first, int last) { return value >= first && value <= last; }

// Judges by the image the object is loaded with; position, size and animation play no part.
bool is_pickup(const LevelObject& o) {
  return o.image == objects::gem_image || in(o.image, objects::ammo_image_first, objects::ammo_image_last) ||
         in(o.image, objects::star_image_first, objects::star_image_last);
}

levelfile::LevelFile night_level() {
  const std::string bytes = read_file(level_path);
  const levelfile::Scan scan = levelfile::scan(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  // Stricter than being well-formed alone, since trailing bytes give a finding but leave a file
  // well-formed. A failure is recorded and the level is still returned, because an ASSERT cannot
  // be used in a function that returns a value.
  EXPECT_TRUE(scan.well_formed() && scan.findings.empty()) << level_path;
  return scan.level;
}

TEST(NightLevel, PassesTheLevelCheck) {
  const ToolRun run = run_level_tool("check " + level_path);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.out, "ok\n");
}

TEST(NightLevel, OffersEveryKindOfThing) {
  const levelfile::LevelFile level = night_level();
  // Must come first, as front() on an empty list is undefined.
  ASSERT_FALSE(level.blocks.empty());
  const levelfile::Block& sky = level.blocks.front();
  // Index 0 also means "on no block": the sky must be it, and not solid.
  EXPECT_EQ((std::vector<int>{sky.image, sky.x, sky.y, sky.w, sky.h}), (std::vector<int>{0, 0, 0, 640, 480}));
  EXPECT_NE(sky.kind, level::solid_kind);

  // Each flag is gathered over all objects, so one fitting object is enough. The star counts only
  // if it cycles through its whole range, and the deadly object only at 24x40.
  bool gem = false, ammo = false, animated_star = false, deadly = false, animated_decoration = false;
  for (const LevelObject& o : level.objects) {
    gem |= o.image == objects::gem_image;
    ammo |= in(o.image, objects::ammo_image_first, objects::ammo_image_last);
    animated_star |= in(o.image, objects::star_image_first, objects::star_image_last) && o.animated == -1 &&
                     o.firstimage == objects::star_image_first && o.lastimage == objects::star_image_last;
    deadly |= o.image == objects::deadly_image && o.w == 24 && o.h == 40;
    animated_decoration |= !is_pickup(o) && o.image != objects::deadly_image && o.animated == -1;
    // A popup spawned near the top of the screen stops early.
    if (is_pickup(o)) {
      EXPECT_GE(o.y, 23) << "pickup at " << o.x << "," << o.y;
    }
  }
  EXPECT_TRUE(gem && ammo && animated_star && deadly && animated_decoration);
}

TEST(NightLevel, EveryPickupCanBeCollected) {
  const levelfile::LevelFile level = night_level();
  const ReplayTrace run = run_replay(level_path, collect_script);
  // True when the ending starts with "end ", so a run that stops in a game over fails here.
  EXPECT_EQ(run.ending.rfind("end ", 0), 0u) << run.ending;
  const std::vector<int> images = object_images(run.last_state);
  // The images are matched to the level's objects by index, so the two lists must be equally long
  // before the loop.
  ASSERT_EQ(images.size(), level.objects.size()) << run.last_state;
  // Checked in both directions: each pickup has to be gone, and each other object has to be there
  // still.
  for (size_t i = 0; i < images.size(); ++i) {
    if (is_pickup(level.objects[i]))
      EXPECT_EQ(images[i], objects::gone) << "pickup " << i << " is left";
    else
      EXPECT_NE(images[i], objects::gone) << "object " << i;
  }
}

TEST(NightLevel, WalkingOnFromTheStartRunsIntoAWisp) {
  // The script only walks right and never jumps, so the run has to end in a game over on the way.
  const ReplayTrace run = run_replay(level_path, write_file(scratch("walk.replay"), "60 right\n"));
  EXPECT_EQ(run.ending.rfind("game-over ", 0), 0u) << run.ending;
}

}  // namespace
}  // namespace nightrun::testing
