#include "platform/prepared_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace nightrun::platform {

PreparedFile::~PreparedFile() { discard(); }

bool PreparedFile::prepare(const std::string& path, std::string& error) {
  discard();
  if (path.empty() || path.size() >= sizeof path_) {
    error = "the file name is empty or too long";
    return false;
  }
  struct stat there {};
  if (lstat(path.c_str(), &there) == 0 && !S_ISREG(there.st_mode)) {
    error = path + ": not a regular file; it is left as it is";
    return false;
  }
  std::snprintf(path_, sizeof path_, "%s", path.c_str());
  std::snprintf(temp_, sizeof temp_, "%s.XXXXXX", path.c_str());
  fd_ = mkstemp(temp_);
  if (fd_ < 0) {
    error = path + ": cannot write beside it: " + std::strerror(errno);
    return false;
  }
  // The file gets the permissions a new file would have.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd_, 0666 & ~mask);
  failed_ = false;
  error_ = 0;
  used_ = 0;
  return true;
}

void PreparedFile::flush() {
  for (size_t done = 0; done < used_ && !failed_;) {
    const ssize_t wrote = ::write(fd_, buffer_ + done, used_ - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      failed_ = true;
      error_ = wrote < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<size_t>(wrote);
  }
  used_ = 0;
}

void PreparedFile::write(const char* bytes, size_t size) {
  if (fd_ < 0) return;
  while (size > 0) {
    if (used_ == sizeof buffer_) flush();
    const size_t take = size < sizeof buffer_ - used_ ? size : sizeof buffer_ - used_;
    std::memcpy(buffer_ + used_, bytes, take);
    used_ += take;
    bytes += take;
    size -= take;
  }
}

bool PreparedFile::commit(const char*& why) {
  why = "it was never prepared";
  if (fd_ < 0) return false;
  flush();
  if (!failed_ && fsync(fd_) != 0) failed_ = true, error_ = errno;
  if (close(fd_) != 0 && !failed_) failed_ = true, error_ = errno;
  fd_ = -1;
  if (!failed_ && rename(temp_, path_) != 0) failed_ = true, error_ = errno;
  if (failed_) {
    unlink(temp_);
    why = strerrordesc_np(error_);
    if (why == nullptr) why = "cannot write it";
    return false;
  }
  why = "";
  return true;
}

void PreparedFile::discard() {
  if (fd_ < 0) return;
  close(fd_);
  unlink(temp_);
  fd_ = -1;
}

}  // namespace nightrun::platform
