#include "level/render.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "level/level.h"
#include "shell/frame.h"
#include "shell/world.h"

namespace nightrun::levelfile {

bool render(const std::string& level_path, const std::string& name, const std::string& png_path,
            const std::string& data_dir, std::string& error) {
  namespace fs = std::filesystem;
  std::error_code code;
  const fs::path level = fs::absolute(level_path, code);
  const fs::path png = fs::absolute(png_path, code);
  // The game's loader opens the datafiles by bare name.
  if (code || chdir(data_dir.c_str()) != 0) {
    error = data_dir + ": cannot use it as the data directory";
    return false;
  }
  if (!shell::start_headless(error)) return false;
  shell::start_run(false);
  level::load_level(level.c_str());
  // A deadly contact cuts the frame short; the picture keeps what was drawn.
  step(0);
  if (world.caught == -1) {
    std::fprintf(stderr, "nightrun-level: %s: the first frame ends in a deadly contact; the picture stops there\n",
                 name.c_str());
  }
  return shell::save_png_with_palette(png.c_str(), shell::buffer, error);
}

}  // namespace nightrun::levelfile
