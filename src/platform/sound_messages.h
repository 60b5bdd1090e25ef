// Keeps the sound library's own diagnostics off the player's terminal.
#pragma once

namespace nightrun::platform {

// ALSA prints several lines to stderr when a machine has no sound card;
// the game then simply runs silently, so those lines are dropped.
void quiet_sound_library();

}  // namespace nightrun::platform
