/*
 * Converts a level between its binary form and an editable text form, in both directions. `scan`
 * reads the bytes into a `LevelFile` and notes what is odd about them as findings; `print` writes
 * a level as text, `parse` reads such text back and `encode` produces the bytes again. The tables
 * `block_fields` and `object_fields` drive all four, so field names and file order are kept in one
 * place. Bytes that scan as `well_formed` come back unchanged after the trip through text.
 */
#include "level/levelfile.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <optional>
#include <string>

#include "nightrun_pictures.h"

#include "platform/messages.h"

namespace nightrun::levelfile {

namespace {

// One field of a record: its name in the text and where it lives in the
// record. The arrays below are in file order.
template <typename Record>
struct Field {
  std::string_view name;
  int32_t Record::*member;
};

// `read_records`, `encode` and `print` walk this table from the front, so moving a row changes the
// binary format. Renaming a row changes only the text and the messages.
constexpr std::array<Field<Block>, block_values> block_fields{{
    {"image", &Block::image},
    {"x", &Block::x},
    {"y", &Block::y},
    {"w", &Block::w},
    {"h", &Block::h},
    {"kind", &Block::kind},
}};

// The text says first and last for `firstimage` and `lastimage`. The fields a line may omit have
// to stay at the end, because `print` leaves them out by writing a shorter prefix of this table.
constexpr std::array<Field<LevelObject>, object_values> object_fields{{
    {"image", &LevelObject::image},
    {"x", &LevelObject::x},
    {"y", &LevelObject::y},
    {"w", &LevelObject::w},
    {"h", &LevelObject::h},
    {"animated", &LevelObject::animated},
    {"first", &LevelObject::firstimage},
    {"last", &LevelObject::lastimage},
}};

// Object fields a line may leave out (the last ones in file order): a fixed
// object never uses its cycle.
constexpr std::array<std::string_view, 3> optional_object_fields{"animated", "first", "last"};
constexpr std::array<std::string_view, 0> no_optional_fields{};

constexpr std::string_view solid_word = "solid";
constexpr std::string_view scenery_word = "scenery";
constexpr std::string_view yes_word = "yes";
constexpr std::string_view no_word = "no";

// ---------------------------------------------------------------- binary

void put_value(Bytes& out, int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  // Lowest byte first, whatever the machine's own order: 258 becomes 02 01 00 00. Shifting the
  // unsigned copy keeps negative numbers well defined, so -1 becomes FF FF FF FF.
  for (int i = 0; i < value_size; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

// Walks the bytes one value at a time without owning them, so the buffer must outlive the reader.
// `offset_` never passes the end, which keeps the subtraction in `next` from wrapping.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  [[nodiscard]] std::optional<int32_t> next() {
    // A partial value is not consumed: `offset_` stays where it begins, and `cut_short` uses that
    // to tell how many of its bytes are there.
    if (bytes_.size() - offset_ < value_size) return std::nullopt;
    uint32_t bits = 0;
    for (int i = 0; i < value_size; ++i) bits |= static_cast<uint32_t>(bytes_[offset_ + i]) << (8 * i);
    offset_ += value_size;
    return static_cast<int32_t>(bits);
  }

  [[nodiscard]] size_t offset() const { return offset_; }
  [[nodiscard]] size_t size() const { return bytes_.size(); }
  [[nodiscard]] std::span<const uint8_t> rest() const { return bytes_.subspan(offset_); }

 private:
  std::span<const uint8_t> bytes_;
  size_t offset_ = 0;
};

std::string plural(int64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// Call this directly after a failed `next`. In a file of 10 bytes the two start values take 8, so
// the message says that it ends at byte 10, in the block count, with 2 of its 4 bytes present.
void cut_short(Scan& scan, const Reader& in, const std::string& where) {
  std::string message = "the file is cut short: it ends at byte " + std::to_string(in.size()) + ", in " + where;
  if (const size_t partial = in.size() - in.offset(); partial > 0)
    message += ", " + std::to_string(partial) + " of its 4 bytes present";
  message += "; the game leaves whatever is missing at its start value";
  scan.findings.push_back({Problem::cut_short, message});
}

// Reads `count` records of `fields`; false when the file ends first.
template <typename Record, size_t N>
bool read_records(Scan& scan, Reader& in, int64_t count, const std::array<Field<Record>, N>& fields,
                  std::string_view noun, std::vector<Record>& into) {
  // A negative count makes no round at all and still returns true. Nothing is reserved for
  // `count`, since a damaged file can claim billions of records; the table grows only as bytes are
  // found. A record the file breaks off in is dropped, not stored half filled.
  for (int64_t i = 0; i < count; ++i) {
    Record record{};
    for (const Field<Record>& field : fields) {
      const std::optional<int32_t> value = in.next();
      if (!value) {
        cut_short(scan, in,
                  "field " + std::string(field.name) + " of " + std::string(noun) + " " + std::to_string(i) +
                      " (of " + std::to_string(count) + ")");
        return false;
      }
      record.*field.member = *value;
    }
    into.push_back(record);
  }
  return true;
}

// A count as the game uses it: negative reads nothing, more than the table
// holds has its excess skipped.
void judge_count(Scan& scan, int64_t count, int limit, std::string_view noun, std::string_view nouns) {
  // This only reports. The caller still reads the records above the limit, which is what brings
  // the reader to the object count behind an overlong block table. A count of 515 with limit 512
  // is reported as skipping 512..514.
  const std::string name(noun);
  if (count < 0) {
    std::string message = name + " count " + std::to_string(count) + " is negative: the game reads no " +
                          std::string(nouns);
    if (noun == "block") message += " and takes the next value as the object count";
    scan.findings.push_back({Problem::negative_count, message});
  } else if (count > limit) {
    scan.findings.push_back({Problem::count_above_limit,
                             name + " count " + std::to_string(count) + " is above " + std::to_string(limit) +
                                 ": the game keeps " + std::to_string(limit) + " and skips " + std::string(nouns) +
                                 " " + std::to_string(limit) + ".." + std::to_string(count - 1)});
  }
}

// ---------------------------------------------------------------- text in

using platform::quoted;

std::optional<int32_t> parse_int32(std::string_view text, std::string& error) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // `from_chars` takes no plus sign and would stop quietly at a stray letter, so the sign is
  // removed and the rest tested beforehand. After this only a number that is too large can fail. A
  // sign alone is refused here as well.
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    error = quoted(text) + " is not a number";
    return std::nullopt;
  }
  uint64_t magnitude = 0;
  const auto [end, status] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  constexpr uint64_t max_positive = INT32_MAX;
  // The negative side reaches one further: -2147483648 is accepted, 2147483648 is not.
  constexpr uint64_t max_negative = max_positive + 1;
  if (status != std::errc{} || end != digits.data() + digits.size() ||
      magnitude > (negative ? max_negative : max_positive)) {
    error = quoted(text) + " is out of the int32 range";
    return std::nullopt;
  }
  return static_cast<int32_t>(negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude));
}

