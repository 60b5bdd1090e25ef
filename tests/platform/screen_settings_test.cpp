// The scale and position of the picture for the desktop's size and the
// player's settings, and how the settings' values are read.
#include <gtest/gtest.h>

#include "platform/display.h"
#include "platform/settings.h"

namespace nightrun::platform {
namespace {

struct LayoutCase {
  int desktop_w, desktop_h, scale;
  Layout window, fullscreen;
};

TEST(ScreenLayout, LargestWholeFactorThatFits) {
  const LayoutCase cases[] = {
      // Full HD: 2x, with room for the frame; full screen centred.
      {1920, 1080, scale_auto, {1280, 960, 2, 0, 0}, {1920, 1080, 2, 320, 60}},
      {3840, 2160, scale_auto, {2560, 1920, 4, 0, 0}, {3840, 2160, 4, 640, 120}},
      {2560, 1440, scale_auto, {1280, 960, 2, 0, 0}, {2560, 1440, 3, 320, 0}},
      // 2x would fill the screen exactly: no room left for the frame.
      {1280, 1024, scale_auto, {640, 480, 1, 0, 0}, {1280, 1024, 2, 0, 32}},
      {1024, 768, scale_auto, {640, 480, 1, 0, 0}, {1024, 768, 1, 192, 144}},
      {640, 480, scale_auto, {640, 480, 1, 0, 0}, {640, 480, 1, 0, 0}},
      // Smaller than the picture: 1x, the full screen as large as the picture.
      {320, 200, scale_auto, {640, 480, 1, 0, 0}, {640, 480, 1, 0, 0}},
      // A number is the most the player wants...
      {1920, 1080, 1, {640, 480, 1, 0, 0}, {1920, 1080, 1, 640, 300}},
      {3840, 2160, 3, {1920, 1440, 3, 0, 0}, {3840, 2160, 3, 960, 360}},
      // ...and a window may then fill the desktop without frame room...
      {1280, 1024, 2, {1280, 960, 2, 0, 0}, {1280, 1024, 2, 0, 32}},
      // ...but never more than the desktop holds.
      {1920, 1080, 3, {1280, 960, 2, 0, 0}, {1920, 1080, 2, 320, 60}},
      {1920, 1080, 64, {1280, 960, 2, 0, 0}, {1920, 1080, 2, 320, 60}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.desktop_w << "x" << c.desktop_h << " scale " << c.scale);
    EXPECT_EQ(window_layout(c.desktop_w, c.desktop_h, 640, 480, c.scale), c.window);
    EXPECT_EQ(fullscreen_layout(c.desktop_w, c.desktop_h, 640, 480, c.scale), c.fullscreen);
  }
}

TEST(ScreenSettings, ValuesAsWritten) {
  for (const char* yes : {"yes", "YES", " yes ", "true", "on", "1"}) EXPECT_EQ(parse_fullscreen(yes), true) << yes;
  for (const char* no : {"no", "No", "false", "off", "0"}) EXPECT_EQ(parse_fullscreen(no), false) << no;
  for (const char* bad : {"", "maybe", "yess", "2", "y"}) EXPECT_EQ(parse_fullscreen(bad), std::nullopt) << bad;

  EXPECT_EQ(parse_scale("auto"), scale_auto);
  EXPECT_EQ(parse_scale(" Auto"), scale_auto);
  EXPECT_EQ(parse_scale("1"), 1);
  EXPECT_EQ(parse_scale("3 "), 3);
  EXPECT_EQ(parse_scale("64"), 64);
  for (const char* bad : {"", "0", "-2", "2x", "x2", "1.5", "65", "99999999999", "+2"})
    EXPECT_EQ(parse_scale(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace nightrun::platform
