// Reading the replay tool's trace: its last state line, how the run ended,
// and the objects' images in a state line.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_files.h"

namespace nightrun::testing {

struct ReplayTrace {
  std::string last_state;  // the last frame's line
  std::string ending;      // "end N", "esc N" or "game-over N"
};

// Runs the replay tool on `level` and `script`; expects it to succeed.
inline ReplayTrace run_replay(const std::string& level, const std::string& script) {
  const ToolRun run = run_tool("nightrun-replay", level + " " + script);
  EXPECT_EQ(run.status, 0) << run.err;
  std::istringstream lines(run.out);
  ReplayTrace trace;
  for (std::string line; std::getline(lines, line);) {
    if (std::count(line.begin(), line.end(), ' ') > 1)
      trace.last_state = line;
    else
      trace.ending = line;
  }
  return trace;
}

// The last column of a state line: the objects' images, comma-separated.
inline std::vector<int> object_images(const std::string& state) {
  std::istringstream in(state.substr(state.rfind(' ') + 1));
  std::vector<int> images;
  for (std::string item; std::getline(in, item, ',');) images.push_back(std::stoi(item));
  return images;
}

}  // namespace nightrun::testing
