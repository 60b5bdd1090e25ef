// Opening the game's files without ever blocking on them, and files held in
// memory.
//
// Every file the game reads is a regular file. A named pipe with no writer,
// a device or a socket put in a file's place would block an open or a read
// for ever, so a file is opened without waiting and refused unless it is a
// regular file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nightrun::platform {

// A regular file opened read-only; -1 with errno set otherwise (ENODEV when
// the path names something that is not a regular file).
[[nodiscard]] int open_regular_file(const char* path);

// The whole of a regular file, refused above `limit` bytes (by its size
// before anything is read, and by what is read should it grow); false with the
// reason in a few words in `error` ("not a regular file", "larger than 16
// MiB", or the system's).
bool read_regular_file(const char* path, std::vector<uint8_t>& bytes, std::string& error,
                       size_t limit = SIZE_MAX);

// The directory for temporary files: $TMPDIR when set, else /tmp. Empty when
// it is not a directory that can be used, with one line in `error` naming it
// and the cause ("TMPDIR=/x: the temporary directory: No such file or directory").
[[nodiscard]] std::string temp_directory(std::string& error);

// Opens each of descriptors 0, 1 and 2 that is closed on /dev/null, so that
// no file the program opens later lands there and is taken for standard
// input, output or error. Called first thing in main.
void open_standard_descriptors();

// Bytes held as a file in memory, for code that takes a path; the path stays
// valid until the object goes. Its contents can be replaced.
class MemoryFile {
 public:
  MemoryFile();
  MemoryFile(const uint8_t* data, size_t size);
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // False when the memory file could not be made or written.
  [[nodiscard]] bool ok() const { return ok_; }
  bool assign(const uint8_t* data, size_t size);
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  bool ok_ = false;
  std::string path_;
};

}  // namespace nightrun::platform