// A field value: a number, or one of the words that stand for one.
std::optional<int32_t> parse_value(std::string_view field, std::string_view text, std::string& error) {
  // Words are tried first and must match exactly. Numbers remain valid for both fields, so a kind
  // that has no word can still be written.
  if (field == "kind") {
    if (text == solid_word) return level::solid_kind;
    if (text == scenery_word) return scenery_kind;
  }
  if (field == "animated") {
    if (text == yes_word) return level::flag_true;
    if (text == no_word) return 0;
  }
  const std::optional<int32_t> value = parse_int32(text, error);
  // A field that takes words says which.
  if (!value && field == "kind")
    error += " (kind takes a number or one of: " + std::string(solid_word) + ", " + std::string(scenery_word) + ")";
  if (!value && field == "animated")
    error += " (animated takes a number or one of: " + std::string(yes_word) + ", " + std::string(no_word) + ")";
  return value;
}

std::optional<uint8_t> hex_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  return std::nullopt;
}

std::optional<Bytes> parse_hex(std::string_view text, std::string& error) {
  if (text.size() % 2 != 0) {
    error = "bytes: an odd number of hex digits";
    return std::nullopt;
  }
  Bytes bytes;
  for (size_t i = 0; i < text.size(); i += 2) {
    const auto high = hex_digit(text[i]);
    const auto low = hex_digit(text[i + 1]);
    if (!high || !low) {
      error = "bytes: " + quoted(text.substr(i, 2)) + " is not a hex byte";
      return std::nullopt;
    }
    bytes.push_back(static_cast<uint8_t>(*high << 4 | *low));
  }
  return bytes;
}

