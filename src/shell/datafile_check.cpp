#include "shell/datafile_check.h"

#include <allegro.h>

#include <cstdint>
#include <span>
#include <vector>

namespace nightrun::shell {

namespace {

using Problem = std::optional<std::string>;

constexpr int max_nesting = 16;
constexpr int32_t compressed_alone = -1;       // any negative unpacked size: the object is LZSS-packed by itself
constexpr size_t object_header_bytes = 12;     // type, packed size, unpacked size
constexpr int max_palette_component = 63;

// The file as Allegro's packfile layer delivers it (unpacked when packed as a whole).
bool read_unpacked(const char* path, std::vector<uint8_t>& bytes, Problem& problem) {
  PACKFILE* file = pack_fopen(path, F_READ_PACKED);
  if (file == nullptr) {
    problem = "not an Allegro datafile";
    return false;
  }
  uint8_t chunk[16384];
  for (;;) {
    const long got = pack_fread(chunk, sizeof chunk, file);
    if (got <= 0) break;
    bytes.insert(bytes.end(), chunk, chunk + got);
    if (bytes.size() > max_datafile_bytes) {
      pack_fclose(file);
      problem = "too large for a datafile";
      return false;
    }
  }
  const bool failed = pack_ferror(file) != 0;
  pack_fclose(file);
  if (failed) problem = "cannot be read";
  return !failed;
}

// Big-endian values, as datafiles hold them, from a span that never runs past its end.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  [[nodiscard]] size_t left() const { return bytes_.size() - at_; }

