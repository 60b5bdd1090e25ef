// How a headless run ends: the trace's last line, and an error for every
// --shot frame the run did not reach.
#pragma once

namespace nightrun::replay {

// Prints "HOW N" for the frame the run ended in ("end", "esc", "game-over");
// the tool's exit code.
int end_of_run(const char* how);

}  // namespace nightrun::replay
