// What the fuzz targets share: the input handed over as a file (the game's
// loaders open paths), and the one-time set-up of a headless Allegro.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/files.h"

namespace nightrun::fuzz {

// One file in memory for a whole run, its bytes replaced by each input, so
// an input costs no new file.
const platform::MemoryFile& input_file(const uint8_t* data, size_t size);

// Allegro without display or sound, in 8-bit colour, once per process.
void start_allegro_once();

}  // namespace nightrun::fuzz
