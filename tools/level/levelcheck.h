// What the game silently accepts in a level file but a level maker would want
// to know about.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "level/levelfile.h"

namespace nightrun::levelfile {

// The pictures one datafile offers: index i is usable when `bitmap[i]`.
struct Pictures {
  std::string file;  // its name, for the messages
  std::vector<bool> bitmap;
  std::vector<std::pair<int, int>> sizes;  // per picture: its width and height (none given: not checked)
};

// One line per finding, without the level file's name; empty when the level
// is fine. Looks at the records the game keeps (the first 512 of each table).
[[nodiscard]] std::vector<std::string> check(const Scan& scan, const Pictures& blocks, const Pictures& sprites);

}  // namespace nightrun::levelfile
