/*
 * Picks the game's data directory by checking which of six known file names exist in each
 * candidate; the files are not opened here. A given directory is returned untested, the current
 * one needs a partial match, and the remaining places, gathered in order of preference, need all
 * six.
 */
#include "common/data_dir.h"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "shell/gamedata.h"

#ifndef NIGHTRUN_INSTALLED_DATA_DIR
#define NIGHTRUN_INSTALLED_DATA_DIR ""
#endif

namespace nightrun::tools {

namespace fs = std::filesystem;

namespace {

// The level file must stay last: holds_any_game_data passes a count one short, 5 of 6, to leave it
// out.
constexpr std::array data_names = {shell::plyrgfx_file, shell::blokgfx_file, shell::sprgfx_file,
                                   shell::sfx_file,     shell::music_file,   shell::level_file};

// The first `count` names of data_names found in `dir`.
size_t data_files_in(const fs::path& dir, size_t count = data_names.size()) {
  // With an error code, a check that fails counts as a missing file instead of throwing.
  std::error_code code;
  size_t found = 0;
  for (size_t i = 0; i < count; ++i) found += fs::exists(dir / data_names[i], code) ? 1 : 0;
  return found;
}

std::optional<fs::path> own_directory() {
  std::error_code code;
  const fs::path exe = fs::read_symlink("/proc/self/exe", code);
  // Where the link cannot be read, such as without /proc, the two places beside the executable are
  // left out.
  if (code) return std::nullopt;
  return exe.parent_path();
}

}  // namespace

bool holds_game_data(const fs::path& dir) { return data_files_in(dir) == data_names.size(); }
// A night.lvl alone is an author's level, not the game's data.
bool holds_any_game_data(const fs::path& dir) { return data_files_in(dir, data_names.size() - 1) > 0; }

std::optional<fs::path> find_data_dir(const std::string& given, std::string& looked) {
  if (!given.empty()) return fs::path(given);
  if (holds_any_game_data(".")) return fs::path(".");
  std::vector<fs::path> places;
  if (const char* env = std::getenv("NIGHTRUN_DATA_DIR"); env != nullptr && *env != '\0') places.emplace_back(env);
  if (const auto own = own_directory()) {
    places.push_back(*own / ".." / "run");
    places.push_back(*own / ".." / "share" / "games" / "nightrun");
  }
  if (*NIGHTRUN_INSTALLED_DATA_DIR != '\0') places.emplace_back(NIGHTRUN_INSTALLED_DATA_DIR);

  looked = "no game data found (looked in the current directory";
  for (const fs::path& place : places) {
    // The ".." steps are folded by text alone: /b/bin/../run becomes /b/run.
    if (holds_game_data(place)) return place.lexically_normal();
    looked += ", " + place.lexically_normal().string();
  }
  looked += "; give --data DIR or set NIGHTRUN_DATA_DIR)";
  return std::nullopt;
}

std::string absolute_path(const std::string& path) {
  std::error_code code;
  const fs::path absolute = fs::absolute(path, code);
  return code ? path : absolute.string();
}

}  // namespace nightrun::tools