// The words are views into `line` and last no longer than its text. A carriage return counts as a
// space, so lines ending in CRLF read the same.
std::vector<std::string_view> split_words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (true) {
    at = line.find_first_not_of(" \t\r", at);
    if (at == std::string_view::npos) break;
    const size_t end = std::min(line.find_first_of(" \t\r", at), line.size());
    words.push_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

using FieldTexts = std::map<std::string_view, std::string_view>;

template <size_t N>
std::string field_list(const std::array<std::string_view, N>& names) {
  std::string list;
  for (std::string_view name : names) list += (list.empty() ? "" : " ") + std::string(name);
  return list;
}

// Splits the words after the keyword into name=value pairs, each name one of
// `allowed`.
template <size_t N>
bool collect_fields(std::string_view keyword, const std::vector<std::string_view>& words,
                    const std::array<std::string_view, N>& allowed, FieldTexts& fields, std::string& error) {
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string_view word = words[i];
    // The first equals sign splits the word: `x=1=2` gives the value `1=2`, which `parse_int32`
    // refuses later, and `x=` gives an empty value.
    const size_t equals = word.find('=');
    if (equals == std::string_view::npos) {
      error = quoted(word) + " is not a field (write name=value)";
      return false;
    }
    const std::string_view name = word.substr(0, equals);
    if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
      error = std::string(keyword) + " has no field " + quoted(name) + " (its fields: " + field_list(allowed) + ")";
      return false;
    }
    if (!fields.emplace(name, word.substr(equals + 1)).second) {
      error = "field " + quoted(name) + " is given twice";
      return false;
    }
  }
  return true;
}

template <typename Record, size_t N>
std::array<std::string_view, N> names_of(const std::array<Field<Record>, N>& fields) {
  std::array<std::string_view, N> names;
  std::transform(fields.begin(), fields.end(), names.begin(), [](const Field<Record>& f) { return f.name; });
  return names;
}

// Fills `record` from the fields of one line; every field not `optional`
// must be there.
template <typename Record, size_t N, size_t M>
bool fill_record(std::string_view keyword, const std::vector<std::string_view>& words,
                 const std::array<Field<Record>, N>& fields, const std::array<std::string_view, M>& optional,
                 Record& record, FieldTexts& texts, std::string& error) {
  // `texts` is filled for the caller too: `object` looks there to tell a field that was left out
  // from one given as 0.
  if (!collect_fields(keyword, words, names_of(fields), texts, error)) return false;
  std::string missing;
  for (const Field<Record>& field : fields) {
    const auto text = texts.find(field.name);
    if (text == texts.end()) {
      if (std::find(optional.begin(), optional.end(), field.name) == optional.end())
        missing += (missing.empty() ? "" : ", ") + std::string(field.name);
      // An omitted optional field keeps what `record` already held, so callers pass a record that
      // starts at zero.
      continue;
    }
    std::string value_error;
    const std::optional<int32_t> value = parse_value(field.name, text->second, value_error);
    if (!value) {
      error = std::string(keyword) + " " + std::string(field.name) + ": " + value_error;
      return false;
    }
    record.*field.member = *value;
  }
  // Missing names are gathered over the whole table and reported together, but a bad value ends
  // the loop before that. On failure `record` may be partly filled, and the callers drop it.
  if (!missing.empty()) {
    error = std::string(keyword) + ": missing " + missing;
    return false;
  }
  return true;
}

class Parser {
 public:
  LevelFile run(std::string_view text, std::vector<ParseError>& errors) {
    int number = 0;
    size_t at = 0;
    // The `<=` gives the text after the last newline a turn even when it is empty, so an empty
    // text counts as one empty line. `end + 1` then passes the size and ends the loop.
    while (at <= text.size()) {
      const size_t end = std::min(text.find('\n', at), text.size());
      ++number;
      std::string error;
      // An error costs only its own line, so one run reports the trouble in the whole text. The
      // level returned then lacks what the refused lines described.
      if (!line(text.substr(at, end - at), number, error)) errors.push_back({number, error});
      at = end + 1;
    }
    if (!start_seen_) errors.push_back({0, "no start line (start x=X y=Y)"});
    return level_;
  }

 private:
  bool line(std::string_view text, int number, std::string& error) {
    // The comment is cut off before splitting, so a '#' cannot be part of a value. `print` relies
    // on this for the index and picture name it appends.
    const std::vector<std::string_view> words = split_words(text.substr(0, text.find('#')));
    if (words.empty()) return true;
    const std::string_view keyword = words.front();
    if (keyword == "start") return start(words, number, error);
    if (keyword == "block") return block(words, error);
    if (keyword == "object") return object(words, error);
    if (keyword == "trailing") return trailing(words, number, error);
    error = "unknown line " + quoted(keyword) + " (lines are start, block, object, trailing)";
    return false;
  }

