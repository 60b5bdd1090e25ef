// nightrun-gfx on small sources: what it writes for good input, and the one
// line it reports for bad input.
#include <allegro.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace nightrun::testing {
namespace {

namespace fs = std::filesystem;

const std::string tool = std::string(NIGHTRUN_TOOL_DIR) + "/nightrun-gfx";

// The art sources below rely on these entries: red is 1, grey is the ramp 2, 3, 4, so grey+2 is
// index 4 and grey+3 lies past its end, and score is 48. Changing an index here changes the pixel
// values the tests expect.
const char* const good_palette =
    "0 = 000000\n"
    "1 = ff0000 red\n"
    "2..4 = 000000 .. ffffff grey   # a ramp\n"
    "48 = ffe9a0 score\n";

struct ToolResult {
  // Stays -1 unless the command exits normally, a value that no test expects.
  int exit_code = -1;
  std::string errors;
};

// Gives each test its own directory, with the sources and the captured errors at the top and the
// tool's pictures in out/. A test calls write() for its sources first, then passes the returned
// paths to run().
class GfxTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // A parameterised test's name contains a slash, so its directory is nested; create_directories
    // makes the parents too.
    dir_ = fs::path(::testing::TempDir()) /
           ("gfx_tool_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears what an interrupted run may have left, so an old bitmap in out/ cannot pass for new
    // output.
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "out");
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& text) {
    const fs::path path = dir_ / name;
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // tool starts.
    std::ofstream(path) << text;
    return path.string();
  }

  // An empty `art` leaves out the third argument, so the tool gets only a palette and the output
  // directory. The paths stand in single quotes for the shell and so must not contain one.
  ToolResult run(const std::string& palette, const std::string& art) {
    const std::string errors = (dir_ / "stderr").string();
    const std::string command = "'" + tool + "' '" + palette + "' '" + (dir_ / "out").string() + "'" +
                                (art.empty() ? "" : " '" + art + "'") + " 2>'" + errors + "' >/dev/null";
    const int status = std::system(command.c_str());
    std::stringstream text;
    // With an empty error file this insertion sets the stream's failbit, but str() still returns
    // the empty string.
    text << std::ifstream(errors).rdbuf();
    // system() returns a wait status, not the exit code itself, so it has to be unpacked before it
    // is compared with 1 or 2.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
  }

  fs::path dir_;
};

TEST_F(GfxTool, WritesEachPictureAndThePaletteAsEightBitBitmaps) {
  const std::string palette = write("p.pal", good_palette);
  const std::string art = write("a.art",
                                "legend\n  . = 0\n  r = red\n  g = grey+2\nend\n"
                                "picture tiny 3x2\n  grid\n  r.g\n  .gr\n  end\nend\n"
                                "picture filled 2x2\n  fill score\nend\n");
  const ToolResult result = run(palette, art);
  ASSERT_EQ(result.exit_code, 0) << result.errors;
  EXPECT_EQ(result.errors, "");

  // SYSTEM_NONE lets Allegro load bitmaps without a display. Conversion is turned off so that
  // getpixel() returns the palette indices stored in the file.
  ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, std::atexit), 0);
  set_color_depth(8);
  set_color_conversion(COLORCONV_NONE);
  PALETTE colours;
  BITMAP* tiny = load_bitmap((dir_ / "out/tiny.bmp").c_str(), colours);
  ASSERT_NE(tiny, nullptr);
  EXPECT_EQ(bitmap_color_depth(tiny), 8);
  ASSERT_EQ(tiny->w, 3);
  ASSERT_EQ(tiny->h, 2);
  // The grid rows through the legend: "r.g" gives 1, 0, 4 and ".gr" gives 0, 4, 1.
  const int expected[2][3] = {{1, 0, 4}, {0, 4, 1}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(getpixel(tiny, x, y), expected[y][x]) << x << "," << y;
  // 8-bit channels become Allegro's 6-bit ones; the ramp runs evenly.
  EXPECT_EQ(colours[1].r, 63);
  EXPECT_EQ(colours[1].g, 0);
  // Halfway from 0 to 255 is 127.5. Rounded up to 128 it becomes 128 / 4 = 32; cut to 127 it would
  // give 31.
  EXPECT_EQ(colours[3].r, 32);
  EXPECT_EQ(colours[4].b, 63);
  EXPECT_EQ(colours[48].r, 63);
  destroy_bitmap(tiny);

  BITMAP* filled = load_bitmap((dir_ / "out/filled.bmp").c_str(), colours);
  ASSERT_NE(filled, nullptr);
  EXPECT_EQ(getpixel(filled, 1, 1), 48);
  destroy_bitmap(filled);

  // The swatch that dat takes the palette from holds every entry once.
  BITMAP* swatch = load_bitmap((dir_ / "out/palette.bmp").c_str(), colours);
  ASSERT_NE(swatch, nullptr);
  EXPECT_EQ(swatch->w * swatch->h, 256);
  // With 16 entries to a row, x 0 and y 3 is entry 3 * 16 + 0 = 48.
  EXPECT_EQ(getpixel(swatch, 0, 3), 48);
  destroy_bitmap(swatch);
}

