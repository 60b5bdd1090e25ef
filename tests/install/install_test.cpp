// The install as a player and a level author get it: `cmake --install` into
// a temporary DESTDIR (or, with NIGHTRUN_INSTALL_ROOT, a tree that is already
// there, such as the .deb's contents), its layout, and the installed tools
// and game started from a directory that has nothing to do with either.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "harness.h"

namespace nightrun::e2e {
namespace {

// Where the tree is: the build's install (to its configured prefix) in a
// DESTDIR made for this process, or NIGHTRUN_INSTALL_ROOT holding one for /usr.
class Installed {
 public:
  Installed() {
    if (const char* given = std::getenv("NIGHTRUN_INSTALL_ROOT"); given != nullptr && *given != '\0') {
      root_ = given;
      prefix_ = "/usr";
      return;
    }
    own_ = std::make_unique<TempDir>();
    root_ = own_->path();
    prefix_ = NIGHTRUN_INSTALL_PREFIX;
    const CommandResult r = run_command({CMAKE_COMMAND_PATH, "--install", NIGHTRUN_BUILD_DIR},
                                        {{"DESTDIR", root_.string()}}, {}, milliseconds(60000));
    EXPECT_TRUE(r.exit.ok()) << "cmake --install: " << r.exit.describe() << "\n" << r.out << r.err;
  }
  // `path` under the prefix, as installed in the tree.
  [[nodiscard]] fs::path usr(const std::string& path) const { return root_ / prefix_.relative_path() / path; }
  // `path` under the prefix, as the installed files name it.
  [[nodiscard]] fs::path final(const std::string& path) const { return prefix_ / path; }

