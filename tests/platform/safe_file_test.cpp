// Files written whole or not at all: what is at the target before a failed
// write is there after it, and nothing but a regular file is ever replaced.
#include "platform/safe_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/full_disk.h"
#include "support/test_files.h"

namespace nightrun::platform {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::scratch;
using testing::write_file;

// The names in `dir`.
std::set<std::string> names_in(const std::string& dir) {
  // A set, because directory_iterator gives names in no fixed order. The tests compare the whole
  // set, so a leftover temporary file shows up whatever it is called.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

TEST(SafeFile, ReplacesARegularFileKeepingItsModeAndLeavesNothingBeside) {
  const std::string dir = scratch("dir");
  fs::create_directory(dir);
  const std::string path = write_file(dir + "/out.lvl", "old");
  // 0640 is not what a new file would get under the usual umask of 022 (0644), so the check below
  // can tell a kept mode from a fresh one.
  chmod(path.c_str(), 0640);
  const bool root = geteuid() == 0;
  // Giving a file to another user needs root, so the owner is checked only then.
  if (root) {
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);  // root keeps a user's file the user's
  }
  std::string error;
  ASSERT_TRUE(write_file_safely(path, "new contents", 12, error)) << error;
  EXPECT_EQ(read_file(path), "new contents");
  struct stat st{};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds and leaves the permissions with the
  // setuid, setgid and sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_uid, 65534u);
  }
  EXPECT_EQ(names_in(dir), std::set<std::string>{"out.lvl"});

  // A new file gets the usual mode for the umask.
  const mode_t old_mask = umask(022);
  ASSERT_TRUE(write_file_safely(dir + "/new.png", "x", 1, error)) << error;
  // The umask belongs to the whole process, so it is put back for the tests that follow.
  umask(old_mask);
  ASSERT_EQ(stat((dir + "/new.png").c_str(), &st), 0);
  // 0666 without the bits of 022 is 0644.
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(SafeFile, AFailedWriterOrRollbackLeavesTheOldFile) {
  const std::string dir = scratch("rollback");
  fs::create_directory(dir);
  const std::string path = write_file(dir + "/kept", "old");
  std::string error;
  // Cleared first, so the reason in the message can only come from the writer below.
  errno = 0;
  EXPECT_FALSE(write_file_safely(
      path,
      [](std::FILE* out) {
        std::fputs("half", out);
        // Set after fputs, which might change errno itself. Returning false reports the failure,
        // and errno gives its reason.
        errno = EIO;
        return false;
      },
      error));
  EXPECT_EQ(error, path + ": cannot write: " + std::strerror(EIO));
  EXPECT_EQ(read_file(path), "old");
  {
    // The inner block ends the object's life without a commit, and its destructor must then drop
    // what was written.
    SafeFile file;
    ASSERT_TRUE(file.open(path, error)) << error;
    file.write("never", 5);
  }  // not committed
  EXPECT_EQ(read_file(path), "old");
  EXPECT_EQ(names_in(dir), std::set<std::string>{"kept"});
}

TEST(SafeFile, WhatIsNotARegularFileIsRefusedAndLeftAsItIs) {
  const std::string dir = scratch("odd");
  fs::create_directory(dir);
  fs::create_directory(dir + "/empty_dir");
  // A plain open of a FIFO for writing waits for a reader. There is none here, so code that tried
  // it would hang instead of failing.
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
  fs::create_directory_symlink(dir + "/empty_dir", dir + "/link_to_dir");
  fs::create_symlink(dir + "/nothing", dir + "/dangling");
  std::vector<std::string> targets = {"empty_dir", "fifo", "link_to_dir", "dangling"};
  // A device node of our own (the null device), where we may make one.
  if (mknod((dir + "/device").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) targets.push_back("device");
  // Taken after the device node, which exists only where mknod is allowed.
  const std::set<std::string> before = names_in(dir);
  for (const std::string& name : targets) {
    const std::string path = dir + "/" + name;
    struct stat was{};
    // lstat looks at the link itself, where stat would follow it and fail on the dangling one.
    ASSERT_EQ(lstat(path.c_str(), &was), 0);
    std::string error;
    EXPECT_FALSE(write_file_safely(path, "data", 4, error)) << name;
    // rfind from position 0 finds the text only at the very start, so this checks that the message
    // begins with the path.
    EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    struct stat is{};
    ASSERT_EQ(lstat(path.c_str(), &is), 0) << name << " is gone";
    EXPECT_EQ(is.st_mode, was.st_mode) << name;
    // The same inode shows that the entry was not swapped for a new one of the same type and mode.
    EXPECT_EQ(is.st_ino, was.st_ino) << name;
  }
  EXPECT_EQ(names_in(dir), before);
}

TEST(SafeFile, AFileItsOwnerMayNotWriteIsNotReplaced) {
  // Run as an owner who is not root (root may write anything).
  std::string dir = "/tmp/nightrun-readonly-XXXXXX";
  // mkdtemp writes the final name over the X's in place, so it needs the string's own buffer. The
  // directory is open to its creator only.
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  const std::string path = write_file(dir + "/locked.lvl", "old");
  const uid_t nobody = 65534;
  // As root, both are handed to the user the child becomes; otherwise the child could not enter
  // the directory and would not own the file.
  if (geteuid() == 0 && (chown(dir.c_str(), nobody, nobody) != 0 || chown(path.c_str(), nobody, nobody) != 0))
    FAIL() << "chown";
  // The directory stays writable, so a rename over the file would succeed. The refusal has to come
  // from the file's own mode.
  chmod(path.c_str(), 0444);
  // fork copies unwritten stdio buffers, so they are emptied first and no output is pending in
  // both processes.
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // A failed gtest check here would be recorded only in the child's copy of the test, so the
  // result goes back as an exit code.
  if (child == 0) {
    // The group goes first: once the user is no longer root, setgid would be refused.
    if (geteuid() == 0 && (setgid(nobody) != 0 || setuid(nobody) != 0)) _exit(10);
    std::string error;
    if (write_file_safely(path, "new", 3, error)) _exit(11);
    _exit(error == path + ": cannot write: " + std::strerror(EACCES) ? 0 : 12);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "11: replaced, 12: its message";
  EXPECT_EQ(read_file(path), "old");
  fs::remove_all(dir);
}

TEST(SafeFile, ALinkToARegularFileReplacesThatFileAndStaysALink) {
  const std::string dir = scratch("links");
  fs::create_directory(dir);
  const std::string real = write_file(dir + "/real.replay", "old");
  fs::create_symlink(real, dir + "/link.replay");
  std::string error;
  ASSERT_TRUE(write_file_safely(dir + "/link.replay", "new", 3, error)) << error;
  // Renaming a new file onto the link's own path would have replaced the link and left the real
  // file old.
  EXPECT_TRUE(fs::is_symlink(dir + "/link.replay"));
  EXPECT_EQ(read_file(real), "new");
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"real.replay", "link.replay"}));
}

