// nightrun-fuzz-seeds SEED_DIR CORPUS_DIR: writes the bytes of every seed
// text of SEED_DIR into CORPUS_DIR, one file each, for libFuzzer to start from.
#include <cstdio>
#include <fstream>

#include "seed_text.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (argc != 3) {
    std::fputs("usage: nightrun-fuzz-seeds SEED_DIR CORPUS_DIR\n", stderr);
    return 2;
  }
  fs::create_directories(argv[2]);
  for (const auto& entry : fs::directory_iterator(argv[1])) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!nightrun::fuzz::seed_file_bytes(entry.path(), bytes, error)) {
      std::fprintf(stderr, "nightrun-fuzz-seeds: %s\n", error.c_str());
      return 2;
    }
    std::ofstream out(fs::path(argv[2]) / ("seed-" + entry.path().filename().string()), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  return 0;
}