  bool u8(uint32_t& v) {
    if (left() < 1) return false;
    v = bytes_[at_++];
    return true;
  }
  bool s16(int32_t& v) {
    if (left() < 2) return false;
    v = static_cast<int16_t>(bytes_[at_] << 8 | bytes_[at_ + 1]);
    at_ += 2;
    return true;
  }
  bool u16(int32_t& v) {
    if (!s16(v)) return false;
    v &= 0xFFFF;
    return true;
  }
  bool s32(int32_t& v) {
    if (left() < 4) return false;
    v = static_cast<int32_t>(static_cast<uint32_t>(bytes_[at_]) << 24 | static_cast<uint32_t>(bytes_[at_ + 1]) << 16 |
                             static_cast<uint32_t>(bytes_[at_ + 2]) << 8 | bytes_[at_ + 3]);
    at_ += 4;
    return true;
  }
  bool skip(int64_t n) {
    if (n < 0 || static_cast<uint64_t>(n) > left()) return false;
    at_ += static_cast<size_t>(n);
    return true;
  }
  bool take(int64_t n, std::span<const uint8_t>& part) {
    if (n < 0 || static_cast<uint64_t>(n) > left()) return false;
    part = bytes_.subspan(at_, static_cast<size_t>(n));
    at_ += static_cast<size_t>(n);
    return true;
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
};

Problem damaged(const std::string& what) { return "damaged (" + what + ")"; }
const Problem cut_short = "cut short";

// Bytes per pixel of a bitmap's data in the file, by its colour depth.
int stored_pixel_bytes(int32_t depth) {
  switch (depth) {
    case 8: return 1;
    case 15:
    case 16: return 2;
    case 24:
    case 32: return 3;
    case -32: return 4;  // with alpha
    default: return 0;
  }
}

Problem check_bitmap(Reader& in) {
  int32_t depth, w, h;
  if (!in.s16(depth) || !in.u16(w) || !in.u16(h)) return cut_short;
  const int pixel = stored_pixel_bytes(depth);
  if (pixel == 0) return damaged("a bitmap of colour depth " + std::to_string(depth));
  if (!in.skip(static_cast<int64_t>(w) * h * pixel)) return cut_short;
  return {};
}

Problem check_rle_sprite(Reader& in) {
  int32_t depth, w, h, size;
  if (!in.s16(depth) || !in.u16(w) || !in.u16(h) || !in.s32(size)) return cut_short;
  // Deeper sprites are unpacked run by run with no bound; the game draws none.
  if (depth != 8) return damaged("a run-length sprite of colour depth " + std::to_string(depth));
  if (!in.skip(size)) return cut_short;
  return {};
}

Problem check_sample(Reader& in) {
  int32_t bits, frequency, length;
  if (!in.s16(bits) || !in.u16(frequency) || !in.s32(length)) return cut_short;
  const int channels = bits < 0 ? 2 : 1;
  const int32_t depth = bits < 0 ? -bits : bits;
  if (depth != 8 && depth != 16) return damaged("a sample of " + std::to_string(depth) + " bits");
  if (frequency <= 0) return damaged("a sample played at 0 Hz");
  if (length < 0) return damaged("a sample of negative length");
  if (!in.skip(static_cast<int64_t>(length) * channels * (depth / 8))) return cut_short;
  return {};
}

Problem check_palette(Reader& in) {
  for (int entry = 0; entry < PAL_SIZE; ++entry) {
    uint32_t r, g, b, pad;
    if (!in.u8(r) || !in.u8(g) || !in.u8(b) || !in.u8(pad)) return cut_short;
    if (r > max_palette_component || g > max_palette_component || b > max_palette_component)
      return damaged("palette colour " + std::to_string(entry) + " beyond 63");
  }
  return {};
}

// `count` characters, each its width and height and then its pixels: one
// bit each for one-colour characters (rows padded to whole bytes), else
// `pixel_bytes` each.
Problem check_glyphs(Reader& in, int64_t count, int pixel_bytes) {
  for (int64_t i = 0; i < count; ++i) {
    int32_t w, h;
    if (!in.u16(w) || !in.u16(h)) return cut_short;
    const int64_t bytes = pixel_bytes == 0 ? static_cast<int64_t>((w + 7) / 8) * h : static_cast<int64_t>(w) * h * pixel_bytes;
    if (!in.skip(bytes)) return cut_short;
  }
  return {};
}

// The two older font layouts hold this many characters, from the space on.
constexpr int older_font_glyphs = 224;
constexpr uint32_t mono_range = 1, mono_range_too = 255;  // any other depth byte: coloured characters
constexpr int32_t last_code_point = 0x10FFFF;

Problem check_font(Reader& in) {
  int32_t height;
  if (!in.s16(height)) return cut_short;
  // Fixed 8-pixel-wide one-colour characters of this height.
  if (height > 0) return in.skip(static_cast<int64_t>(older_font_glyphs) * height) ? Problem{} : cut_short;
  // Proportional 8-bit characters.
  if (height < 0) return check_glyphs(in, older_font_glyphs, 1);
  // Ranges of characters, all one-colour or all coloured: Allegro gives the
  // font the kind of its last range and would free the others as that kind,
  // and a font of no range has no kind at all.
  int32_t ranges;
  if (!in.u16(ranges)) return cut_short;
  if (ranges == 0) return damaged("a font without characters");
  bool first_mono = false;
  for (int32_t r = 0; r < ranges; ++r) {
    uint32_t depth;
    int32_t first, last;
    if (!in.u8(depth) || !in.s32(first) || !in.s32(last)) return cut_short;
    const bool mono = depth == mono_range || depth == mono_range_too;
    if (r == 0) first_mono = mono;
    if (mono != first_mono) return damaged("a font mixing one-colour and coloured characters");
    // Coloured characters are read as bitmaps of that depth; 0 stands for 8.
    const int pixel_bytes = mono ? 0 : stored_pixel_bytes(depth == 0 ? 8 : static_cast<int32_t>(depth));
    if (!mono && pixel_bytes == 0) return damaged("font characters of colour depth " + std::to_string(depth));
    if (first < 0 || last < first || last > last_code_point)
      return damaged("a font range from " + std::to_string(first) + " to " + std::to_string(last));
    if (Problem p = check_glyphs(in, static_cast<int64_t>(last) - first + 1, pixel_bytes)) return p;
  }
  return {};
}

Problem check_midi(Reader& in) {
  constexpr int tracks = 32;
  int32_t divisions, length;
  if (!in.s16(divisions)) return cut_short;
  for (int t = 0; t < tracks; ++t) {
    if (!in.s32(length)) return cut_short;
    if (length < 0) return damaged("a MIDI track of negative length");
    if (!in.skip(length)) return cut_short;
  }
  return {};
}

Problem check_objects(Reader& in, int depth);

Problem check_contents(int32_t type, std::span<const uint8_t> contents, int depth) {
  Reader in(contents);
  switch (type) {
    case DAT_FILE: return check_objects(in, depth + 1);
    case DAT_BITMAP:
    case DAT_C_SPRITE:
    case DAT_XC_SPRITE: return check_bitmap(in);
    case DAT_RLE_SPRITE: return check_rle_sprite(in);
    case DAT_SAMPLE: return check_sample(in);
    case DAT_PALETTE: return check_palette(in);
    case DAT_FONT: return check_font(in);
    case DAT_MIDI: return check_midi(in);
    default: return {};  // kept as the raw bytes, which are all there
  }
}

Problem check_object(Reader& in, int depth) {
  int32_t type;
  for (;;) {
    if (!in.s32(type)) return cut_short;
    if (type != DAT_PROPERTY) break;
    int32_t property, size;
    if (!in.s32(property) || !in.s32(size) || !in.skip(size)) return cut_short;
  }
  // An object typed as the end marker would be built by an empty loader slot.
  if (type == DAT_END) return damaged("an object without a type");
  int32_t stored, unpacked;
  std::span<const uint8_t> contents;
  if (!in.s32(stored) || !in.s32(unpacked) || !in.take(stored, contents)) return cut_short;
  if (unpacked <= compressed_alone) return damaged("an object packed on its own, which the game does not read");
  if (unpacked != stored) return damaged("an object whose two sizes differ");
  return check_contents(type, contents, depth);
}

Problem check_objects(Reader& in, int depth) {
  if (depth > max_nesting) return damaged("datafiles nested too deep");
  int32_t count;
  if (!in.s32(count)) return cut_short;
  if (count < 0) return damaged("a negative number of objects");
  if (static_cast<uint64_t>(count) > in.left() / object_header_bytes)
    return *cut_short + " (it declares " + std::to_string(count) + " objects)";
  for (int32_t i = 0; i < count; ++i) {
    if (Problem p = check_object(in, depth)) return depth == 0 ? "object " + std::to_string(i) + " is " + *p : p;
  }
  return {};
}

}  // namespace

std::optional<std::string> datafile_problem(const char* path) {
  std::vector<uint8_t> bytes;
  Problem problem;
  if (!read_unpacked(path, bytes, problem)) return problem;
  Reader in(bytes);
  int32_t magic;
  if (!in.s32(magic) || magic != DAT_MAGIC) return "not an Allegro datafile";
  return check_objects(in, 0);
}

}  // namespace nightrun::shell
