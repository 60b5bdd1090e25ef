/*
 * Converts between script text and spans of held inputs. parse_script cuts the text into lines and
 * parse_line appends at most one span for each, so spans keep the order of the text; format_line
 * produces a line that parse_line reads back. Parsing stops at the first bad line, leaving in the
 * script what earlier lines added.
 */
#include "shell/script.h"

#include <charconv>
#include <cstring>

#include "platform/messages.h"

namespace nightrun::replay {

namespace {

// Carriage return counts as a blank, so files with CRLF line ends parse too.
constexpr std::string_view blanks = " \t\r";

// Splits off the next blank-separated word of `rest`.
std::string_view next_word(std::string_view& rest) {
  const auto start = rest.find_first_not_of(blanks);
  if (start == std::string_view::npos) {
    rest = {};
    return {};
  }
  rest.remove_prefix(start);
  // When no blank follows, find gives npos and min turns it into the rest's full length.
  const auto end = std::min(rest.find_first_of(blanks), rest.size());
  std::string_view word = rest.substr(0, end);
  rest.remove_prefix(end);
  return word;
}

bool parse_line(std::string_view line, Script& script, std::string& problem) {
  line = line.substr(0, line.find('#'));
  std::string_view word = next_word(line);
  if (word.empty()) return true;

  if (word == "joystick") {
    if (!script.spans.empty()) {
      problem = "joystick must come before the first frame line";
      return false;
    }
    if (!next_word(line).empty()) {
      problem = "joystick takes nothing after it";
      return false;
    }
    script.joystick = true;
    return true;
  }

  Span span;
  // The end check refuses "12x", where only the digits convert; a number too big for int64_t fails
  // through the status.
  const auto [end, status] = std::from_chars(word.data(), word.data() + word.size(), span.frames);
  if (status != std::errc{} || end != word.data() + word.size()) {
    problem = "expected a frame count or 'joystick', found " + platform::quoted(word);
    return false;
  }
  if (span.frames < 1) {
    problem = "a frame count must be at least 1";
    return false;
  }
  for (word = next_word(line); !word.empty(); word = next_word(line)) {
    // Adds no bits, so "5 -" holds nothing for 5 frames.
    if (word == "-") continue;
    bool known = false;
    for (const auto& [name, bit] : input_names) {
      if (word == name) {
        span.held |= bit;
        known = true;
      }
    }
    if (!known) {
      problem = "unknown input " + platform::quoted(word);
      return false;
    }
  }
  script.spans.push_back(span);
  return true;
}

}  // namespace

bool parse_script(std::string_view text, Script& script, std::string& error) {
  int line_number = 0;
  while (!text.empty()) {
    ++line_number;
    const auto end = std::min(text.find('\n'), text.size());
    std::string problem;
    if (!parse_line(text.substr(0, end), script, problem)) {
      error = std::to_string(line_number) + ": " + problem;
      return false;
    }
    // The last line may lack its newline; stepping one past the end would then be out of range.
    text.remove_prefix(end == text.size() ? end : end + 1);
  }
  return true;
}

int64_t script_frames(const Script& script) {
  int64_t total = 0;
  // The room left is compared before adding, because signed overflow is undefined.
  for (const Span& span : script.spans) total = span.frames > INT64_MAX - total ? INT64_MAX : total + span.frames;
  return total;
}

// The number takes at most 20 characters, and each name with its space at most 7, which keeps a
// line within max_line_length. No terminating zero is written.
size_t format_line(int64_t frames, Input held, char* out) {
  char* at = std::to_chars(out, out + 24, frames).ptr;
  if (held == 0) {
    std::memcpy(at, " -", 2);
    at += 2;
  }
  for (const auto& [name, bit] : input_names) {
    if ((held & bit) == 0) continue;
    *at++ = ' ';
    std::memcpy(at, name.data(), name.size());
    at += name.size();
  }
  *at++ = '\n';
  return static_cast<size_t>(at - out);
}

}  // namespace nightrun::replay