 private:
  std::unique_ptr<TempDir> own_;
  fs::path root_;
  fs::path prefix_;
};

const fs::path games = NIGHTRUN_INSTALL_GAMESDIR;
const fs::path data = NIGHTRUN_INSTALL_DATADIR;
constexpr int icon_sizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// A PNG's width and height, from its header.
std::pair<uint32_t, uint32_t> png_size(const fs::path& path) {
  const std::vector<uint8_t> bytes = read_file(path);
  if (bytes.size() < 24 || bytes[1] != 'P' || bytes[2] != 'N' || bytes[3] != 'G') return {0, 0};
  auto be32 = [&](size_t at) {
    return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
  };
  return {be32(16), be32(20)};
}

TEST(Install, PutsEveryFileWhereDebianKeepsAGamesFiles) {
  Installed tree;
  for (const char* program : {"nightrun", "nightrun-level", "nightrun-replay"}) {
    const fs::path path = tree.usr((games / program).string());
    EXPECT_TRUE(fs::is_regular_file(path)) << path;
    EXPECT_NE(fs::status(path).permissions() & fs::perms::others_exec, fs::perms::none) << path;
  }
  EXPECT_TRUE(fs::is_regular_file(tree.usr(std::string(NIGHTRUN_INSTALL_PRIVATEDIR) + "/nightrun")));
  for (const char* file : {"plyrgfx.dat", "blokgfx.dat", "sprgfx.dat", "sfx.dat", "stlum.xm", "night.lvl"})
    EXPECT_TRUE(fs::is_regular_file(tree.usr((data / file).string()))) << file;
  for (const char* page : {"nightrun.6.gz", "nightrun-level.6.gz", "nightrun-replay.6.gz"})
    EXPECT_TRUE(fs::is_regular_file(tree.usr(std::string("share/man/man6/") + page))) << page;
  for (const char* doc : {"copyright", "changelog.gz"})
    EXPECT_TRUE(fs::is_regular_file(tree.usr(std::string("share/doc/nightrun/") + doc))) << doc;
  for (int size : icon_sizes) {
    const std::string dir = std::to_string(size) + "x" + std::to_string(size);
    const fs::path icon = tree.usr("share/icons/hicolor/" + dir + "/apps/nightrun.png");
    EXPECT_EQ(png_size(icon), std::make_pair(uint32_t(size), uint32_t(size))) << icon;
  }

  const fs::path desktop = tree.usr("share/applications/org.example.Nightrun.desktop");
  const CommandResult entry = run_command({"desktop-file-validate", desktop.string()});
  EXPECT_TRUE(entry.exit.ok() && entry.out.empty()) << entry.out << entry.err;
  std::ifstream in(desktop);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const char* line : {"\nIcon=nightrun\n", "\nStartupWMClass=Nightrun\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  const size_t exec = text.find("\nExec=/");
  ASSERT_NE(exec, std::string::npos) << text;
  EXPECT_EQ(text.substr(exec, text.find('\n', exec + 1) - exec), "\nExec=" + tree.final((games / "nightrun").string()).string())
      << "the desktop entry starts the launcher by its full path";
  const CommandResult metainfo =
      run_command({"appstreamcli", "validate", "--no-net", tree.usr("share/metainfo/org.example.Nightrun.metainfo.xml")});
  EXPECT_TRUE(metainfo.exit.ok()) << metainfo.out << metainfo.err;
  // It shows the README's screenshots, every one.
  std::ifstream info(tree.usr("share/metainfo/org.example.Nightrun.metainfo.xml"));
  const std::string info_text((std::istreambuf_iterator<char>(info)), std::istreambuf_iterator<char>());
  int screenshots = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(NIGHTRUN_SOURCE_DIR) / "docs")) {
    if (entry.path().extension() != ".png") continue;
    ++screenshots;
    EXPECT_NE(info_text.find("/screenshots/" + entry.path().filename().string() + "</image>"), std::string::npos)
        << entry.path() << " is not a screenshot of the metainfo";
  }
  EXPECT_GT(screenshots, 0);
}

TEST(Install, ToolsFindTheInstalledDataFromAnyDirectory) {
  Installed tree;
  TempDir elsewhere;
  const std::string level = tree.usr((data / "night.lvl").string());
  const CommandResult check = run_command({tree.usr((games / "nightrun-level").string()), "check", level}, {},
                                          elsewhere.path());
  EXPECT_TRUE(check.exit.ok()) << check.exit.describe() << "\n" << check.out << check.err;

  write_file(elsewhere.path() / "walk.txt", std::string("3 right\n"));
  const CommandResult replay = run_command(
      {tree.usr((games / "nightrun-replay").string()), level, "walk.txt", "--shot", "2:frame.png"}, {},
      elsewhere.path());
  EXPECT_TRUE(replay.exit.ok()) << replay.exit.describe() << "\n" << replay.err;
  EXPECT_EQ(png_size(elsewhere.path() / "frame.png"), std::make_pair(uint32_t(640), uint32_t(480)));
}

// From a directory without the data, on a terminal and the test's own X
// server: the question, the window with the game's class, Esc, exit 0.
TEST(Install, LauncherPlaysFromAnotherDirectoryInAWindowOfItsOwnClass) {
  Installed tree;
  TempDir elsewhere, home;
  XServer x;
  Game::Options options;
  options.dir = elsewhere.path();
  options.env = game_env(home.path(), &x, nullptr);
  Game game(options, {tree.usr((games / "nightrun").string())});
  ASSERT_TRUE(game.wait_output("do you want to use a joystick?\r\n")) << game.output() << game.errors();
  game.type("n");
  Window window(x, "Nightrun");
  ASSERT_TRUE(window.found()) << window.problem() << "; stderr: " << game.errors();

  const CommandResult props = run_command(
      {"xprop", "-id", std::to_string(window.id()), "WM_CLASS", "WM_NAME", "WM_HINTS"}, {{"DISPLAY", x.display()}});
  EXPECT_NE(props.out.find("WM_CLASS(STRING) = \"nightrun\", \"Nightrun\""), std::string::npos) << props.out;
  EXPECT_NE(props.out.find("WM_NAME(STRING) = \"Nightrun\""), std::string::npos) << props.out;
  EXPECT_NE(props.out.find("bitmap id # to use for icon"), std::string::npos) << props.out;

  window.focus();
  window.key_down("Escape");
  const auto exit = game.wait();
  window.key_up("Escape");
  ASSERT_TRUE(exit.has_value()) << "the game did not end on Esc; stderr: " << game.errors();
  EXPECT_TRUE(exit->ok()) << exit->describe() << "; stderr: " << game.errors();
  EXPECT_TRUE(same_settings(game.terminal(), game.terminal_before())) << "terminal settings not restored";
}

}  // namespace
}  // namespace nightrun::e2e
