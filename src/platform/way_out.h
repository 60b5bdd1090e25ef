// Last words: one function run on whichever way the process ends after
// start-up (a normal exit, a fatal signal, a lost X display), once, before
// the end. It may run in a signal handler or on another thread, so it must
// keep to what is safe there (no allocation, no stdio).
#pragma once

namespace nightrun::platform {

using LastWords = void (*)();

// Sets the function (one at a time; nullptr for none).
void set_last_words(LastWords words);

// Runs it, the first time only.
void say_last_words();

}  // namespace nightrun::platform
