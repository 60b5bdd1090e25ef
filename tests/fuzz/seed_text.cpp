/*
 * Turns seed text into bytes and back. Reading splits lines into tokens and appends each token's
 * bytes to the caller's vector, stopping at the first bad one; writing emits only tokens that read
 * back as the same bytes.
 */
#include "seed_text.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace nightrun::fuzz {

namespace {

// The caller has matched the 0x prefix, so skipping two characters stays inside the token; 0x7 and
// 0x123 fail on length.
bool hex_byte(std::string_view token, std::vector<uint8_t>& bytes) {
  unsigned value = 0;
  const auto [end, status] = std::from_chars(token.data() + 2, token.data() + token.size(), value, 16);
  if (token.size() != 4 || status != std::errc{} || end != token.data() + token.size()) return false;
  bytes.push_back(static_cast<uint8_t>(value));
  return true;
}

bool int32_value(std::string_view token, std::vector<uint8_t>& bytes) {
  int64_t value = 0;
  const auto [end, status] = std::from_chars(token.data(), token.data() + token.size(), value);
  // Signed and unsigned spellings both pass: -1 and 4294967295 each give four 0xFF bytes.
  if (status != std::errc{} || end != token.data() + token.size() || value < INT32_MIN || value > UINT32_MAX)
    return false;
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i)));
  return true;
}

}  // namespace

bool seed_bytes(std::string_view text, std::vector<uint8_t>& bytes, std::string& error) {
  std::istringstream lines{std::string(text)};
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    // The cut comes before tokens are split, so a '#' inside quotes starts a comment too;
    // seed_text therefore writes that byte as hex.
    line = line.substr(0, line.find('#'));
    std::istringstream tokens(line);
    for (std::string token; tokens >> token;) {
      // The size test keeps a lone quote from serving as both opening and closing one.
      const bool ok = token.size() >= 2 && token.front() == '"' && token.back() == '"'
                          ? (bytes.insert(bytes.end(), token.begin() + 1, token.end() - 1), true)
                      : token.rfind("0x", 0) == 0 ? hex_byte(token, bytes)
                                                  : int32_value(token, bytes);
      if (!ok) {
        error = "line " + std::to_string(number) + ": '" + token + "' is no int32, 0xHH byte or \"text\"";
        return false;
      }
    }
  }
  return true;
}

std::string seed_text(const std::vector<uint8_t>& bytes) {
  const auto plain = [](uint8_t b) { return b > ' ' && b < 0x7F && b != '"' && b != '#'; };
  std::string text;
  int on_line = 0;
  const auto token = [&](const std::string& t) {
    text += (on_line == 0 ? "" : " ") + t;
    if (++on_line == 16) {
      text += '\n';
      on_line = 0;
    }
  };
  for (size_t i = 0; i < bytes.size();) {
    size_t run = 0;
    while (i + run < bytes.size() && plain(bytes[i + run])) ++run;
    // A shorter run goes out byte by byte: "abc" becomes 0x61 0x62 0x63.
    if (run >= 4) {
      token('"' + std::string(bytes.begin() + static_cast<std::ptrdiff_t>(i),
                              bytes.begin() + static_cast<std::ptrdiff_t>(i + run)) + '"');
      i += run;
      continue;
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02x", bytes[i]);
    token(hex);
    ++i;
  }
  if (on_line != 0) text += '\n';
  return text;
}

bool seed_file_bytes(const std::filesystem::path& path, std::vector<uint8_t>& bytes, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path.string() + ": cannot read";
    return false;
  }
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (path.extension() == ".level") {
    // This replaces what the vector held, while seed_bytes below appends to it and leaves the
    // earlier tokens' bytes there on failure.
    bytes.assign(text.begin(), text.end());
    return true;
  }
  if (!seed_bytes(text, bytes, error)) {
    error = path.string() + ": " + error;
    return false;
  }
  return true;
}

}  // namespace nightrun::fuzz
