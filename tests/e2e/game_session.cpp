/*
 * Drives one run of the game from a test: prepares its directory, environment, X server and sound,
 * starts it on a terminal, and checks how it ends. The prompt must be answered through
 * answer_and_wait_for_window before hold_until_exit, which uses the window found there. Failures
 * are reported to gtest with the game's terminal and stderr text.
 */
#include "game_session.h"

#include <csignal>

namespace nightrun::e2e {

std::vector<uint8_t> level_values(std::initializer_list<int64_t> values) {
  std::vector<uint8_t> bytes;
  // Keeps the low 32 bits, lowest byte first: 360 becomes 68 01 00 00 and -1 becomes FF FF FF FF
  // (hex).
  for (int64_t v : values)
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
  return bytes;
}

RunDir::RunDir() { link_run_dir(dir_.path()); }

RunDir::RunDir(const std::vector<uint8_t>& level) : RunDir() {
  // The delegated constructor may have linked a night.lvl here, and write_file throws on a link,
  // so it goes first.
  fs::remove(dir_.path() / "night.lvl");
  write_file(dir_.path() / "night.lvl", level);
}

GameSession::GameSession(const Options& options) : x_(options.screen) {
  const SoundServer* sound = options.sound;
  if (sound == nullptr) sound = (own_sound_ = std::make_unique<SoundServer>()).get();
  Game::Options game;
  game.dir = options.dir;
  game.env = game_env(home_.path(), &x_, sound);
  // Laid over game_env's values, so a test's own setting wins.
  for (const auto& [name, value] : options.env) game.env[name] = value;
  if (!options.allegro_config.empty()) write_file(home_.path() / ".allegrorc", options.allegro_config);
  game_ = std::make_unique<Game>(game, options.command);
}

GameSession::GameSession(const fs::path& dir, const SoundServer* sound, const std::vector<std::string>& command,
                         const Environment& env)
    : GameSession(Options{dir, sound, XServer::default_screen, {}, env, command}) {}

Window* GameSession::answer_and_wait_for_window(const std::string& key) {
  if (!game_->wait_output(joystick_question)) {
    ADD_FAILURE() << "no joystick question; terminal: " << game_->output() << "\nstderr: " << game_->errors();
    return nullptr;
  }
  game_->type(key);
  window_ = std::make_unique<Window>(x_, window_title);
  if (!window_->found()) {
    ADD_FAILURE() << window_->problem() << "; terminal: " << game_->output()
                  << "\nstderr: " << game_->errors();
    return nullptr;
  }
  return window_.get();
}

std::optional<Exit> GameSession::hold_until_exit(const std::string& key) {
  // The key goes to whichever window has the focus, so this comes first.
  window_->focus();
  window_->key_down(key);
  auto exit = game_->wait();
  window_->key_up(key);
  return exit;
}

void GameSession::expect_clean_end(const std::optional<Exit>& exit) {
  ASSERT_TRUE(exit.has_value()) << "the game did not end; stderr: " << game_->errors();
  EXPECT_TRUE(exit->ok()) << exit->describe() << "; stderr: " << game_->errors();
  EXPECT_TRUE(same_settings(game_->terminal(), game_->terminal_before())) << "terminal settings not restored";
}

void GameSession::terminate() {
  game_->signal(SIGTERM);
  const auto exit = game_->wait();
  ASSERT_TRUE(exit.has_value()) << "the game does not end on SIGTERM";
  // An exit with a code fails here, even code 0: the signal itself must have ended the game.
  EXPECT_TRUE(!exit->exited && exit->signal_number == SIGTERM) << exit->describe();
  EXPECT_TRUE(same_settings(game_->terminal(), game_->terminal_before())) << "terminal settings not restored";
}

}  // namespace nightrun::e2e
