// A small file system that fills up, for tests of what happens on a full
// disk: a tmpfs of a few KiB mounted in a mount namespace of the test's own
// child, so that nothing outside the child ever sees it. Root can make one;
// anyone else only where user namespaces are allowed.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

namespace nightrun::testing {

inline constexpr int no_full_disk = 77;  // the child's exit code when it cannot mount one

namespace detail {

inline bool write_proc(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// This process in a mount namespace of its own, as root in a user
// namespace first when it is not root already.
inline bool private_mounts() {
  if (geteuid() != 0) {
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    write_proc("/proc/self/setgroups", "deny");
    if (!write_proc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !write_proc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      return false;
  } else if (unshare(CLONE_NEWNS) != 0) {
    return false;
  }
  return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

}  // namespace detail

// Runs `body` in a child with a tmpfs of `kib` KiB mounted on the existing
// directory `dir`; the child's exit code (what `body` returns), or
// no_full_disk when no tmpfs can be mounted here, or -1 when it died.
inline int with_small_disk(const std::string& dir, int kib, const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const std::string size = "size=" + std::to_string(kib) + "k";
    if (!detail::private_mounts() || mount("tmpfs", dir.c_str(), "tmpfs", 0, size.c_str()) != 0)
      _exit(no_full_disk);
    const int code = body();
    std::fflush(nullptr);
    _exit(code);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Fills the file system that holds `dir` (a file "filler" there).
inline void fill_disk(const std::string& dir) {
  const int fd = ::open((dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  char block[4096] = {};
  while (::write(fd, block, sizeof block) > 0) {
  }
  // A page may still be free for a byte or two: take them as well.
  while (::write(fd, block, 1) > 0) {
  }
  ::close(fd);
}

}  // namespace nightrun::testing
