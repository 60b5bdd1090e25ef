/*
 * Function-local statics keep one file and one Allegro set-up for the whole process, and a failure
 * in either aborts.
 */
#include "fuzz_input.h"

#include <allegro.h>

#include <cerrno>
#include <cstdlib>

namespace nightrun::fuzz {

// The next call replaces the bytes behind the returned reference.
const platform::MemoryFile& input_file(const uint8_t* data, size_t size) {
  static platform::MemoryFile file;
  if (!file.assign(data, size)) std::abort();
  return file;
}

void start_allegro_once() {
  static const bool started = [] {
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) std::abort();
    set_color_depth(8);
    set_color_conversion(COLORCONV_NONE);
    return true;
  }();
  (void)started;
}

}  // namespace nightrun::fuzz
