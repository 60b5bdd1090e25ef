// Running the game's step headlessly, one frame at a time, with scripted
// input: shared by the replay tool and the tests.
#pragma once

#include <cstdint>
#include <cstdio>

#include "shell/input.h"

namespace nightrun::replay {

extern int64_t current_frame;  // the frame being run, from 1

// The run's start values (running, player, score, shots) with the joystick
// mode as answered at start-up. The level is loaded separately.
void begin_run(bool joystick);

// One frame of the game's step with exactly `held` held. Leaves the finished
// picture in the back buffer; false when a deadly contact ended the frame.
bool run_frame(Input held);

// The trace's header line and the state line of frame `n`.
void write_header(std::FILE* out);
void write_state(std::FILE* out, int64_t n);

}  // namespace nightrun::replay
