// Any bytes as a datafile: the game's structure check reads them, and
// whatever it lets through Allegro's load_datafile must load without a fault.
#include <allegro.h>

#include <cstdint>
#include <cstdlib>

#include "fuzz_input.h"
#include "shell/datafile_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nightrun::fuzz::start_allegro_once();
  const nightrun::fuzz::MemoryFile file(data, size);
  if (nightrun::shell::datafile_problem(file.path().c_str())) return 0;
  DATAFILE* loaded = load_datafile(file.path().c_str());
  if (loaded == nullptr) std::abort();  // the check passed a file Allegro cannot read
  unload_datafile(loaded);
  return 0;
}
