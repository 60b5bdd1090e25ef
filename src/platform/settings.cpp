/*
 * Turns the text of two configuration entries into screen settings. Each parser trims its text,
 * compares words without regard to case and returns an empty optional for what it does not accept.
 * The reader starts from the defaults and overwrites one only with a parsed value, so a refused
 * text costs a warning and an absent entry passes silently.
 */
#include "platform/settings.h"

#include "platform/messages.h"

#include <allegro.h>

#include <cctype>
#include <charconv>

namespace nightrun::platform {

namespace {

constexpr const char* section = "nightrun";
constexpr int largest_scale = 64;  // far beyond any screen; keeps sizes well inside int

// Only `text` is lowered, so `word` must be given in lower case: "YES" matches "yes", but nothing
// would match "Yes".
bool same_word(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != word[i]) return false;
  return true;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

std::string shown(const char* text) { return shortened(text); }

}  // namespace

std::optional<bool> parse_fullscreen(std::string_view text) {
  text = trimmed(text);
  for (std::string_view yes : {"yes", "true", "on", "1"})
    if (same_word(text, yes)) return true;
  for (std::string_view no : {"no", "false", "off", "0"})
    if (same_word(text, no)) return false;
  return std::nullopt;
}

std::optional<int> parse_scale(std::string_view text) {
  text = trimmed(text);
  if (same_word(text, "auto")) return scale_auto;
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use: "2x" gives 2 with `end` at the x, and
  // is refused. 0 is refused as well, so a number can never pass for scale_auto.
  if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > largest_scale)
    return std::nullopt;
  return value;
}

ScreenSettings read_screen_settings(std::vector<std::string>& warnings) {
  ScreenSettings settings;
  if (const char* text = get_config_string(section, "fullscreen", nullptr)) {
    if (const auto value = parse_fullscreen(text))
      settings.fullscreen = *value;
    else
      warnings.push_back("[nightrun] fullscreen = " + shown(text) + ": not yes or no; using no");
  }
  if (const char* text = get_config_string(section, "scale", nullptr)) {
    if (const auto value = parse_scale(text))
      settings.scale = *value;
    else
      warnings.push_back("[nightrun] scale = " + shown(text) + ": not auto or a whole number from 1 to " +
                         std::to_string(largest_scale) + "; using auto");
  }
  return settings;
}

}  // namespace nightrun::platform
