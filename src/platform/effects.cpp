/*
 * A set listener takes the place of Allegro's playback, and a null sample is dropped before either
 * sees it.
 */
#include "platform/effects.h"

namespace nightrun::platform {

EffectListener effect_listener = nullptr;

void play_effect(SAMPLE* sample, int volume, int pan, int pitch) {
  if (sample == nullptr) return;
  if (effect_listener != nullptr) {
    effect_listener(sample, volume, pan, pitch);
    return;
  }
  play_sample(sample, volume, pan, pitch, 0);
}

}  // namespace nightrun::platform
