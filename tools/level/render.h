// Pictures of a level as the game draws it.
#pragma once

#include <string>

namespace nightrun::levelfile {

// Runs the game's passes for the first frame of the binary level file
// `level_path` (`name` in messages), with the datafiles of `data_dir`, and
// writes the back buffer to `png_path`. False with one line in `error` when
// the data or the picture cannot be had.
bool render(const std::string& level_path, const std::string& name, const std::string& png_path,
            const std::string& data_dir, std::string& error);

}  // namespace nightrun::levelfile
