#include "platform/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <csignal>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace nightrun::platform {

namespace {

constexpr const char* not_regular = ": not a regular file; left as it is";

// The temporary files being written, for the signal handler to remove: a
// signal that ends the process leaves neither a half-written file at the
// target (that never happens) nor one beside it. Few are open at a time.
constexpr int most_pending = 8;
constexpr size_t longest_pending = 4096;
char pending[most_pending][longest_pending];
volatile sig_atomic_t pending_used[most_pending];

constexpr std::array<int, 4> ending_signals{SIGINT, SIGTERM, SIGHUP, SIGPIPE};
struct sigaction earlier[ending_signals.size()];

void on_ending_signal(int signal_number) {
  for (int i = 0; i < most_pending; ++i)
    if (pending_used[i]) unlink(pending[i]);
  for (size_t i = 0; i < ending_signals.size(); ++i) {
    if (ending_signals[i] != signal_number) continue;
    // What was there before takes it from here: its handler, or the default.
    sigaction(signal_number, &earlier[i], nullptr);
    if (earlier[i].sa_handler != SIG_DFL && earlier[i].sa_handler != SIG_IGN && !(earlier[i].sa_flags & SA_SIGINFO)) {
      earlier[i].sa_handler(signal_number);
    } else if (earlier[i].sa_handler != SIG_IGN) {
      raise(signal_number);
    }
  }
}

void watch_signals() {
  static bool watching = false;
  if (watching) return;
  watching = true;
  for (size_t i = 0; i < ending_signals.size(); ++i) {
    struct sigaction action{};
    action.sa_handler = on_ending_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    if (sigaction(ending_signals[i], nullptr, &earlier[i]) != 0 || earlier[i].sa_handler == SIG_IGN) continue;
    sigaction(ending_signals[i], &action, nullptr);
  }
}

// A slot for `path`; -1 when all are taken or it is too long (it is then just not removed on a signal).
int hold_pending(const std::string& path) {
  if (path.size() >= longest_pending) return -1;
  watch_signals();
  for (int i = 0; i < most_pending; ++i) {
    if (pending_used[i]) continue;
    std::memcpy(pending[i], path.c_str(), path.size() + 1);
    pending_used[i] = 1;
    return i;
  }
  return -1;
}

void drop_pending(int slot) {
  if (slot >= 0) pending_used[slot] = 0;
}

mode_t new_file_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// The directory part of `path` with its slash ("" for a bare name) and the name.
void split(const std::string& path, std::string& dir, std::string& name) {
  const size_t slash = path.rfind('/');
  dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  name = slash == std::string::npos ? path : path.substr(slash + 1);
}

void sync_directory(const std::string& dir) {
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);  // the rename is done; a directory that cannot be synced is no reason to undo it
  ::close(fd);
}

}  // namespace

SafeFile::~SafeFile() { rollback(); }

bool SafeFile::open(const std::string& path, std::string& error) {
  rollback();
  write_errno_ = 0;
  target_ = path;
  if (path.empty()) {
    error = "(an empty file name): cannot write: " + std::string(std::strerror(ENOENT));
    return false;
  }
  std::string real = path;
  mode_t mode = new_file_mode();
  uid_t owner = 0;
  gid_t group = 0;
  bool replacing = false;
  struct stat st{};
  if (lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      char resolved[PATH_MAX];
      if (realpath(path.c_str(), resolved) == nullptr || lstat(resolved, &st) != 0) {
        error = path + ": a symbolic link to nothing; left as it is";
        return false;
      }
      real = resolved;
    }
    if (!S_ISREG(st.st_mode)) {
      error = path + not_regular;
      return false;
    }
    // A file its owner may not write is not replaced either, as writing it in place would not be.
    if (access(real.c_str(), W_OK) != 0) {
      error = path + ": cannot write: " + std::strerror(errno);
      return false;
    }
    mode = st.st_mode & 07777;
    owner = st.st_uid;
    group = st.st_gid;
    replacing = true;
  } else if (errno != ENOENT) {
    error = path + ": cannot write: " + std::strerror(errno);
    return false;
  }
  std::string dir, name;
  split(real, dir, name);
  std::string temp = dir + "." + name + ".XXXXXX";
  fd_ = mkostemp(temp.data(), O_CLOEXEC);
  if (fd_ < 0) {
    error = path + ": cannot write: " + std::strerror(errno);
    return false;
  }
  temp_ = temp;
  real_ = real;
  slot_ = hold_pending(temp_);
  // The new file is the old one's owner's, where we may give it (root may),
  // with its mode.
  if (replacing && fchown(fd_, owner, group) != 0) {
    // Not ours to give: the file is ours then, as a file written anew would be.
  }
  if (fchmod(fd_, mode) != 0) write_errno_ = errno;
  return true;
}

