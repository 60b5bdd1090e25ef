/*
 * Reads whole files into memory under a size limit and keeps in-memory files that can be reached
 * by a path. Reading goes through open_regular_file, which turns away pipes, devices and
 * directories before a byte is read. Failures of reading and of the temporary directory check come
 * back as text. Descriptors 0 to 2 are filled when closed, so that a later open cannot land on
 * them.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace nightrun::platform {

namespace {

// Whole MiB only when nothing is lost: 2097152 gives "2 MiB", 1572864 stays in bytes.
std::string too_large(size_t limit) {
  return limit % (1024 * 1024) == 0 ? "larger than " + std::to_string(limit / (1024 * 1024)) + " MiB"
                                    : "larger than " + std::to_string(limit) + " bytes";
}

}  // namespace

int open_regular_file(const char* path) {
  // Without O_NONBLOCK, opening a named pipe waits for a writer.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    // Set after close, which may change errno itself; read_regular_file words its error by this
    // value.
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
  // A file above the limit is refused at once, without reading any of it.
  struct stat st{};
  if (fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) > limit) {
    error = too_large(limit);
    close(fd);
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
    // Checked again because a file can grow after fstat or report size 0, as many under /proc do.
    // The vector never exceeds the limit, so the subtraction cannot wrap: with limit 100 and 90
    // held, 11 more are refused.
    if (static_cast<size_t>(got) > limit - bytes.size()) {
      error = too_large(limit);
      close(fd);
      return false;
    }
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  close(fd);
  return true;
}

void open_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor: this one, as those below it are open.
    const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) close(opened);
  }
}

std::string temp_directory(std::string& error) {
  const char* set = std::getenv("TMPDIR");
  const std::string dir = set != nullptr && *set != '\0' ? set : "/tmp";
  const std::string shown = set != nullptr && *set != '\0' ? "TMPDIR=" + dir : dir;
  struct stat st{};
  if (stat(dir.c_str(), &st) != 0) {
    error = shown + ": the temporary directory: " + std::strerror(errno);
    return {};
  }
  if (!S_ISDIR(st.st_mode)) {
    error = shown + ": the temporary directory: " + std::strerror(ENOTDIR);
    return {};
  }
  return dir;
}

MemoryFile::MemoryFile() {
  fd_ = memfd_create("nightrun", MFD_CLOEXEC);
  ok_ = fd_ >= 0;
  // Names the file through this process's own descriptor, so the path holds only until the
  // destructor closes it.
  if (ok_) path_ = "/proc/self/fd/" + std::to_string(fd_);
}

MemoryFile::MemoryFile(const uint8_t* data, size_t size) : MemoryFile() { assign(data, size); }

MemoryFile::~MemoryFile() {
  if (fd_ >= 0) close(fd_);
}

bool MemoryFile::assign(const uint8_t* data, size_t size) {
  if (fd_ < 0) return false;
  // Emptied first, so shorter data leaves no tail of the old.
  ok_ = ftruncate(fd_, 0) == 0;
  for (size_t done = 0; ok_ && done < size;) {
    const ssize_t wrote = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
    if (wrote < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as failure, or the loop would never end.
    ok_ = wrote > 0;
    if (ok_) done += static_cast<size_t>(wrote);
  }
  return ok_;
}

}  // namespace nightrun::platform
