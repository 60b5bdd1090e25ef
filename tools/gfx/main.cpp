// nightrun-gfx: turns the palette and picture sources into 8-bit BMP files
// for Allegro's dat to pack.
//
//   nightrun-gfx PALETTE.pal OUTDIR [PICTURES.art ...]
//
// Writes OUTDIR/palette.bmp (a 16x16 swatch carrying the palette, for
// `dat -t PAL`) and OUTDIR/NAME.bmp for every picture of the sources.
// Exit 0 on success, 2 on bad input (one line on stderr with file:line),
// 1 when an output file cannot be written.
#include <allegro.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "art.h"
#include "platform/files.h"
#include "platform/safe_file.h"
#include "source.h"

namespace nightrun::gfx {
namespace {

constexpr int exit_bad_input = 2;
constexpr int exit_write_failed = 1;
constexpr int swatch_side = 16;  // 16x16 = one pixel per palette entry

// Allegro keeps 6 bits per channel.
unsigned char to_six_bits(std::uint8_t channel) { return static_cast<unsigned char>((channel * 63 + 127) / 255); }

void to_allegro(const Palette& palette, PALETTE out) {
  for (int i = 0; i < palette_size; ++i)
    out[i] = {to_six_bits(palette.colours[i].r), to_six_bits(palette.colours[i].g),
              to_six_bits(palette.colours[i].b), 0};
}

bool save(const Canvas& canvas, const std::string& path, PALETTE palette) {
  BITMAP* bitmap = create_bitmap_ex(8, canvas.width(), canvas.height());
  if (bitmap == nullptr) return false;
  for (int y = 0; y < canvas.height(); ++y)
    for (int x = 0; x < canvas.width(); ++x) bitmap->line[y][x] = static_cast<unsigned char>(canvas.at(x, y));
  // Made in memory, then written whole: a failed write leaves the old file.
  platform::MemoryFile picture;
  std::vector<uint8_t> bytes;
  std::string error;
  const bool made = picture.ok() && save_bmp(picture.path().c_str(), bitmap, palette) == 0 &&
                    platform::read_regular_file(picture.path().c_str(), bytes, error);
  destroy_bitmap(bitmap);
  return made && platform::write_file_safely(path, bytes.data(), bytes.size(), error);
}

int run(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: nightrun-gfx PALETTE.pal OUTDIR [PICTURES.art ...]\n");
    return exit_bad_input;
  }
  ArtBook book;
  Palette palette;
  try {
    palette = Palette::read(argv[1]);
    for (int i = 3; i < argc; ++i) read_art(argv[i], palette, book);
  } catch (const SourceError& error) {
    std::fprintf(stderr, "nightrun-gfx: %s\n", error.what());
    return exit_bad_input;
  }

  if (book.find("palette") != nullptr) {
    std::fprintf(stderr, "nightrun-gfx: the picture name 'palette' is kept for the palette swatch\n");
    return exit_bad_input;
  }
  if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0) {
    std::fprintf(stderr, "nightrun-gfx: cannot start Allegro\n");
    return exit_write_failed;
  }
  PALETTE allegro_palette;
  to_allegro(palette, allegro_palette);
  const std::string out_dir = argv[2];

  Canvas swatch(swatch_side, swatch_side);
  for (int i = 0; i < palette_size; ++i) swatch.set(i % swatch_side, i / swatch_side, i);
  book.pictures.insert(book.pictures.begin(), Picture{"palette", swatch});

  for (const Picture& picture : book.pictures) {
    const std::string path = out_dir + "/" + picture.name + ".bmp";
    if (!save(picture.canvas, path, allegro_palette)) {
      std::fprintf(stderr, "nightrun-gfx: %s: cannot write file\n", path.c_str());
      return exit_write_failed;
    }
  }
  return 0;
}

}  // namespace
}  // namespace nightrun::gfx

int main(int argc, char** argv) { return nightrun::gfx::run(argc, argv); }
