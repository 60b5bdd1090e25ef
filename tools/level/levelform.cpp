/*
 * Reads a whole level file, decides from its bytes whether it is text or binary, and hands it on
 * either as the game's bytes or as a parsed level. Both readers share the same first steps, a
 * size-limited read and then the form test, and differ in what they do with a binary file.
 * Problems gather in one string with '\n' between lines, which can be printed with a program name
 * before each. A separate class puts level bytes in a temporary file for as long as its object
 * lives.
 */
#include "level/levelform.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/messages.h"
#include "platform/files.h"

namespace nightrun::levelfile {

namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
constexpr std::array<std::string_view, 4> line_keywords{"start", "block", "object", "trailing"};

bool text_byte(uint8_t byte) { return byte >= 0x20 ? byte != 0x7F : (byte == '\t' || byte == '\n' || byte == '\r'); }

bool read_whole(const std::string& path, Bytes& bytes, std::string& error) {
  if (platform::read_regular_file(path.c_str(), bytes, error, level_file_limit)) return true;
  error = path + ": cannot read: " + error;
  return false;
}

// The separator goes before a line, not after it, so the string never ends in '\n', which
// report_lines would print as an extra empty line.
void add_line(std::string& lines, const std::string& line) { lines += (lines.empty() ? "" : "\n") + line; }

std::optional<LevelFile> parse_text(const std::string& path, const Bytes& bytes, std::string& error) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (text.starts_with(byte_order_mark)) text.remove_prefix(byte_order_mark.size());
  std::vector<ParseError> errors;
  LevelFile level = parse(text, errors);
  for (size_t i = 0; i < errors.size() && i < platform::error_list_limit; ++i) {
    const ParseError& e = errors[i];
    add_line(error, (e.line > 0 ? path + ":" + std::to_string(e.line) : path) + ": " + e.message);
  }
  // Errors past the limit are only counted, so a file that is wrong on every line still gives a
  // short report.
  if (errors.size() > platform::error_list_limit) add_line(error, path + ": " + platform::more_errors(errors.size() - platform::error_list_limit));
  if (!errors.empty()) return std::nullopt;
  return level;
}

}  // namespace

Form form_of(std::span<const uint8_t> bytes) {
  if (bytes.size() < value_size) return Form::binary;
  for (uint8_t byte : bytes)
    if (!text_byte(byte)) return Form::binary;
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (text.starts_with(byte_order_mark)) text.remove_prefix(byte_order_mark.size());
  // In a text of blanks only the search gives npos; the clamp to size() then leaves an empty word,
  // which matches no keyword.
  text.remove_prefix(std::min(text.find_first_not_of(" \t\r\n"), text.size()));
  if (text.starts_with('#')) return Form::text;
  // The whole word must match: "start 3 4" is text, "starting 3 4" is binary.
  const std::string_view word = text.substr(0, std::min(text.find_first_of(" \t\r\n"), text.size()));
  for (std::string_view keyword : line_keywords)
    if (word == keyword) return Form::text;
  return Form::binary;
}

const char* form_name(Form form) { return form == Form::text ? "text" : "binary"; }

std::optional<Bytes> read_level_bytes(const std::string& path, Form& form, std::string& error) {
  Bytes bytes;
  if (!read_whole(path, bytes, error)) return std::nullopt;
  form = form_of(bytes);
  // Returned unexamined, even when cut short; read_level_any refuses such a file.
  if (form == Form::binary) return bytes;
  const std::optional<LevelFile> level = parse_text(path, bytes, error);
  if (!level) return std::nullopt;
  return encode(*level);
}

std::optional<LevelFile> read_level_any(const std::string& path, Form& form, std::string& error) {
  Bytes bytes;
  if (!read_whole(path, bytes, error)) return std::nullopt;
  form = form_of(bytes);
  if (form == Form::text) return parse_text(path, bytes, error);
  Scan result = scan(bytes);
  if (result.well_formed()) return std::move(result.level);
  // Trailing bytes do not make a level malformed, so they are left out of the reasons for refusal.
  for (const Finding& finding : result.findings)
    if (finding.problem != Problem::trailing_bytes) add_line(error, path + ": " + finding.message);
  return std::nullopt;
}

void report_lines(const char* program, const std::string& lines) {
  // With "a\nb" (size 3), `at` goes 0, 2, 4 and two lines print; `<=` makes an empty string print
  // one bare line.
  for (size_t at = 0; at <= lines.size();) {
    const size_t end = std::min(lines.find('\n', at), lines.size());
    std::fprintf(stderr, "%s: %s\n", program, lines.substr(at, end - at).c_str());
    at = end + 1;
  }
}

TempLevelFile::TempLevelFile(const Bytes& bytes, const std::string& dir) {
  const std::filesystem::path base = dir.empty() ? platform::temp_directory(problem_) : dir;
  if (base.empty()) {
    problem_ = "cannot make a temporary level file: " + problem_;
    return;
  }
  std::string name = (base / "nightrun-level-XXXXXX").string();
  // mkstemp replaces the X's inside `name`, so from here it is the real file's name.
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    problem_ = name + ": cannot make a temporary level file: " + std::strerror(errno);
    return;
  }
  size_t written = 0;
  // One write may take only part of the bytes, so it goes on from `written`.
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  // Kept now because close may change errno.
  const int write_errno = errno;
  ::close(fd);
  if (written < bytes.size()) {
    problem_ = name + ": cannot write: " + std::strerror(write_errno);
    std::remove(name.c_str());
    return;
  }
  // Set only once every byte is written, so a non-empty path means a complete file for the
  // destructor to remove.
  path_ = name;
}

TempLevelFile::~TempLevelFile() {
  if (!path_.empty()) std::remove(path_.c_str());
}

}  // namespace nightrun::levelfile
