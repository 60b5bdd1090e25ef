// Reading a text source and writing a built file, for the data tools.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/safe_file.h"

namespace nightrun::tools {

inline constexpr int exit_io = 1;          // a file cannot be read or written
inline constexpr int exit_bad_source = 2;  // usage errors and faulty sources

// "FILE:LINE", or just "FILE" when the problem has no line.
inline std::string where(const std::string& file, int line) {
  return line > 0 ? file + ":" + std::to_string(line) : file;
}

// The largest text source a tool reads (a level, a script, a data recipe):
// far beyond any real one (the shipped ones are a few KiB), so a device, an
// endless pipe or a runaway file is refused at once instead of read whole.
inline constexpr std::size_t source_limit = 16 * 1024 * 1024;

// The whole of the regular file `path`; false with one line "PATH: cause" in
// `error` (not there, not a regular file, larger than the limit).
inline bool read_source(const std::string& path, std::string& text, std::string& error,
                        std::size_t limit = source_limit) {
  std::vector<std::uint8_t> bytes;
  if (!platform::read_regular_file(path.c_str(), bytes, error, limit)) {
    error = path + ": cannot read: " + error;
    return false;
  }
  text.assign(bytes.begin(), bytes.end());
  return true;
}

inline bool read_source(const std::string& path, std::string& text) {
  std::string error;
  return read_source(path, text, error);
}

// Writes `bytes` to `path` whole or not at all (platform/safe_file.h): on
// failure whatever was at `path` is left as it was, and `error` says why.
inline bool write_output(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error) {
  return platform::write_file_safely(path, bytes.data(), bytes.size(), error);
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
  std::string text, error;
  if (!read_source(source, text, error)) {
    std::cerr << error << "\n";
    return exit_io;
  }
  const std::optional<std::vector<std::uint8_t>> bytes = build(source, text);
  if (!bytes) return exit_bad_source;
  if (!write_output(target, *bytes, error)) {
    std::cerr << error << "\n";
    return exit_io;
  }
  return 0;
}

}  // namespace nightrun::tools
