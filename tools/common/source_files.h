// Reading a text source and writing a built file, for the data tools.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace nightrun::tools {

inline constexpr int exit_io = 1;          // a file cannot be read or written
inline constexpr int exit_bad_source = 2;  // usage errors and faulty sources

// "FILE:LINE", or just "FILE" when the problem has no line.
inline std::string where(const std::string& file, int line) {
  return line > 0 ? file + ":" + std::to_string(line) : file;
}

inline bool read_source(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream content;
  content << in.rdbuf();
  text = content.str();
  return true;
}

// Writes `bytes` to `path`; on failure removes what was written, so no
// half-built file is left behind.
inline bool write_output(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (out.flush()) return true;
  out.close();
  std::remove(path.c_str());
  return false;
}

}  // namespace nightrun::tools