std::FILE* SafeFile::stream() {
  if (stream_ == nullptr && fd_ >= 0) {
    stream_ = fdopen(fd_, "wb");
    if (stream_ == nullptr && write_errno_ == 0) write_errno_ = errno;
  }
  return stream_;
}

bool SafeFile::write(const void* data, std::size_t size) {
  if (fd_ < 0) return false;
  if (stream_ != nullptr) {
    if (std::fwrite(data, 1, size, stream_) == size) return true;
    if (write_errno_ == 0) write_errno_ = errno ? errno : EIO;
    return false;
  }
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t wrote = ::write(fd_, bytes, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      if (write_errno_ == 0) write_errno_ = wrote < 0 ? errno : EIO;
      return false;
    }
    bytes += wrote;
    size -= static_cast<size_t>(wrote);
  }
  return true;
}

bool SafeFile::fail(std::string& error, const std::string& cause) {
  rollback();
  error = target_ + ": cannot write: " + cause;
  return false;
}

bool SafeFile::commit(std::string& error) {
  if (fd_ < 0) return fail(error, std::strerror(EBADF));
  if (stream_ != nullptr && (std::fflush(stream_) != 0 || std::ferror(stream_)) && write_errno_ == 0)
    write_errno_ = errno ? errno : EIO;
  if (write_errno_ != 0) return fail(error, std::strerror(write_errno_));
  // Without the sync a crash soon after the rename could leave an empty file
  // where the old one was. File systems that cannot sync say EINVAL.
  if (fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) return fail(error, std::strerror(errno));
  const int closed = stream_ != nullptr ? std::fclose(stream_) : ::close(fd_);
  stream_ = nullptr;
  fd_ = -1;
  if (closed != 0) return fail(error, std::strerror(errno));
  // Something other than a regular file may have been put there meanwhile.
  struct stat st{};
  if (lstat(real_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    rollback();
    error = target_ + not_regular;
    return false;
  }
  if (std::rename(temp_.c_str(), real_.c_str()) != 0) return fail(error, std::strerror(errno));
  drop_pending(slot_);
  slot_ = -1;
  temp_.clear();
  std::string dir, name;
  split(real_, dir, name);
  sync_directory(dir);
  return true;
}

void SafeFile::rollback() {
  if (stream_ != nullptr) std::fclose(stream_);
  else if (fd_ >= 0) ::close(fd_);
  stream_ = nullptr;
  fd_ = -1;
  if (!temp_.empty()) unlink(temp_.c_str());
  drop_pending(slot_);
  slot_ = -1;
  temp_.clear();
}

int SafeFile::release(std::string& temp, std::string& real) {
  if (fd_ < 0 || stream_ != nullptr) return -1;
  const int fd = fd_;
  temp = temp_;
  real = real_;
  drop_pending(slot_);
  slot_ = -1;
  fd_ = -1;
  temp_.clear();
  return fd;
}

bool write_file_safely(const std::string& path, const void* data, std::size_t size, std::string& error) {
  SafeFile file;
  if (!file.open(path, error)) return false;
  file.write(data, size);
  return file.commit(error);
}

bool write_file_safely(const std::string& path, const std::function<bool(std::FILE*)>& fill, std::string& error) {
  SafeFile file;
  if (!file.open(path, error)) return false;
  std::FILE* out = file.stream();
  if (out == nullptr) return file.commit(error);
  errno = 0;
  if (!fill(out)) {
    const int cause = errno;
    file.rollback();
    error = path + ": cannot write: " + (cause ? std::strerror(cause) : "the writer failed");
    return false;
  }
  return file.commit(error);
}

bool finish_stdout(std::string& error) {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  error = std::string("standard output: cannot write: ") + std::strerror(errno ? errno : EIO);
  return false;
}

}  // namespace nightrun::platform
