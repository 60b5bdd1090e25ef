// nightrun-icon: makes the game's icons from one of its own pictures.
//
//   nightrun-icon PALETTE.pal PICTURES.art NAME OUTDIR SIZE...
//
// Takes picture NAME from the sources, trims it to its opaque pixels, sets
// it on a transparent square and writes, scaled by nearest neighbour:
//   OUTDIR/SIZExSIZE/nightrun.png   for every SIZE (the hicolor theme's layout);
//   OUTDIR/nightrun_icon_xpm.c      the largest SIZE up to 64 as XPM data, the
//                                   window's icon (nightrun_icon_xpm).
// Exit 0 on success, 2 on bad input (one line on stderr), 1 when an output
// file cannot be written.
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "art.h"
#include "platform/safe_file.h"
#include "source.h"

namespace nightrun::gfx {
namespace {

constexpr int exit_bad_input = 2;
constexpr int exit_write_failed = 1;
constexpr int largest_window_icon = 64;

// The picture's opaque pixels, centred on a transparent square.
Canvas square_of(const Canvas& picture) {
  int left = picture.width(), top = picture.height(), right = -1, bottom = -1;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x)
      if (picture.at(x, y) != 0) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  if (right < 0) return Canvas(1, 1);
  const int w = right - left + 1, h = bottom - top + 1, side = std::max(w, h);
  Canvas square(side, side);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) square.set((side - w) / 2 + x, (side - h) / 2 + y, picture.at(left + x, top + y));
  return square;
}

// The palette index at each pixel of the square scaled to `size`.
std::vector<int> scaled(const Canvas& square, int size) {
  std::vector<int> out(static_cast<size_t>(size) * size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      out[static_cast<size_t>(y) * size + x] = square.at(x * square.width() / size, y * square.height() / size);
  return out;
}

bool write_png(const std::string& path, const std::vector<int>& pixels, int size, const Palette& palette) {
  std::vector<png_byte> rgba;
  rgba.reserve(pixels.size() * 4);
  for (int index : pixels) {
    const Colour& c = palette.colours[index];
    rgba.insert(rgba.end(), {c.r, c.g, c.b, static_cast<png_byte>(index == 0 ? 0 : 255)});
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(size);
  image.height = static_cast<png_uint_32>(size);
  image.format = PNG_FORMAT_RGBA;
  // Made in memory, then written whole: a failed write leaves the old file.
  png_alloc_size_t bytes = 0;
  if (png_image_write_to_memory(&image, nullptr, &bytes, 0, rgba.data(), 0, nullptr) == 0) return false;
  std::vector<png_byte> png(bytes);
  if (png_image_write_to_memory(&image, png.data(), &bytes, 0, rgba.data(), 0, nullptr) == 0) return false;
  std::string error;
  return platform::write_file_safely(path, png.data(), bytes, error);
}

// XPM, two characters a pixel: the palette index in hex, "  " for transparent.
bool write_xpm_source(const std::string& path, const std::vector<int>& pixels, int size, const Palette& palette) {
  std::vector<bool> used(palette_size);
  for (int index : pixels) used[index] = true;
  std::ostringstream out;
  out << "/* Made by nightrun-icon from the game's pictures. */\n"
      << "const char* nightrun_icon_xpm[] = {\n";
  out << "\"" << size << " " << size << " " << std::count(used.begin(), used.end(), true) << " 2\",\n";
  char line[64];
  for (int i = 0; i < palette_size; ++i) {
    if (!used[i]) continue;
    const Colour& c = palette.colours[i];
    if (i == 0)
      std::snprintf(line, sizeof line, "\"   c None\",\n");
    else
      std::snprintf(line, sizeof line, "\"%02x c #%02x%02x%02x\",\n", i, c.r, c.g, c.b);
    out << line;
  }
  for (int y = 0; y < size; ++y) {
    out << "\"";
    for (int x = 0; x < size; ++x) {
      const int index = pixels[static_cast<size_t>(y) * size + x];
      if (index == 0) {
        out << "  ";
      } else {
        std::snprintf(line, sizeof line, "%02x", index);
        out << line;
      }
    }
    out << "\",\n";
  }
  out << "};\n";
  const std::string text = out.str();
  std::string error;
  return platform::write_file_safely(path, text.data(), text.size(), error);
}

int run(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: nightrun-icon PALETTE.pal PICTURES.art NAME OUTDIR SIZE...\n");
    return exit_bad_input;
  }
  std::vector<int> sizes;
  for (int i = 5; i < argc; ++i) {
    char* end = nullptr;
    const long size = std::strtol(argv[i], &end, 10);
    if (*end != '\0' || size < 1 || size > 1024) {
      std::fprintf(stderr, "nightrun-icon: size %s is not a number from 1 to 1024\n", argv[i]);
      return exit_bad_input;
    }
    sizes.push_back(static_cast<int>(size));
  }
  ArtBook book;
  Palette palette;
  try {
    palette = Palette::read(argv[1]);
    read_art(argv[2], palette, book);
  } catch (const SourceError& error) {
    std::fprintf(stderr, "nightrun-icon: %s\n", error.what());
    return exit_bad_input;
  }
  const Picture* picture = book.find(argv[3]);
  if (picture == nullptr) {
    std::fprintf(stderr, "nightrun-icon: %s: no picture named %s\n", argv[2], argv[3]);
    return exit_bad_input;
  }
  const Canvas square = square_of(picture->canvas);
  const std::filesystem::path out_dir = argv[4];
  int window_size = 0;
  for (int size : sizes) {
    const std::filesystem::path dir = out_dir / (std::to_string(size) + "x" + std::to_string(size));
    std::error_code code;
    std::filesystem::create_directories(dir, code);
    const std::string path = (dir / "nightrun.png").string();
    if (!write_png(path, scaled(square, size), size, palette)) {
      std::fprintf(stderr, "nightrun-icon: %s: cannot write file\n", path.c_str());
      return exit_write_failed;
    }
    if (size <= largest_window_icon) window_size = std::max(window_size, size);
  }
  if (window_size == 0) window_size = largest_window_icon;
  const std::string xpm = (out_dir / "nightrun_icon_xpm.c").string();
  if (!write_xpm_source(xpm, scaled(square, window_size), window_size, palette)) {
    std::fprintf(stderr, "nightrun-icon: %s: cannot write file\n", xpm.c_str());
    return exit_write_failed;
  }
  return 0;
}

}  // namespace
}  // namespace nightrun::gfx

int main(int argc, char** argv) { return nightrun::gfx::run(argc, argv); }
