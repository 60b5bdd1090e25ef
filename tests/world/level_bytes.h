// Level files written byte by byte for tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

namespace nightrun::testing {

// Little-endian 32-bit values, as the level file holds them.
inline std::vector<unsigned char> values(std::initializer_list<int64_t> list) {
  std::vector<unsigned char> bytes;
  // Each value passes through uint64_t before the shift, so a negative one comes out as two's
  // complement: -1 gives four FF bytes, and 340 (0x154) gives 54 01 00 00.
  for (int64_t v : list)
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>((static_cast<uint64_t>(v) >> (8 * i)) & 0xFF));
  return bytes;
}

inline std::string write_file(const std::string& name, const void* data, size_t size) {
  const std::string path = ::testing::TempDir() + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // An empty vector may hand over a null pointer, so size 0 skips the write; the file is still
  // created, with no bytes in it.
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  return path;
}

inline std::string write_level(const std::vector<unsigned char>& bytes, const std::string& name) {
  return write_file(name, bytes.data(), bytes.size());
}

inline std::string write_text(const std::string& name, const std::string& text) {
  return write_file(name, text.data(), text.size());
}

}  // namespace nightrun::testing
