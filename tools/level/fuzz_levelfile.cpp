// Any bytes, read as a level file and as a text description: nothing may
// crash, a well-formed file must come back unchanged through the text, and
// every text that parses must survive a second trip.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "level/levelcheck.h"
#include "level/levelfile.h"

using namespace nightrun::levelfile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Scan result = scan({data, size});
  const Pictures pictures{"fuzz.dat", {true, false, true}, {}};
  (void)check(result, pictures, pictures);
  std::vector<ParseError> errors;
  if (result.well_formed()) {
    const LevelFile back = parse(print(result.level), errors);
    if (!errors.empty() || encode(back) != Bytes(data, data + size)) std::abort();
  }
  const LevelFile parsed = parse({reinterpret_cast<const char*>(data), size}, errors);
  if (errors.empty()) {
    const LevelFile again = parse(print(parsed), errors);
    if (!errors.empty() || encode(again) != encode(parsed)) std::abort();
  }
  return 0;
}
