// Shared between the replay run and its game-over routine.
#pragma once

#include <cstdint>

namespace nightrun::replay {

extern int64_t current_frame;  // the frame being run, from 1

}  // namespace nightrun::replay
