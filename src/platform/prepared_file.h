// A file that is written at a moment when nothing may be allocated or
// locked (a signal handler, a thread that found the display gone): its
// temporary file is made beside it by SafeFile while all is well, with the
// same checks (only a regular file is ever replaced), and committing it is
// plain system calls: write, sync, rename. Until the rename, whatever was
// at the path stays as it was.
#pragma once

#include <cstddef>
#include <string>

namespace nightrun::platform {

class PreparedFile {
 public:
  PreparedFile() = default;
  ~PreparedFile();
  PreparedFile(const PreparedFile&) = delete;
  PreparedFile& operator=(const PreparedFile&) = delete;

  // Makes the temporary file beside `path`. False with one line in `error`
  // ("PATH: ...") when it cannot be had, or when something other than a
  // regular file is at `path` (that is never replaced).
  bool prepare(const std::string& path, std::string& error);

  [[nodiscard]] bool prepared() const { return fd_ >= 0; }

  // Appends bytes (buffered; async-signal-safe).
  void write(const char* bytes, size_t size);

  // Writes what is buffered, syncs and renames the file into place. False
  // when any of it failed: the temporary file is removed and the old file
  // at the path stays. A reason for the failure, without allocation.
  bool commit(const char*& why);

  // Removes the temporary file.
  void discard();

  [[nodiscard]] const char* path() const { return path_; }

 private:
  void flush();

  int fd_ = -1;
  bool failed_ = false;
  int error_ = 0;
  char path_[4096] = "";  // as named, for messages
  char real_[4096] = "";  // the regular file replaced
  char temp_[4096] = "";
  char buffer_[16384];
  size_t used_ = 0;
};

}  // namespace nightrun::platform
