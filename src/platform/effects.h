// Starting a sound effect: on Allegro's voices, or, for a tool that runs the
// passes without sound, handed to a listener that records it.
#pragma once

#include <allegro.h>

namespace nightrun::platform {

// When set, effects go here instead of to Allegro (volume 0-255, pan 0-255,
// pitch 1000 for the sample's own).
using EffectListener = void (*)(const SAMPLE* sample, int volume, int pan, int pitch);
inline EffectListener effect_listener = nullptr;

inline void play_effect(SAMPLE* sample, int volume, int pan, int pitch) {
  if (effect_listener != nullptr)
    effect_listener(sample, volume, pan, pitch);
  else
    play_sample(sample, volume, pan, pitch, 0);
}

}  // namespace nightrun::platform
