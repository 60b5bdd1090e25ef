// Every fuzz seed and every case a fuzzer has found, run through the fuzz
// targets' own entry points in the ordinary builds (and so under the
// sanitizers too); and the built datafiles cut short at many points, which
// crashed or hung Allegro's loader before the game checked them.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "seed_text.h"

extern "C" int fuzz_level_loader(const uint8_t* data, size_t size);
extern "C" int fuzz_datafile(const uint8_t* data, size_t size);
extern "C" int fuzz_level_text(const uint8_t* data, size_t size);
extern "C" int fuzz_tool_readers(const uint8_t* data, size_t size);

namespace nightrun::fuzz {
namespace {

namespace fs = std::filesystem;

struct Target {
  const char* corpus;
  int (*run)(const uint8_t*, size_t);
};

TEST(FuzzCorpus, EverySeedRunsCleanThroughItsTarget) {
  const fs::path corpora = fs::path(NIGHTRUN_SOURCE_DIR) / "tests/fuzz/corpus";
  for (const Target& target : {Target{"level_loader", fuzz_level_loader}, Target{"datafile", fuzz_datafile},
                               Target{"level_text", fuzz_level_text}, Target{"tool_readers", fuzz_tool_readers}}) {
    int seeds = 0;
    for (const auto& entry : fs::directory_iterator(corpora / target.corpus)) {
      SCOPED_TRACE(entry.path().string());
      std::vector<uint8_t> bytes;
      std::string error;
      ASSERT_TRUE(seed_file_bytes(entry.path(), bytes, error)) << error;
      EXPECT_EQ(target.run(bytes.data(), bytes.size()), 0);
      ++seeds;
    }
    EXPECT_GT(seeds, 0) << "no seeds for " << target.corpus;
  }
}

std::vector<uint8_t> built_file(const char* name) {
  std::ifstream in(fs::path(NIGHTRUN_RUN_DIR) / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FuzzCorpus, BuiltDatafilesCutAnywhereAreRefusedOrLoadClean) {
  for (const char* name : {"plyrgfx.dat", "blokgfx.dat", "sprgfx.dat", "sfx.dat"}) {
    const std::vector<uint8_t> whole = built_file(name);
    ASSERT_FALSE(whole.empty()) << name;
    const size_t step = std::max<size_t>(1, whole.size() / 300);
    for (size_t size = 0; size <= whole.size(); size += size < 64 ? 1 : step) {
      SCOPED_TRACE(std::string(name) + " cut to " + std::to_string(size));
      EXPECT_EQ(fuzz_datafile(whole.data(), size), 0);
    }
    EXPECT_EQ(fuzz_datafile(whole.data(), whole.size()), 0);
  }
}

}  // namespace
}  // namespace nightrun::fuzz
