#include "level/play.h"

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/data_dir.h"
#include "common/source_files.h"
#include "level/levelform.h"
#include "platform/files.h"
#include "shell/gamedata.h"

#ifndef NIGHTRUN_INSTALLED_GAME
#define NIGHTRUN_INSTALLED_GAME ""
#endif

extern char** environ;

namespace nightrun::levelfile {

namespace fs = std::filesystem;

namespace {

constexpr int exit_failure = 2;

// What the game opens by bare name besides the level.
constexpr std::array game_data = {shell::plyrgfx_file, shell::blokgfx_file, shell::sprgfx_file, shell::sfx_file,
                                  shell::music_file};

// Signals that end a play: passed on to the game, which ends of them.
constexpr std::array passed_signals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

int fail(const std::string& line) {
  std::fprintf(stderr, "nightrun-level: %s\n", line.c_str());
  return exit_failure;
}

bool executable(const fs::path& path) {
  std::error_code code;
  return fs::is_regular_file(path, code) && access(path.c_str(), X_OK) == 0;
}

bool holds_play_data(const fs::path& dir) {
  std::error_code code;
  for (const char* name : game_data)
    if (!fs::exists(dir / name, code)) return false;
  return true;
}

// The directory the game runs in; removed with what is in it when the object goes.
class PlayDir {
 public:
  PlayDir() {
    const fs::path base = platform::temp_directory(problem_);
    if (base.empty()) {
      problem_ = "cannot make a directory to play in: " + problem_;
      return;
    }
    std::string pattern = (base / "nightrun-play-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      problem_ = pattern + ": cannot make a directory to play in: " + std::strerror(errno);
      return;
    }
    path_ = pattern;
  }
  ~PlayDir() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);  // removes the links, not what they name
  }
  PlayDir(const PlayDir&) = delete;
  PlayDir& operator=(const PlayDir&) = delete;
  [[nodiscard]] const fs::path& path() const { return path_; }
  [[nodiscard]] const std::string& problem() const { return problem_; }

 private:
  fs::path path_;
  std::string problem_;
};

// The game's data: DIR when given; the current directory when it holds all
// of it; else where the other tools look from a directory without data (the
// play directory, still empty), so a directory holding only levels does not
// stop the search.
std::optional<fs::path> find_play_data(const std::string& given, const fs::path& empty_dir, std::string& looked) {
  std::error_code code;
  if (!given.empty()) return fs::absolute(given, code);
  if (holds_play_data(".")) return fs::absolute(".", code);
  // Looked for from the play directory: a relative $NIGHTRUN_DATA_DIR is taken from here first.
  if (const char* env = std::getenv("NIGHTRUN_DATA_DIR"); env != nullptr && *env != '\0')
    setenv("NIGHTRUN_DATA_DIR", fs::absolute(env, code).c_str(), 1);
  const fs::path here = fs::current_path(code);
  fs::current_path(empty_dir, code);
  const auto found = tools::find_data_dir("", looked);
  if (!here.empty()) fs::current_path(here, code);
  if (!found) return std::nullopt;
  return fs::absolute(*found, code).lexically_normal();
}

// Starts the game in `dir` with the signals the tool waits for unblocked
// again; false with `error` set when it cannot be started.
bool spawn_game(const fs::path& game, const std::vector<std::string>& args, const fs::path& dir,
                const sigset_t& mask, pid_t& pid, std::string& error) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawnattr_setsigmask(&attributes, &mask);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  std::string program = game.string();
  std::vector<std::string> words = args;
  std::vector<char*> argv{program.data()};
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int result = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (result != 0) error = program + ": cannot start the game: " + std::strerror(result);
  return result == 0;
}

// Waits for the game, passing on every signal in `waited` but SIGCHLD.
// The game's wait status.
int wait_for_game(pid_t pid, const sigset_t& waited) {
  for (;;) {
    siginfo_t info{};
    const int got = sigwaitinfo(&waited, &info);
    if (got < 0) continue;  // EINTR
    if (got != SIGCHLD) {
      kill(pid, got);
      continue;
    }
    int status = 0;
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid) return status;
  }
}

}  // namespace

