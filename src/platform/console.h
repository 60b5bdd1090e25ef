// The text-console prompts before the game's window exists.
//
// Allegro's X11 keyboard sees nothing until the window is open, so start-up
// questions are answered on the terminal the game was started from: one key,
// no Enter, no echo. Keys typed early wait in the terminal's buffer.
//
// The terminal is in single-key mode only while the questions are asked:
// it is put back before the window opens, so that however the game ends
// from then on, even by SIGKILL, the terminal is left as it was found.
// While the game plays, the terminal works as it always does (what is typed
// into it shows there); on every way out the game takes, whatever was typed
// into it meanwhile is dropped, so none of it reaches the shell.
#pragma once

namespace nightrun::platform {

// Puts the terminal into single-key mode and makes sure its settings are
// restored on every way out of the process (exit, SIGINT, SIGTERM, SIGHUP...).
void console_begin();

// Ends single-key mode once the questions are answered: the terminal's own
// settings again, and the keys typed for the questions but not read dropped.
void console_end_questions();

// Waits for one key and takes it. True for Y, y and Ctrl-Y.
// When standard input is not a terminal, one byte is read; end of input is no.
bool console_read_yes();

// Waits until a key is waiting, and leaves it there.
void console_wait_key();

// Drops every key still unread on the terminal.
void console_flush();

// Puts the terminal back as it was found, if it is not already, and drops
// whatever was typed into it and not read (safe to call more than once, from
// any thread and from a signal handler).
void console_restore();

}  // namespace nightrun::platform
