// A level file in either of its forms, told apart by what it holds.
//
// The text form is read when the file is at least 4 bytes long, every byte
// is one a text editor writes (printable ASCII, tab, line feed, carriage
// return, or 0x80 and above for UTF-8; a UTF-8 byte-order mark at the start
// is skipped), and its first word is a comment (#) or a line's keyword
// (start, block, object, trailing). Anything else is the binary form, the
// way the game reads every file. No binary level of 4 bytes or more that the
// game can use is taken for text: a value within 0..16777215, such as an
// on-screen start x, has a zero high byte. An empty file is the binary form
// of an empty level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "level/levelfile.h"

namespace nightrun::levelfile {

enum class Form { text, binary };

// The largest level file the tools read, in either form: the largest the
// game can use is under 30 KiB in the binary form (512 blocks and 512
// objects), a few hundred KiB as text with comments. Anything larger, and
// anything that is not a regular file, is refused before it is read.
inline constexpr size_t level_file_limit = 16 * 1024 * 1024;

[[nodiscard]] Form form_of(std::span<const uint8_t> bytes);

// "text" or "binary".
[[nodiscard]] const char* form_name(Form form);

// The bytes the game would read for the level at `path`: the file itself when
// it is binary, the binary built from it when it is text. Without a value when
// the file cannot be read or its text has errors; `error` then holds one line
// per problem ("PATH: problem" or "PATH:LINE: problem", joined by '\n').
// `form` is set whenever the file could be read.
[[nodiscard]] std::optional<Bytes> read_level_bytes(const std::string& path, Form& form, std::string& error);

// The level at `path` in either form, as the text can say it: also without a
// value (and the shape's problems in `error`) when a binary file is cut short
// or has a count outside 0..512.
[[nodiscard]] std::optional<LevelFile> read_level_any(const std::string& path, Form& form, std::string& error);

// Prints each line of `lines` ('\n' between them) on stderr as "PROGRAM: line".
void report_lines(const char* program, const std::string& lines);

// A binary level file written for the game's loader, removed when the
// object goes: in the temporary directory, or `dir` when given.
class TempLevelFile {
 public:
  explicit TempLevelFile(const Bytes& bytes, const std::string& dir = {});
  ~TempLevelFile();
  TempLevelFile(const TempLevelFile&) = delete;
  TempLevelFile& operator=(const TempLevelFile&) = delete;
  // Empty when it could not be written (`problem` says why).
  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] const std::string& problem() const { return problem_; }

 private:
  std::string path_;
  std::string problem_;
};

}  // namespace nightrun::levelfile
