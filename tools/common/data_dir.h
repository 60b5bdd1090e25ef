// Where a tool finds the game's data files (the four datafiles, the module
// and night.lvl) when it is run from any directory.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace nightrun::tools {

// True when `dir` holds every data file the game opens by bare name.
bool holds_game_data(const std::filesystem::path& dir);

// True when `dir` holds at least one of the datafiles or the module.
bool holds_any_game_data(const std::filesystem::path& dir);

// The first of these:
//   1. `given`, when not empty (a --data DIR option), used as it is: the
//      loaders then name whatever file it lacks;
//   2. the current directory, when it holds any datafile or the module (the
//      loaders then name whatever file it lacks);
// and then the first of these that holds all of them:
//   3. $NIGHTRUN_DATA_DIR;
//   4. ../run beside the tool's own executable (the build tree);
//   5. ../share/games/nightrun beside the tool's own executable (an install,
//      wherever its prefix and DESTDIR put it);
//   6. the data directory the build was configured to install to.
// With none, gives nothing and sets `looked` to one line listing the
// places tried, for the tool's error message.
std::optional<std::filesystem::path> find_data_dir(const std::string& given, std::string& looked);

// The absolute form of a path the user gave, taken against the current
// directory, so it still names the same file after the tool changes into
// the data directory.
std::string absolute_path(const std::string& path);

}  // namespace nightrun::tools
