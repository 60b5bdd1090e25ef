// Running the game's passes headlessly, one frame at a time, with scripted
// input: shared by the replay tool and the tests.
#pragma once

#include <cstdint>
#include <cstdio>

namespace nightrun::replay {

extern int64_t current_frame;  // the frame being run, from 1

// Joystick mode as answered at start-up, scripted joystick input, and the
// run's start values (running, player, score, shots). The level is loaded
// separately.
void begin_run(bool joystick);

// One frame with exactly `held` (Input bits) held: keyboard inputs are in
// key[] for the whole frame, joystick inputs appear at the frame's poll.
// Leaves the finished picture in the back buffer.
void run_frame(uint32_t held);

// Holds exactly `held` for the passes run next, as run_frame does, without
// running them: for callers that run single passes (the solver).
void hold(uint32_t held);

// The trace's header line and the state line of frame `n`.
void write_header(std::FILE* out);
void write_state(std::FILE* out, int64_t n);

}  // namespace nightrun::replay
