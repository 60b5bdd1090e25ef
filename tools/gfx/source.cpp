/*
 * Loads a text source as numbered lines and supplies the small parsers used on them.
 * SourceFile::read keeps comments and blanks, so the caller decides line by line what to strip.
 * Problems are thrown as SourceError.
 */
#include "source.h"

#include <charconv>
#include <fstream>

namespace nightrun::gfx {

SourceFile SourceFile::read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw SourceError(path + ": cannot open file");
  SourceFile file{path, {}};
  std::string text;
  int number = 0;
  while (std::getline(in, text)) {
    // Binary mode keeps the '\r' of CRLF line ends, so it is dropped here.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    file.lines.push_back({++number, text});
  }
  // getline stops alike at the end and on an error; only bad() tells them apart.
  if (in.bad()) throw SourceError(path + ": read error");
  return file;
}

void SourceFile::fail(int line, const std::string& message) const { throw SourceError(path, line, message); }

// The result points into the caller's text and must not outlive it.
std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

std::string_view strip_comment(std::string_view text) { return trim(text.substr(0, text.find('#'))); }

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto start = text.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) break;
    auto end = text.find_first_of(" \t", start);
    if (end == std::string_view::npos) end = text.size();
    words.emplace_back(text.substr(start, end - start));
    at = end;
  }
  return words;
}

bool parse_int(std::string_view word, int& value) {
  // from_chars does not accept a leading '+'.
  if (!word.empty() && word.front() == '+') word.remove_prefix(1);
  const char* end = word.data() + word.size();
  const auto result = std::from_chars(word.data(), end, value);
  // The whole word must be used: "12ab" fails, though `value` is then already 12.
  return !word.empty() && result.ec == std::errc{} && result.ptr == end;
}

}  // namespace nightrun::gfx