struct BadInput {
  const char* what;
  const char* palette;  // nullptr: the good palette
  const char* art;      // nullptr: no picture source
  const char* where;    // "pal:N" / "art:N": file and line named in the message
  const char* message;  // part of the message
};

const BadInput bad_inputs[] = {
    {"ragged patch rows", nullptr, "legend\n. = 0\nr = red\nend\npatch p\nrr\nrrr\nend\n", "art:7", "ragged grid"},
    {"unknown grid character", nullptr, "legend\n. = 0\nend\npicture p 2x1\ngrid\n.x\nend\nend\n", "art:6",
     "unknown character 'x'"},
    {"row wider than the picture", nullptr, "legend\n. = 0\nend\npicture p 2x2\ngrid\n..\n...\nend\nend\n",
     "art:7", "row is 3 wide, picture p (2x2) is 2 wide"},
    {"too few rows for the picture", nullptr, "legend\n. = 0\nend\npicture p 2x3\ngrid\n..\n..\nend\nend\n",
     "art:5", "grid has 2 rows, picture p (2x3) is 3 high"},
    {"part grid outside the picture", nullptr, "legend\n. = 0\nend\npicture p 2x2\ngrid 1 1\n..\nend\nend\n",
     "art:5", "does not fit"},
    {"unknown colour name", nullptr, "legend\n. = nope\nend\n", "art:2", "unknown colour 'nope'"},
    {"offset past the end of a ramp", nullptr, "picture p 1x1\nfill grey+3\nend\n", "art:2",
     "past the end of 'grey'"},
    {"unknown command", nullptr, "picture p 1x1\nsmudge 1\nend\n", "art:2", "unknown command 'smudge'"},
    {"too few arguments", nullptr, "picture p 4x4\ndisc red 1 1\nend\n", "art:2", "usage: disc C CX CY R"},
    {"number too large", nullptr, "picture p 4x4\ndisc red 1 1 2000000000\nend\n", "art:2", "outside"},
    {"picture never closed", nullptr, "picture p 1x1\nfill red\n", "art:1", "not closed with 'end'"},
    {"bad picture size", nullptr, "picture p 0x4\nend\n", "art:1", "bad size '0x4'"},
    {"picture named twice", nullptr, "picture p 1x1\nend\npicture p 1x1\nend\n", "art:3", "defined twice"},
    {"bad hex colour", "0 = 00000g\n", nullptr, "pal:1", "expected a colour RRGGBB"},
    {"palette index out of range", "300 = ffffff\n", nullptr, "pal:1", "outside 0..255"},
    {"palette entry set twice", "5 = ffffff\n3..6 = 000000 .. 101010\n", nullptr, "pal:2",
     "palette entry 5 already set on line 1"},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in BadInput's namespace;
// failures then show the description instead of raw bytes.
void PrintTo(const BadInput& bad, std::ostream* out) { *out << bad.what; }

class GfxToolBadInput : public GfxTool, public ::testing::WithParamInterface<BadInput> {};

TEST_P(GfxToolBadInput, FailsWithOneLineNamingFileAndLine) {
  const BadInput& bad = GetParam();
  // The source not under test is either good or absent, so the error can come only from the one
  // the case spoils.
  const std::string palette = write("p.pal", bad.palette ? bad.palette : good_palette);
  const std::string art = bad.art ? write("a.art", bad.art) : "";
  const ToolResult result = run(palette, art);
  EXPECT_EQ(result.exit_code, 2);
  const std::string where = std::string(bad.where);
  const std::string file = where.substr(0, 3) == "pal" ? palette : art;
  // Both "pal:" and "art:" are four characters long, so substr(4) leaves the line number: "art:7"
  // gives "7".
  const std::string prefix = "nightrun-gfx: " + file + ":" + where.substr(4) + ": ";
  EXPECT_EQ(result.errors.rfind(prefix, 0), 0u) << result.errors;
  EXPECT_NE(result.errors.find(bad.message), std::string::npos) << result.errors;
  // The first newline must be the last character. Empty text would pass here too, as npos equals 0
  // - 1, so the prefix check above is what demands a message.
  EXPECT_EQ(result.errors.find('\n'), result.errors.size() - 1) << "more than one line: " << result.errors;
}

INSTANTIATE_TEST_SUITE_P(Table, GfxToolBadInput, ::testing::ValuesIn(bad_inputs),
                         [](const ::testing::TestParamInfo<BadInput>& info) {
                           // GoogleTest accepts only letters, digits and underscores here and
                           // needs unique names, so descriptions must still differ once other
                           // characters are replaced.
                           std::string name = info.param.what;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

TEST_F(GfxTool, MissingSourceFileIsReported) {
  const ToolResult result = run((dir_ / "absent.pal").string(), "");
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.errors, "nightrun-gfx: " + (dir_ / "absent.pal").string() + ": cannot open file\n");
}

TEST_F(GfxTool, UnwritableOutputIsAFailureNotSuccess) {
  const std::string palette = write("p.pal", good_palette);
  // Removing the directory makes writing fail even for root, whom permission bits would not stop.
  // The sources are good, hence exit code 1 and not the 2 of bad input.
  fs::remove_all(dir_ / "out");
  const ToolResult result = run(palette, "");
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.errors.find("cannot write file"), std::string::npos) << result.errors;
}

}  // namespace
}  // namespace nightrun::testing
