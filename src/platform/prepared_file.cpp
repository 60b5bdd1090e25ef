/*
 * Gathers bytes in a fixed buffer and writes them to a temporary file, which a final rename puts
 * in the target's place. prepare() does the allocating work and copies the names into arrays, so
 * write() and commit() need only the descriptor and the object's own memory. A failed write is
 * remembered, and commit() reports it.
 */
#include "platform/prepared_file.h"

#include "platform/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace nightrun::platform {

PreparedFile::~PreparedFile() { discard(); }

bool PreparedFile::prepare(const std::string& path, std::string& error) {
  discard();
  SafeFile file;
  if (!file.open(path, error)) return false;
  std::string temp, real;
  fd_ = file.release(temp, real);
  if (fd_ < 0 || path.size() >= sizeof path_ || temp.size() >= sizeof temp_ || real.size() >= sizeof real_) {
    // temp_ does not name this file yet, so discard() could not remove it.
    if (fd_ >= 0) close(fd_), unlink(temp.c_str());
    fd_ = -1;
    error = path + ": cannot write: the file name is too long";
    return false;
  }
  std::snprintf(path_, sizeof path_, "%s", path.c_str());
  std::snprintf(temp_, sizeof temp_, "%s", temp.c_str());
  std::snprintf(real_, sizeof real_, "%s", real.c_str());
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
  // Emptied after a failure too, so that write() finds room and its loop ends.
  used_ = 0;
}

void PreparedFile::write(const char* bytes, size_t size) {
  if (fd_ < 0) return;
  while (size > 0) {
    if (used_ == sizeof buffer_) flush();
    // With 16000 bytes buffered and 1000 given, 384 fit; the next pass flushes and takes the other
    // 616.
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
  if (!failed_ && fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) failed_ = true, error_ = errno;
  if (close(fd_) != 0 && !failed_) failed_ = true, error_ = errno;
  // A later discard() must not close this number again: it may belong to another file by then.
  fd_ = -1;
  // Something other than a regular file may have been put there meanwhile.
  struct stat there {};
  if (!failed_ && lstat(real_, &there) == 0 && !S_ISREG(there.st_mode)) failed_ = true, error_ = EEXIST;
  if (!failed_ && rename(temp_, real_) != 0) failed_ = true, error_ = errno;
  if (failed_) {
    unlink(temp_);
    // Unlike strerror(), this neither translates nor allocates; it gives null for an unknown
    // number.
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
