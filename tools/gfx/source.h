// Reading the tool's text sources line by line, and the one kind of error
// that bad input raises: a message tied to a file and line.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace nightrun::gfx {

class SourceError : public std::runtime_error {
 public:
  SourceError(const std::string& file, int line, const std::string& message)
      : std::runtime_error(file + ":" + std::to_string(line) + ": " + message) {}
  explicit SourceError(const std::string& message) : std::runtime_error(message) {}
};

struct SourceLine {
  int number = 0;
  std::string text;  // without the line end
};

// A text file split into lines; throws SourceError when it cannot be read.
struct SourceFile {
  std::string path;
  std::vector<SourceLine> lines;

  static SourceFile read(const std::string& path);
  [[noreturn]] void fail(int line, const std::string& message) const;
};

// The text before a '#' comment, trimmed.
std::string_view strip_comment(std::string_view text);
std::string_view trim(std::string_view text);
std::vector<std::string> split_words(std::string_view text);

// Whole-string integer parse; false when `word` is not one.
bool parse_int(std::string_view word, int& value);

}  // namespace nightrun::gfx
