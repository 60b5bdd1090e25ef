// Files written for tests, level files spelled out value by value, and
// running the project's tools as programs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <sys/wait.h>
#include <string>
#include <vector>

namespace nightrun::testing {

// Little-endian 32-bit values, as the level file holds them.
inline std::vector<uint8_t> values(std::initializer_list<int64_t> list) {
  std::vector<uint8_t> bytes;
  for (int64_t v : list)
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
  return bytes;
}

// A path in the test's own scratch directory, unique to the running test.
inline std::string scratch(const std::string& name) {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string prefix = std::string(test->test_suite_name()) + "." + test->name() + ".";
  for (char& c : prefix)
    if (c == '/') c = '_';
  return ::testing::TempDir() + prefix + name;
}

inline std::string write_file(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

inline std::string write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  return write_file(path, std::string(bytes.begin(), bytes.end()));
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs a command line (run from NIGHTRUN_RUN_DIR by the test driver) and
// collects its exit code and both outputs.
inline ToolRun run_command(const std::string& command) {
  const std::string out = scratch("stdout"), err = scratch("stderr");
  const int raw = std::system((command + " >" + out + " 2>" + err).c_str());
  ToolRun run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = read_file(out);
  run.err = read_file(err);
  return run;
}

// Runs one of the built tools, e.g. run_tool("nightrun-level", "dump x.lvl").
inline ToolRun run_tool(const std::string& tool, const std::string& args) {
  return run_command(std::string(NIGHTRUN_TOOL_DIR) + "/" + tool + " " + args);
}

inline ToolRun run_level_tool(const std::string& args) { return run_tool("nightrun-level", args); }

}  // namespace nightrun::testing
