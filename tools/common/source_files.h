// Reading a text source and writing a built file, for the data tools.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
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

// The whole of a tool that turns one text source into one built file,
// "TOOL SOURCE OUT": `build(source, text)` gives the file's bytes, or says on
// stderr what is wrong with the source and gives nothing.
template <class Build>
int build_one_file(int argc, char** argv, const char* usage, Build build) {
  if (argc != 3) {
    std::cerr << "usage: " << usage << "\n";
    return exit_bad_source;
  }
  const std::string source = argv[1];
  const std::string target = argv[2];
  std::string text;
  if (!read_source(source, text)) {
    std::cerr << source << ": cannot open for reading\n";
    return exit_io;
  }
  const std::optional<std::vector<std::uint8_t>> bytes = build(source, text);
  if (!bytes) return exit_bad_source;
  if (!write_output(target, *bytes)) {
    std::cerr << target << ": cannot write\n";
    return exit_io;
  }
  return 0;
}

}  // namespace nightrun::tools
