// Allegro's digital sound with its mixing paced by a thread of ours, so that
// an effect or the music's stop is heard a few tens of ms after the game
// asks for it.
#pragma once

namespace nightrun::platform {

// Periods of the sound device's buffer when allegro.cfg does not set them
// ([sound] alsa_fragsize in frames, alsa_numfrags).
inline constexpr int default_fragment_frames = 128;
inline constexpr int default_fragments = 9;

// How often the mixing thread looks whether the device has room for a period
// (a third of a default period).
inline constexpr int mixing_interval_us = 1000;

// install_sound(digi, midi, nullptr), with three changes: the device's
// buffer is short unless allegro.cfg says otherwise; the sound driver's
// mixing runs on a thread of ours that looks for room in the device's buffer
// every 1 ms (Allegro's own background thread looks every 10 ms, too
// seldom for a short buffer); and that thread, and the threads the sound
// driver starts itself (the sound server's client library's, when ALSA
// plays through a sound server), run at real-time priority where the system
// grants it, raised priority otherwise. Allegro's result.
int install_sound_output(int digi, int midi);

// What the mixing thread was granted: "real-time", "raised" or "normal"
// (empty before install_sound_output or without a sound driver).
[[nodiscard]] const char* mixing_priority();

// Real-time priority `realtime` (1 to 99, round-robin among equals) for the
// calling thread where the system grants it, else a raised nice value, else
// nothing: "real-time", "raised" or "normal". The threads that carry sound
// have it, so a busy machine does not make them late. With `realtime` 0,
// only the raised nice value: for work with time to spare, which must not
// hold up a sound server's own real-time threads.
const char* raise_thread_priority(int realtime);

}  // namespace nightrun::platform
