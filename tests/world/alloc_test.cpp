// After start-up the frame loop allocates no memory: the game's own passes
// over 1,000 frames of the night level, traced as the replay tool traces
// them, make no heap allocation at all.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <string>

#include "common/source_files.h"
#include "level/level.h"
#include "replay/runner.h"
#include "shell/script.h"
#include "shell/frame.h"

// glibc lets a program replace its allocator by defining these; they count
// calls while `counting` is set and hand the work to glibc's own allocator.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
void count() {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

extern "C" {
void* malloc(size_t size) {
  count();
  return __libc_malloc(size);
}
void* calloc(size_t count_of, size_t size) {
  count();
  return __libc_calloc(count_of, size);
}
void* realloc(void* pointer, size_t size) {
  count();
  return __libc_realloc(pointer, size);
}
void* memalign(size_t alignment, size_t size) {
  count();
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }
int posix_memalign(void** out, size_t alignment, size_t size) {
  *out = memalign(alignment, size);
  return *out ? 0 : 12;  // ENOMEM
}
void free(void* pointer) { __libc_free(pointer); }
}

namespace nightrun::testing {
namespace {

TEST(FrameLoop, AllocatesNothingAfterStartUp) {
  std::string error, text;
  ASSERT_TRUE(shell::start_headless(error)) << error;
  ASSERT_TRUE(tools::read_source(std::string(NIGHTRUN_SOURCE_DIR) + "/data/levels/night-collect.replay", text));
  replay::Script script;
  ASSERT_TRUE(replay::parse_script(text, script, error)) << error;
  replay::begin_run(false);
  level::load_level("night.lvl");
  std::FILE* trace = std::fopen("/dev/null", "w");
  ASSERT_NE(trace, nullptr);
  replay::write_header(trace);  // the stream's buffer is made here

  // Walking, jumping, collecting, popups, shots; then standing while the
  // objects animate, up to 1,000 frames.
  constexpr int frames = 1000;
  counting = true;
  int run = 0;
  for (const replay::Span& span : script.spans)
    for (int64_t i = 0; i < span.frames && run < frames; ++i, ++run) {
      replay::run_frame(span.held);
      clear(shell::buffer);
      replay::write_state(trace, replay::current_frame);
    }
  for (; run < frames; ++run) {
    replay::run_frame(0);
    clear(shell::buffer);
    replay::write_state(trace, replay::current_frame);
  }
  counting = false;
  std::fclose(trace);
  EXPECT_EQ(replay::current_frame, frames);
  EXPECT_EQ(allocations.load(), 0);
}

}  // namespace
}  // namespace nightrun::testing
