// Playing a level at once: the real game, on a level file in either form,
// in a directory of its own that is removed when the game ends.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace nightrun::levelfile {

// The game's executable: $NIGHTRUN_GAME when set, else beside the tool's
// own executable in the build tree (../run/nightrun) or in an install
// (../lib/games/nightrun/nightrun), else under the prefix the build was
// configured to install to. With none, gives nothing and sets `looked` to
// one line naming the places tried.
std::optional<std::filesystem::path> find_game(std::string& looked);

struct PlayOptions {
  std::string level;     // the level file, text or binary
  std::string data_dir;  // --data DIR, or empty
  bool verbose = false;  // -v: say which form was read, which game and data
  std::vector<std::string> game_args;  // handed to the game (--playback, --record)
};

// Runs the game on `options.level` with the game's data, in a temporary
// directory that holds links to the data files and the level as night.lvl.
// The game keeps the terminal. Returns the game's exit code; when the game
// dies of a signal (one sent to the tool is passed on to it), the tool
// cleans up and dies of the same signal. 2 when the game cannot be started.
int play(const PlayOptions& options);

}  // namespace nightrun::levelfile
