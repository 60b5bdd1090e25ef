// A datafile's structure checked before Allegro's load_datafile sees it.
//
// load_datafile trusts every count and size a file declares: a file cut short
// or damaged makes it read past its buffers, call through an empty loader slot
// or wait for ever for bytes that never come. So the game first reads the file
// itself, through Allegro's packfile layer (a file packed as a whole unpacks on
// the way), and checks every declared count and size against the bytes that
// are there and every object Allegro builds from its contents against what
// building it will read.
#pragma once

#include <optional>
#include <string>

namespace nightrun::shell {

// What is wrong with the datafile at `path`, in a few words, or nothing.
[[nodiscard]] std::optional<std::string> datafile_problem(const char* path);

}  // namespace nightrun::shell
