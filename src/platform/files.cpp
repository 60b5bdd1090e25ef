#include "platform/files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nightrun::platform {

int open_regular_file(const char* path) {
  // Without O_NONBLOCK, opening a named pipe waits for a writer.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = ENODEV;
    return -1;
  }
  return fd;
}

bool read_regular_file(const char* path, std::vector<uint8_t>& bytes, std::string& error, size_t limit) {
  const int fd = open_regular_file(path);
  if (fd < 0) {
    error = errno == ENODEV ? "not a regular file" : std::strerror(errno);
    return false;
  }
  bytes.clear();
  uint8_t chunk[16384];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = std::strerror(errno);
      close(fd);
      return false;
    }
    if (got == 0) break;
    if (static_cast<size_t>(got) > limit - bytes.size()) {
      error = "too large";
      close(fd);
      return false;
    }
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  close(fd);
  return true;
}

MemoryFile::MemoryFile() {
  fd_ = memfd_create("nightrun", MFD_CLOEXEC);
  ok_ = fd_ >= 0;
  if (ok_) path_ = "/proc/self/fd/" + std::to_string(fd_);
}

MemoryFile::MemoryFile(const uint8_t* data, size_t size) : MemoryFile() { assign(data, size); }

MemoryFile::~MemoryFile() {
  if (fd_ >= 0) close(fd_);
}

bool MemoryFile::assign(const uint8_t* data, size_t size) {
  if (fd_ < 0) return false;
  ok_ = ftruncate(fd_, 0) == 0;
  for (size_t done = 0; ok_ && done < size;) {
    const ssize_t wrote = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
    if (wrote < 0 && errno == EINTR) continue;
    ok_ = wrote > 0;
    if (ok_) done += static_cast<size_t>(wrote);
  }
  return ok_;
}

}  // namespace nightrun::platform
