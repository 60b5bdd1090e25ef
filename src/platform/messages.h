// How messages quote what was read (a word of a file, a setting's value)
// and how many errors they list.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nightrun::platform {

// A word from a file in quotes, in a message: a long one only by its start
// and its length, so that a runaway token does not flood the terminal.
inline constexpr std::size_t quote_limit = 40;

// A value shown as it is, a runaway one by its start only.
inline std::string shortened(std::string_view text) {
  if (text.size() <= quote_limit) return std::string(text);
  return std::string(text.substr(0, quote_limit)) + "...";
}

inline std::string quoted(std::string_view text) {
  if (text.size() <= quote_limit) return "'" + std::string(text) + "'";
  return "'" + std::string(text.substr(0, quote_limit)) + "...' (" + std::to_string(text.size()) + " bytes)";
}

// A file's errors are listed up to this many; the rest are counted in one line.
inline constexpr std::size_t error_list_limit = 10;

inline std::string more_errors(std::size_t left) {
  return "and " + std::to_string(left) + " more error" + (left == 1 ? "" : "s") + ", not listed";
}

}  // namespace nightrun::platform
