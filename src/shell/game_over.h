// The one way the game ends after start-up.
#pragma once

namespace nightrun::shell {

inline constexpr int end_volume = 255;
inline constexpr int fade_speed = 1;  // the slowest fade
inline constexpr int press_esc_colour = 48;

// With running at -1 (a deadly contact) shows the game-over screen until Esc;
// then stops the music, plays the end sound, fades to black and ends the
// process with exit code 0.
[[noreturn]] void game_over();

// Steps before the fade: throws the interrupted frame away, stops the music,
// starts the end sound, and while running is -1 shows game-over frames until
// Esc (or the window's close button).
void show_game_over_screen();

// One frame of the game-over screen into the back buffer: the blocks, the
// deadly objects, the player running on the spot and "press esc".
void draw_game_over_frame();

}  // namespace nightrun::shell
