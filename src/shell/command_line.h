// The options every program of the game answers alike.
#pragma once

#include <string_view>

namespace nightrun::shell {

// --help prints `usage` on standard output, --version the program's name and
// the game's version. True when `arg` was one of them: the program is done.
bool answered_help_or_version(std::string_view arg, const char* program, const char* usage);

}  // namespace nightrun::shell
