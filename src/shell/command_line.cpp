/*
 * Answers --help and --version on standard output; for other arguments it prints nothing and
 * returns false.
 */
#include "shell/command_line.h"

#include <cstdio>

namespace nightrun::shell {

bool answered_help_or_version(std::string_view arg, const char* program, const char* usage) {
  if (arg == "--help") {
    std::fputs(usage, stdout);
  } else if (arg == "--version") {
    std::printf("%s %s\n", program, NIGHTRUN_VERSION);
  } else {
    return false;
  }
  return true;
}

}  // namespace nightrun::shell
