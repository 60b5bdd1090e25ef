/*
 * Reads a palette source into 256 entries and their names, and later turns colour words into
 * indices. Palette::read checks a line's index, colours, name and overlaps before fill_ramp writes
 * any entry for it. The first problem leaves through SourceFile::fail as an exception, so no
 * half-read palette is returned. Palette::resolve reports failure by its return value and a
 * message instead, leaving the caller to say where the word stood.
 */
#include "palette.h"

#include <cctype>
#include <string_view>
#include <vector>

#include "source.h"

namespace nightrun::gfx {

namespace {

// Takes exactly six hex digits in either case; `colour` is written only on success.
bool parse_hex_colour(std::string_view word, Colour& colour) {
  if (word.size() != 6) return false;
  std::array<int, 6> digits{};
  for (std::size_t i = 0; i < 6; ++i) {
    // tolower is undefined for negative values, so the char goes through unsigned char first.
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(word[i])));
    if (c >= '0' && c <= '9') digits[i] = c - '0';
    else if (c >= 'a' && c <= 'f') digits[i] = c - 'a' + 10;
    else return false;
  }
  colour = {static_cast<std::uint8_t>(digits[0] * 16 + digits[1]), static_cast<std::uint8_t>(digits[2] * 16 + digits[3]),
            static_cast<std::uint8_t>(digits[4] * 16 + digits[5])};
  return true;
}

// Starting with a letter keeps a name from being read as a number, and barring '+' leaves that
// sign free for offsets in resolve().
bool valid_name(const std::string& name) {
  if (name.empty() || !std::isalpha(static_cast<unsigned char>(name[0]))) return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

// Weighted average rounded to nearest by adding half the divisor: from 10 to 20, step 1 of 4 gives
// (30 + 20 + 2) / 4 = 13. Step 0 gives `a` and the last step `b` exactly. `steps` must not be 0.
std::uint8_t mix(std::uint8_t a, std::uint8_t b, int step, int steps) {
  return static_cast<std::uint8_t>((a * (steps - step) + b * step + steps / 2) / steps);
}

// Fills colours[first..last] along the stops, which are spread evenly over the range.
void fill_ramp(Palette& palette, int first, int last, const std::vector<Colour>& stops) {
  const int count = last - first + 1;
  const int segments = static_cast<int>(stops.size()) - 1;
  for (int i = 0; i < count; ++i) {
    // A single entry has no length to divide by, and its one stop has no second stop to blend
    // with.
    if (count == 1) {
      palette.colours[first] = stops.front();
      break;
    }
    // Position along the whole ramp in units of 1/(count-1), scaled by the segment count.
    const int scaled = i * segments;
    // For 96..103 with three stops, entry 4 has scaled 8: segment 1, step 1 of 7. Entry 7 has
    // scaled 14, which would be segment 2; the limit keeps it in segment 1 at step 7, exactly the
    // last stop.
    const int segment = std::min(scaled / (count - 1), segments - 1);
    const int step = scaled - segment * (count - 1);
    const Colour& a = stops[segment];
    const Colour& b = stops[segment + 1];
    palette.colours[first + i] = {mix(a.r, b.r, step, count - 1), mix(a.g, b.g, step, count - 1),
                                  mix(a.b, b.b, step, count - 1)};
  }
}

}  // namespace

Palette Palette::read(const std::string& path) {
  const SourceFile file = SourceFile::read(path);
  Palette palette;
  // Line numbers start at 1, which leaves 0 free.
  std::array<int, palette_size> defined_on{};  // source line that set each entry, 0 = none
  for (const SourceLine& line : file.lines) {
    const auto words = split_words(strip_comment(line.text));
    if (words.empty()) continue;
    // index-or-range '=' colour ['..' colour]... [name]
    if (words.size() < 3 || words[1] != "=")
      file.fail(line.number, "expected 'INDEX = RRGGBB [name]' or 'FIRST..LAST = RRGGBB .. RRGGBB [name]'");
    int first = 0, last = 0;
    // The range must be one word: with spaces around its dots, the '=' check above already rejects
    // the line.
    const auto dots = words[0].find("..");
    const bool ranged = dots != std::string::npos;
    if (!(ranged ? parse_int(words[0].substr(0, dots), first) && parse_int(words[0].substr(dots + 2), last)
                 : parse_int(words[0], first))) {
      file.fail(line.number, "bad palette index '" + words[0] + "'");
    }
    // From here on a single entry is a range of length one.
    if (!ranged) last = first;
    if (first < 0 || last >= palette_size || first > last)
      file.fail(line.number, "palette index '" + words[0] + "' outside 0..255");

    std::vector<Colour> stops;
    std::size_t at = 2;
    // A colour must follow each '..', so a line ending in '..' comes round again and fails with an
    // empty word.
    for (;;) {
      Colour colour;
      if (at >= words.size() || !parse_hex_colour(words[at], colour))
        file.fail(line.number, "expected a colour RRGGBB, got '" + (at < words.size() ? words[at] : "") + "'");
      stops.push_back(colour);
      ++at;
      if (at < words.size() && words[at] == "..") ++at;
      else break;
    }
    if (!ranged && stops.size() > 1) file.fail(line.number, "a single entry takes one colour");
    if (ranged && stops.size() < 2) file.fail(line.number, "a ramp takes at least two colours, 'A .. B'");
    // Three colours over two entries would leave the middle one unused.
    if (static_cast<int>(stops.size()) > last - first + 1)
      file.fail(line.number, "more colour stops than entries in " + words[0]);

    if (at < words.size()) {
      const std::string& name = words[at];
      if (!valid_name(name)) file.fail(line.number, "bad colour name '" + name + "' (letters, digits, '_')");
      if (palette.names.contains(name)) file.fail(line.number, "colour name '" + name + "' is defined twice");
      palette.names[name] = {first, last - first + 1};
      ++at;
    }
    if (at < words.size()) file.fail(line.number, "unexpected '" + words[at] + "'");

    // Overlaps are refused rather than overwritten, and the message names the earlier line.
    for (int i = first; i <= last; ++i) {
      if (defined_on[i] != 0)
        file.fail(line.number, "palette entry " + std::to_string(i) + " already set on line " +
                                   std::to_string(defined_on[i]));
      defined_on[i] = line.number;
    }
    fill_ramp(palette, first, last, stops);
  }
  return palette;
}

bool Palette::resolve(const std::string& word, int& index, std::string& error) const {
  // Numbers are tried first. `index` may be changed even when the result is false, for example by
  // 300.
  if (parse_int(word, index)) {
    if (index >= 0 && index < palette_size) return true;
    error = "colour index " + word + " outside 0..255";
    return false;
  }
  std::string name = word;
  int offset = 0;
  if (const auto plus = word.find('+'); plus != std::string::npos) {
    name = word.substr(0, plus);
    if (!parse_int(word.substr(plus + 1), offset) || offset < 0) {
      error = "bad colour offset in '" + word + "'";
      return false;
    }
  }
  const auto found = names.find(name);
  if (found == names.end()) {
    error = "unknown colour '" + name + "'";
    return false;
  }
  // Offsets count from 0: a range of 16 takes +0 to +15. This keeps the result inside the named
  // range, which read() has already held to 0..255.
  if (offset >= found->second.count) {
    error = "colour '" + word + "' is past the end of '" + name + "' (" + std::to_string(found->second.count) +
            " entries)";
    return false;
  }
  index = found->second.first + offset;
  return true;
}

}  // namespace nightrun::gfx
