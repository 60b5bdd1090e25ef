// Writing a file so that it is either whole or not changed at all.
//
// What is written goes to a temporary file beside the target (same
// directory, so the same file system), which is flushed to the disk and
// then renamed over the target in one step. Until then the target stays as
// it was; on any failure the temporary file is removed and the target is
// still as it was. Only a regular file is ever replaced: a directory, a
// device, a named pipe or a socket at the target is refused before anything
// is written. A symbolic link is followed: the regular file it names is the
// one replaced, beside itself, and the link stays.
//
// A SIGINT, SIGTERM, SIGHUP or SIGPIPE while a file is being written
// removes the temporary file before the process ends (or before the handler
// that was there runs).
//
// Errors are one line: "PATH: cannot write: CAUSE" (or "PATH: not a regular
// file; left as it is"), for the caller to print after its program's name.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

namespace nightrun::platform {

class SafeFile {
 public:
  SafeFile() = default;
  ~SafeFile();  // rolls back unless committed
  SafeFile(const SafeFile&) = delete;
  SafeFile& operator=(const SafeFile&) = delete;

  // Makes the temporary file for `path`. False with one line in `error`.
  bool open(const std::string& path, std::string& error);

  // The temporary file, for code that writes by descriptor or by name (the
  // name stays valid until commit or rollback).
  [[nodiscard]] int fd() const { return fd_; }
  [[nodiscard]] const std::string& temp_path() const { return temp_; }
  [[nodiscard]] const std::string& target() const { return target_; }

  // A stdio stream on the temporary file, made on first use; nullptr when
  // it cannot be had. Its errors are found by commit.
  std::FILE* stream();

  // Writes all of `data`; false (and commit fails) when it cannot.
  bool write(const void* data, std::size_t size);

  // Flushes, syncs and renames the file into place. False with one line in
  // `error`, the target left as it was and the temporary file removed.
  bool commit(std::string& error);

  // Removes the temporary file; the target stays as it was.
  void rollback();

  // Hands the temporary file over to a writer that commits it itself with
  // plain system calls, where nothing may be allocated (a signal handler):
  // gives its descriptor and sets `temp` and `real` to the temporary file's
  // name and the regular file it is to replace. The SafeFile forgets it,
  // and an ending signal no longer removes it. -1 when nothing is open or a
  // stream was made.
  int release(std::string& temp, std::string& real);

 private:
  bool fail(std::string& error, const std::string& cause);

  std::string target_;  // as the caller named it, for messages
  std::string real_;    // the regular file replaced: the target, or what its link names
  std::string temp_;
  int fd_ = -1;
  std::FILE* stream_ = nullptr;
  int write_errno_ = 0;  // the first failed write's cause
  int slot_ = -1;        // where the signal handler finds the temporary file
};

// The whole of `size` bytes at `data` as the file `path`, as SafeFile writes.
bool write_file_safely(const std::string& path, const void* data, std::size_t size, std::string& error);

// The file `path` as `fill` writes it to a stdio stream; `fill` returning
// false (with errno saying why, when it can) leaves the old file as it was.
bool write_file_safely(const std::string& path, const std::function<bool(std::FILE*)>& fill, std::string& error);

// Flushes and checks standard output: false with one line in `error` when
// anything written to it was lost (a full disk, a closed pipe, /dev/full).
bool finish_stdout(std::string& error);

}  // namespace nightrun::platform
