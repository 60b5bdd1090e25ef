// The text-console prompts before the game's window exists.
//
// Allegro's X11 keyboard sees nothing until the window is open, so start-up
// questions are answered on the terminal the game was started from: one key,
// no Enter, no echo. Keys typed early wait in the terminal's buffer.
#pragma once

namespace nightrun::platform {

// Puts the terminal into single-key mode and makes sure its settings are
// restored on every way out of the process (exit, SIGINT, SIGTERM, SIGHUP...).
void console_begin();

// Waits for one key and takes it. True for Y, y and Ctrl-Y.
// When standard input is not a terminal, one byte is read; end of input is no.
bool console_read_yes();

// Waits until a key is waiting, and leaves it there.
void console_wait_key();

// Drops every key still unread on the terminal.
void console_flush();

// Puts the terminal back as it was found (safe to call more than once).
void console_restore();

}  // namespace nightrun::platform