  bool start(const std::vector<std::string_view>& words, int number, std::string& error) {
    // Set even when the line turns out bad, so that `run` does not add a complaint about a missing
    // start. `start_line_` is set only on success, so a correct start line is still accepted after
    // a bad one.
    start_seen_ = true;
    if (start_line_ != 0) {
      error = "a second start line (the first is line " + std::to_string(start_line_) + ")";
      return false;
    }
    struct Start {
      int32_t x = 0, y = 0;
    } start;
    constexpr std::array<Field<Start>, 2> fields{{{"x", &Start::x}, {"y", &Start::y}}};
    FieldTexts texts;
    if (!fill_record("start", words, fields, no_optional_fields, start, texts, error)) return false;
    start_line_ = number;
    level_.start_x = start.x;
    level_.start_y = start.y;
    return true;
  }

  bool block(const std::vector<std::string_view>& words, std::string& error) {
    Block block{};
    FieldTexts texts;
    if (!fill_record("block", words, block_fields, no_optional_fields, block, texts, error)) return false;
    return add(level_.blocks, block, level::max_blocks, "block", blocks_seen_, error);
  }

  bool object(const std::vector<std::string_view>& words, std::string& error) {
    LevelObject object{};
    FieldTexts texts;
    if (!fill_record("object", words, object_fields, optional_object_fields, object, texts, error)) return false;
    // An animated object must spell out both ends of its cycle, as an omitted one would silently
    // become picture 0. Writing `first=0` is fine, because the test is on presence and not on the
    // value.
    if (object.animated == level::flag_true && (!texts.contains("first") || !texts.contains("last"))) {
      error = "object: an animated object needs first and last";
      return false;
    }
    return add(level_.objects, object, level::max_objects, "object", objects_seen_, error);
  }

  bool trailing(const std::vector<std::string_view>& words, int number, std::string& error) {
    if (trailing_line_ != 0) {
      error = "a second trailing line (the first is line " + std::to_string(trailing_line_) + ")";
      return false;
    }
    FieldTexts texts;
    if (!collect_fields("trailing", words, std::array<std::string_view, 1>{"bytes"}, texts, error)) return false;
    if (!texts.contains("bytes")) {
      error = "trailing: missing bytes";
      return false;
    }
    const std::optional<Bytes> bytes = parse_hex(texts["bytes"], error);
    if (!bytes) return false;
    trailing_line_ = number;
    level_.trailing = *bytes;
    return true;
  }

  template <typename Record>
  static bool add(std::vector<Record>& table, const Record& record, int limit, std::string_view noun, int& seen,
                  std::string& error) {
    // Counted before the limit test, so refused records get numbers too. With limit 512 the next
    // block is "block 513 is one too many" and the one after it "block 514 is beyond the last".
    // These numbers count from 1, unlike the indices that `print` writes.
    ++seen;
    if (table.size() == static_cast<size_t>(limit)) {
      error = std::string(noun) + " " + std::to_string(seen) + " is " +
              (seen == limit + 1 ? "one too many" : "beyond the last") + ": the game holds " + std::to_string(limit);
      return false;
    }
    table.push_back(record);
    return true;
  }

  LevelFile level_;
  int start_line_ = 0;  // the start line that was read
  bool start_seen_ = false;
  int trailing_line_ = 0;
  int blocks_seen_ = 0;  // block and object lines read whole, for the numbers in messages
  int objects_seen_ = 0;
};

// ---------------------------------------------------------------- text out

std::string kind_text(int32_t kind) {
  if (kind == level::solid_kind) return std::string(solid_word);
  if (kind == scenery_kind) return std::string(scenery_word);
  return std::to_string(kind);
}

std::string hex_text(const Bytes& bytes) {
  constexpr std::string_view digits = "0123456789abcdef";
  std::string text;
  for (uint8_t byte : bytes) {
    text += digits[byte >> 4];
    text += digits[byte & 0xF];
  }
  return text;
}

// Writes the first `count` fields; `count` must not exceed N. Only kind is turned into words:
// animated goes out as a number, which `parse_value` accepts as well.
template <typename Record, size_t N>
std::string fields_text(const Record& record, const std::array<Field<Record>, N>& fields, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    const int32_t value = record.*fields[i].member;
    text += " " + std::string(fields[i].name) + "=" +
            (fields[i].name == "kind" ? kind_text(value) : std::to_string(value));
  }
  return text;
}

}  // namespace