TEST(SafeFile, OnAFullDiskTheOldFileStaysAndNoTemporaryFileIsLeft) {
  const std::string dir = scratch("small_disk");
  fs::create_directory(dir);
  // The callback reports by number, and its number is what comes back unless no small disk could
  // be made.
  const int code = testing::with_small_disk(dir, 64, [&dir] {
    const std::string path = dir + "/good.png";
    const std::string old(1000, 'g');
    std::string error;
    if (!write_file_safely(path, old.data(), old.size(), error)) return 10;
    testing::fill_disk(dir);
    const std::vector<char> big(100 * 1024, 'b');
    // Whole buffers, and a stream whose writes fail only when it is flushed.
    if (write_file_safely(path, big.data(), big.size(), error)) return 11;
    // The comma prints the message that was found and then returns 12.
    if (error != path + ": cannot write: " + std::strerror(ENOSPC)) return std::fprintf(stderr, "%s\n", error.c_str()), 12;
    if (write_file_safely(path, [&big](std::FILE* out) { return std::fwrite(big.data(), 1, 4000, out) == 4000; }, error))
      return 13;
    if (error != path + ": cannot write: " + std::strerror(ENOSPC)) return std::fprintf(stderr, "%s\n", error.c_str()), 14;
    if (read_file(path) != old) return 15;
    // The filler is what fill_disk leaves to take up the space; anything else would be a leftover
    // temporary file.
    if (names_in(dir) != std::set<std::string>{"good.png", "filler"}) return 16;
    return 0;
  });
  if (code == testing::no_full_disk) GTEST_SKIP() << "no tmpfs can be mounted here (needs root or user namespaces)";
  EXPECT_EQ(code, 0) << "10 first write, 11/13 a write on a full disk succeeded, 12/14 its message, "
                        "15 the old file changed, 16 a file was left beside it";
}

TEST(SafeFile, ASignalWhileWritingRemovesTheTemporaryFileAndStillEndsTheProcess) {
  const std::string dir = scratch("signalled");
  fs::create_directory(dir);
  const std::string path = write_file(dir + "/kept.png", "old");
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The file is open and uncommitted when the signal comes. A process ended by a signal runs
      // no destructors, so the cleanup cannot rely on this object going out of scope.
      SafeFile file;
      std::string error;
      if (!file.open(path, error) || !file.write("half", 4)) _exit(10);
      raise(signal_number);
      _exit(11);  // not reached: the signal still ends the process
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A handler that cleaned up and then called exit would fail here: the parent must see death by
    // the same signal.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << strsignal(signal_number);
    EXPECT_EQ(names_in(dir), std::set<std::string>{"kept.png"}) << strsignal(signal_number);
    EXPECT_EQ(read_file(path), "old");
  }
}

TEST(FinishStdout, AFullDeviceIsAnError) {
  // Earlier output goes to the real stdout before the descriptor is switched, or it would be lost
  // in the full device.
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  // Each write to /dev/full fails with ENOSPC.
  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  dup2(full, STDOUT_FILENO);
  // These few bytes stay in the stdio buffer, so the failure appears only when finish_stdout
  // flushes them.
  std::fputs("lost", stdout);
  std::string error;
  const bool finished = finish_stdout(error);
  // The stream's error flag stays set until cleared, and would still be there for the last check.
  std::clearerr(stdout);
  dup2(saved, STDOUT_FILENO);
  ::close(full);
  ::close(saved);
  // Checked only now, because gtest prints its failures to stdout, which was pointing at the full
  // device.
  EXPECT_FALSE(finished);
  EXPECT_EQ(error, std::string("standard output: cannot write: ") + std::strerror(ENOSPC));
  EXPECT_TRUE(finish_stdout(error));
}

}  // namespace
}  // namespace nightrun::platform
