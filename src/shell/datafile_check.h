// A datafile's structure checked before Allegro's load_datafile sees it.
//
// load_datafile trusts every count and size a file declares: a file cut short
// or damaged makes it read past its buffers, allocate what a wrapped size
// says, call through an empty loader slot or wait for ever for bytes that
// never come; and once any object fails to load it frees the objects loaded
// so far twice. So the game first reads the file itself, through Allegro's
// packfile layer (a file packed as a whole unpacks on the way), and checks
// every declared count and size against the bytes that are there, and every
// object of every type the loader builds (bitmaps, run-length and compiled
// sprites, fonts of all three layouts, samples, MIDI, palettes, properties,
// nested datafiles) against exactly what building it reads, so that no object
// it lets through can fail to load or be freed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace nightrun::shell {

// Far beyond any picture or sound the game has, packed or unpacked.
inline constexpr size_t max_datafile_bytes = 256u << 20;

// What is wrong with the datafile at `path`, in a few words, or nothing.
[[nodiscard]] std::optional<std::string> datafile_problem(const char* path);

}  // namespace nightrun::shell