Bytes encode(const LevelFile& level) {
  Bytes out;
  out.reserve(value_size * (4 + block_values * level.blocks.size() + object_values * level.objects.size()) +
              level.trailing.size());
  put_value(out, level.start_x);
  put_value(out, level.start_y);
  put_value(out, static_cast<int32_t>(level.blocks.size()));
  for (const Block& block : level.blocks)
    for (const auto& field : block_fields) put_value(out, block.*field.member);
  put_value(out, static_cast<int32_t>(level.objects.size()));
  for (const LevelObject& object : level.objects)
    for (const auto& field : object_fields) put_value(out, object.*field.member);
  out.insert(out.end(), level.trailing.begin(), level.trailing.end());
  return out;
}

bool Scan::well_formed() const {
  // An empty list of findings passes too. Trailing bytes do not spoil the round trip, because the
  // level carries them in `trailing`; a finding of another kind makes the result false.
  return std::all_of(findings.begin(), findings.end(),
                     [](const Finding& f) { return f.problem == Problem::trailing_bytes; });
}

Scan scan(std::span<const uint8_t> bytes) {
  Scan result;
  Reader in(bytes);
  // Reads one value outside the records. If it is not there, the cut is reported and 0 is stored.
  const auto header = [&](int32_t& into, const char* what) {
    const std::optional<int32_t> value = in.next();
    if (!value) cut_short(result, in, what);
    into = value.value_or(0);
    return value.has_value();
  };
  int32_t block_count = 0, object_count = 0;
  // The order is that of the file. `||` stops at the first missing value, so a short file gets one
  // cut-short finding and not another for each value behind it.
  if (!header(result.level.start_x, "the start x") || !header(result.level.start_y, "the start y") ||
      !header(block_count, "the block count"))
    return result;
  result.declared_blocks = block_count;
  judge_count(result, block_count, level::max_blocks, "block", "blocks");
  if (!read_records(result, in, block_count, block_fields, "block", result.level.blocks)) return result;
  if (!header(object_count, "the object count")) return result;
  result.declared_objects = object_count;
  judge_count(result, object_count, level::max_objects, "object", "objects");
  if (!read_records(result, in, object_count, object_fields, "object", result.level.objects)) return result;
  if (const auto rest = in.rest(); !rest.empty()) {
    result.level.trailing.assign(rest.begin(), rest.end());
    result.findings.push_back({Problem::trailing_bytes, plural(static_cast<int64_t>(rest.size()), "byte", "bytes") +
                                                            " behind the last object, from byte " +
                                                            std::to_string(in.offset()) + ": the game ignores them"});
  }
  return result;
}

LevelFile parse(std::string_view text, std::vector<ParseError>& errors) {
  // Old errors are cleared, so one vector can serve several calls, and finding it empty afterwards
  // means that this text parsed.
  errors.clear();
  return Parser{}.run(text, errors);
}

namespace {

// ": NAME" of picture `image` of a datafile's list, or nothing when it has none.
template <size_t N>
std::string picture_name(const pictures::Picture (&list)[N], int32_t image) {
  // A level may hold any int32 as its image, so a number outside the list simply goes without a
  // name.
  if (image < 0 || static_cast<size_t>(image) >= N) return "";
  return std::string(": ") + list[image].name;
}

}  // namespace

// Blocks and objects are written in table order, because `parse` gives them their indices by the
// order of their lines. What stands behind a '#' is there for people and is ignored on the way
// back.
std::string print(const LevelFile& level) {
  std::string text = "# Written by nightrun-level dump; nightrun-level build turns it back into the level file.\n";
  text += "start x=" + std::to_string(level.start_x) + " y=" + std::to_string(level.start_y) + "\n";
  for (size_t i = 0; i < level.blocks.size(); ++i)
    text += "block" + fields_text(level.blocks[i], block_fields, block_fields.size()) + "  # block " +
            std::to_string(i) + picture_name(pictures::blokgfx, level.blocks[i].image) + "\n";
  for (size_t i = 0; i < level.objects.size(); ++i) {
    const LevelObject& o = level.objects[i];
    // A fixed object with an empty cycle reads best without its cycle fields.
    const bool plain = o.animated == 0 && o.firstimage == 0 && o.lastimage == 0;
    // Nothing is lost by the short form, since `parse` leaves omitted fields at 0 and all three
    // are 0 here. Of the eight fields the first five are then written, image to h.
    const size_t count = plain ? object_values - optional_object_fields.size() : object_values;
    text += "object" + fields_text(o, object_fields, count) + "  # object " + std::to_string(i) +
            picture_name(pictures::sprgfx, o.image) + "\n";
  }
  if (!level.trailing.empty())
    text += "# bytes behind the last object, which the game ignores\ntrailing bytes=" + hex_text(level.trailing) + "\n";
  return text;
}

}  // namespace nightrun::levelfile
