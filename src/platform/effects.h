// Sound effects that a frame starts: played at once through Allegro, or,
// where a listener is set (a tool that records the run), handed to it.
#pragma once

#include <allegro.h>

namespace nightrun::platform {

// Volume and pan 0-255, pitch 1000 for the sample's own.
using EffectListener = void (*)(const SAMPLE* sample, int volume, int pan, int pitch);
extern EffectListener effect_listener;

// Plays `sample` once (nothing for a null sample).
void play_effect(SAMPLE* sample, int volume, int pan, int pitch);

}  // namespace nightrun::platform
