// Any bytes as the file a tool reads: a level in either form (read from a
// file, as the tools read it, with its bound), and an input script. Nothing
// may crash; what is refused is refused in a few short lines; a file above
// its bound is refused by its size, whatever it holds.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/messages.h"
#include "level/levelform.h"
#include "platform/files.h"
#include "shell/script.h"

namespace {

using namespace nightrun;

size_t lines_in(const std::string& text) {
  size_t lines = text.empty() ? 0 : 1;
  for (char c : text) lines += c == '\n';
  return lines;
}

// Errors are listed up to the limit, then counted: a few lines of bounded length.
void check_report(const std::string& error) {
  if (lines_in(error) > platform::error_list_limit + 3) std::abort();
  size_t longest = 0, length = 0;
  for (char c : error) {
    length = c == '\n' ? 0 : length + 1;
    longest = std::max(longest, length);
  }
  if (longest > 512 + platform::quote_limit) std::abort();  // the path, a message and one short quote
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const platform::MemoryFile file(data, size);
  if (!file.ok()) return 0;

  // The bound: a limit taken from the input itself, on both sides of its size.
  const size_t limit = size == 0 ? 0 : data[0] % 2 == 0 ? size - 1 : size;
  std::vector<uint8_t> read;
  std::string error;
  const bool within = platform::read_regular_file(file.path().c_str(), read, error, limit);
  if (within != (size <= limit) || (within && read != std::vector<uint8_t>(data, data + size))) std::abort();

  levelfile::Form form = levelfile::Form::binary;
  error.clear();
  const std::optional<levelfile::Bytes> bytes = levelfile::read_level_bytes(file.path(), form, error);
  if (!bytes) check_report(error);
  if (bytes && form == levelfile::Form::binary && *bytes != levelfile::Bytes(data, data + size)) std::abort();
  error.clear();
  const std::optional<levelfile::LevelFile> level = levelfile::read_level_any(file.path(), form, error);
  if (!level) check_report(error);
  if (level && form == levelfile::Form::text && (!bytes || levelfile::encode(*level) != *bytes)) std::abort();

  replay::Script script;
  error.clear();
  if (replay::parse_script({reinterpret_cast<const char*>(data), size}, script, error)) {
    for (const replay::Span& span : script.spans)
      if (span.frames < 1) std::abort();
  } else {
    check_report(error);
  }
  return 0;
}