std::optional<fs::path> find_game(std::string& looked) {
  if (const char* env = std::getenv("NIGHTRUN_GAME"); env != nullptr && *env != '\0') {
    if (executable(env)) return fs::path(env);
    looked = std::string("NIGHTRUN_GAME names ") + env + ", which is not an executable file";
    return std::nullopt;
  }
  std::vector<fs::path> places;
  std::error_code code;
  const fs::path exe = fs::read_symlink("/proc/self/exe", code);
  if (!code) {
    places.push_back(exe.parent_path() / ".." / "run" / "nightrun");
    places.push_back(exe.parent_path() / ".." / "lib" / "games" / "nightrun" / "nightrun");
  }
  if (*NIGHTRUN_INSTALLED_GAME != '\0') places.emplace_back(NIGHTRUN_INSTALLED_GAME);
  looked = "the game is not found (looked for";
  for (size_t i = 0; i < places.size(); ++i) {
    const fs::path place = places[i].lexically_normal();
    if (executable(place)) return place;
    looked += (i == 0 ? " " : ", ") + place.string();
  }
  looked += "; set NIGHTRUN_GAME to the game's executable)";
  return std::nullopt;
}

namespace {

int fail_lines(const std::string& lines) {
  report_lines("nightrun-level", lines);
  return exit_failure;
}

struct Ending {
  int code = exit_failure;  // the exit code when it ended by itself
  int signal_number = 0;    // the signal it died of otherwise
};

Ending run_game(const PlayOptions& options, const sigset_t& waited, const sigset_t& before) {
  Form form = Form::binary;
  std::string error;
  const std::optional<Bytes> level = read_level_bytes(options.level, form, error);
  if (!level) return {fail_lines(error)};
  if (options.verbose) std::fprintf(stderr, "nightrun-level: %s: read as %s\n", options.level.c_str(), form_name(form));

  std::string looked;
  const std::optional<fs::path> game = find_game(looked);
  if (!game) return {fail(looked)};
  const PlayDir dir;
  if (dir.path().empty()) return {fail(dir.problem())};
  const std::optional<fs::path> data = find_play_data(options.data_dir, dir.path(), looked);
  if (!data) return {fail(looked)};
  for (const char* name : game_data) {
    std::error_code code;
    if (!fs::exists(*data / name, code))
      return {fail((*data / name).string() + ": not there, and the game needs it")};
    fs::create_symlink(*data / name, dir.path() / name, code);
    if (code) return {fail((dir.path() / name).string() + ": cannot link the game's data: " + code.message())};
  }
  const std::string level_path = (dir.path() / shell::level_file).string();
  if (!tools::write_output(level_path, *level, error)) return {fail(error)};
  if (options.verbose)
    std::fprintf(stderr, "nightrun-level: playing it with %s and the data in %s\n", game->c_str(), data->c_str());

  pid_t pid = -1;
  if (!spawn_game(*game, options.game_args, dir.path(), before, pid, error)) return {fail(error)};
  const int status = wait_for_game(pid, waited);
  if (WIFEXITED(status)) return {WEXITSTATUS(status)};
  return {exit_failure, WTERMSIG(status)};
}

}  // namespace

int play(const PlayOptions& options) {
  // Blocked from here on: a signal that comes before the game has started
  // waits for it, and none ends the tool before the play directory is gone.
  sigset_t waited, before;
  sigemptyset(&waited);
  sigaddset(&waited, SIGCHLD);
  for (int signal_number : passed_signals) {
    struct sigaction action {};
    sigaction(signal_number, nullptr, &action);
    if (action.sa_handler != SIG_IGN) sigaddset(&waited, signal_number);  // an ignored one stays ignored
  }
  signal(SIGCHLD, SIG_DFL);
  sigprocmask(SIG_BLOCK, &waited, &before);
  const Ending ending = run_game(options, waited, before);
  if (ending.signal_number == 0) {
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return ending.code;
  }
  // The game died of a signal: the tool dies of the same one, so whoever
  // started it sees how the game ended.
  std::fflush(nullptr);
  signal(ending.signal_number, SIG_DFL);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  raise(ending.signal_number);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, ending.signal_number);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(ending.signal_number);
  return 128 + ending.signal_number;  // a signal that does not end a process by default
}

}  // namespace nightrun::levelfile
