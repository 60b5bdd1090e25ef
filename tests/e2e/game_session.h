// One run of the real game as a player has it: its own X server, a terminal
// for the prompts, the window once it is up.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "harness.h"

namespace nightrun::e2e {

inline constexpr const char* joystick_question = "do you want to use a joystick?\r\n";
inline constexpr const char* calibration_prompt = "hold joystick in upper left position then press any key\r\n";
inline constexpr const char* no_joystick_line = "no joystick found: the keyboard plays (the arrow keys walk)\r\n";
inline constexpr const char* window_title = "Nightrun";

// Little-endian 32-bit values, as the level file holds them.
std::vector<uint8_t> level_values(std::initializer_list<int64_t> values);

// A run directory of its own: the built files linked in, and `level` as night.lvl.
class RunDir {
 public:
  explicit RunDir(const std::vector<uint8_t>& level);
  RunDir();  // the built files only
  [[nodiscard]] const fs::path& path() const { return dir_.path(); }

 private:
  TempDir dir_;
};

class GameSession {
 public:
  struct Options {
    fs::path dir = NIGHTRUN_RUN_DIR;
    const SoundServer* sound = nullptr;
    std::string screen = XServer::default_screen;  // the X server's screen
    std::string allegro_config;                     // written as ~/.allegrorc when not empty
    Environment env;                                // added to the game's environment
    std::vector<std::string> command;               // starts the game instead of dir/nightrun
  };
  explicit GameSession(const Options& options);

  // Starts the game in `dir` on a terminal, its sound going to `sound` or,
  // without one, to a sound server of the session's own.
  // `command`, when given, starts the game instead of dir/nightrun (with
  // `env` added to its environment).
  explicit GameSession(const fs::path& dir = NIGHTRUN_RUN_DIR, const SoundServer* sound = nullptr,
                       const std::vector<std::string>& command = {}, const Environment& env = {});

  Game& game() { return *game_; }
  XServer& x() { return x_; }

  // Waits for the question, answers it with `key` and waits for the window.
  // Empty when either did not come (the test has failed then).
  Window* answer_and_wait_for_window(const std::string& key = "n");
  // The window found by the latest answer_and_wait_for_window.
  [[nodiscard]] Window* window() const { return window_.get(); }

  // Holds `key` until the game has ended, then lets it go.
  std::optional<Exit> hold_until_exit(const std::string& key);

  // Expects exit code 0 and the terminal as it was.
  void expect_clean_end(const std::optional<Exit>& exit);

  // Ends a game whose end is not what is tested: SIGTERM (the way out by
  // Esc fades the screen slowly), which must still put the terminal back.
  void terminate();

 private:
  XServer x_;
  std::unique_ptr<SoundServer> own_sound_;
  TempDir home_;
  std::unique_ptr<Game> game_;
  std::unique_ptr<Window> window_;
};

}  // namespace nightrun::e2e
