// Every test process gets a temporary directory of its own, made before
// main and removed with everything in it when the process exits. TMPDIR and
// TEST_TMPDIR name it, so ::testing::TempDir(), temp_directory_path(),
// mkstemp users and every program a test starts write there and nowhere else.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class ProcessTemp {
 public:
  ProcessTemp() : owner_(getpid()) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/nightrun-test.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("nightrun tests: mkdtemp");
      std::exit(1);
    }
    path_ = pattern;
    setenv("TMPDIR", path_.c_str(), 1);
    setenv("TEST_TMPDIR", (path_ + "/").c_str(), 1);
  }
  // Forked children that exit through exit() leave the directory to their parent.
  ~ProcessTemp() {
    if (getpid() != owner_) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ProcessTemp(const ProcessTemp&) = delete;
  ProcessTemp& operator=(const ProcessTemp&) = delete;

 private:
  pid_t owner_;
  std::string path_;
};

const ProcessTemp process_temp;

}  // namespace
