// Tracker-module music beside Allegro's digital sound.
//
// A small module player: libopenmpt decodes the module, and the mix is fed to
// a deep stream of its own on the sound driver's ALSA device (or, without
// one, to an Allegro audio stream), while the music holds its share of
// Allegro's voices beside the sound effects. Only one module plays at a time.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace nightrun::platform {

struct Module;  // a loaded module; lives until the process ends

// Claims `channels` digital voices for the music. Negative when the installed
// sound driver cannot give them all. With no sound device (Allegro's no-sound
// driver) it succeeds and the music stays silent.
int install_mod(int channels);

// Opens the music's own stream on ALSA's device, before the sound driver
// starts: a stream opened beside the driver's short one while that one plays
// can make the sound server find the short one empty. install_mod keeps it
// where the driver turns out to be ALSA's at the same rate, else closes it.
void open_mod_stream();

// Loads a module file; nullptr when it cannot be read or decoded
// (mod_error() then says why).
Module* load_mod(const char* path);
const std::string& mod_error();

// The module's number of pattern channels.
int module_channels(const Module* module);

// 0 (silent) to 255 (full).
void set_mod_volume(int volume);

// Starts `module` from its beginning; it repeats for ever when `loop` is non-zero.
void play_mod(Module* module, int loop);

// Silences the music.
void stop_mod();

// The rate the music is rendered at: the sound driver's mixing rate, or
// 44100 Hz when no sound driver is mixing.
int mod_mix_rate();

// Renders the next stretch of the playing music, at the current volume, into
// `stereo` (interleaved left/right signed 16-bit frames at mod_mix_rate()):
// silence when nothing plays or a non-looping module has ended. This is what
// feeds the music's stream; tests call it directly to hear the music without a
// sound device.
void render_mod(std::span<std::int16_t> stereo);

}  // namespace nightrun::platform
