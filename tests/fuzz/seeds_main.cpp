// nightrun-fuzz-seeds SEED_DIR CORPUS_DIR: writes the bytes of every seed
// text of SEED_DIR into CORPUS_DIR, one file each, for libFuzzer to start from.
// nightrun-fuzz-seeds --text FILE: prints FILE (a fuzzer's finding) as a seed text.
#include <cstdio>
#include <fstream>
#include <iterator>

#include "seed_text.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (argc == 3 && std::string(argv[1]) == "--text") {
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "nightrun-fuzz-seeds: %s: cannot read\n", argv[2]);
      return 2;
    }
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::fputs(nightrun::fuzz::seed_text(bytes).c_str(), stdout);
    return 0;
  }
  if (argc != 3) {
    std::fputs("usage: nightrun-fuzz-seeds SEED_DIR CORPUS_DIR | --text FILE\n", stderr);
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
