// What the fuzz targets share: the input handed over as a file (the game's
// loaders open paths), and the one-time set-up of a headless Allegro.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace nightrun::fuzz {

// The bytes as a file in memory; the path stays valid until the object goes.
class MemoryFile {
 public:
  MemoryFile(const uint8_t* data, size_t size);
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

// Allegro without display or sound, in 8-bit colour, once per process.
void start_allegro_once();

}  // namespace nightrun::fuzz
