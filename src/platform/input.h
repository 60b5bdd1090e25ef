// The keys and the stick, sampled once a frame into the one input value the
// passes read.
#pragma once

#include "shell/input.h"

namespace nightrun::platform {

// Starts noting every key press between two samples and makes the window's
// close button act as Esc. Forgets the keys pressed before (as clear_keybuf
// lets go of those held), not a click on the close button.
void start_input();

// The keys held now or pressed since the latest sample (a tap shorter than
// a frame counts as held in the frame), Esc also for the close button, and
// the stick as it reads now.
[[nodiscard]] Input sample_input();

// The stick alone, as it reads now.
[[nodiscard]] Input sample_stick();

}  // namespace nightrun::platform
