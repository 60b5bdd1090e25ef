// What the end-to-end tests run the real game in: a private X server, a
// private sound server, a pseudo-terminal for its prompts, and helpers that
// send keys to its window and take pictures of it.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace nightrun::e2e {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

using Environment = std::map<std::string, std::string>;

// Every wait in these tests ends on its condition or on this deadline.
inline constexpr milliseconds start_timeout{20000};

// A directory that is removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  [[nodiscard]] const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void write_file(const fs::path& path, const std::vector<uint8_t>& bytes);
void write_file(const fs::path& path, const std::string& text);
[[nodiscard]] std::vector<uint8_t> read_file(const fs::path& path);

// A run directory: every file of the built one linked in, so a test can
// replace one of them (the level, a datafile) with its own.
void link_run_dir(const fs::path& into);

// Outcome of a child process.
struct Exit {
  bool exited = false;    // false when killed by a signal
  int code = -1;          // exit code when exited
  int signal_number = 0;  // the signal otherwise
  [[nodiscard]] bool ok() const { return exited && code == 0; }
  [[nodiscard]] std::string describe() const;
};

// A child process in its own process group, ended with its group when the
// object goes (SIGTERM, then SIGKILL if it will not go).
class Process {
 public:
  struct Options {
    std::vector<std::string> argv;
    Environment env;  // added to (or replacing in) the test's own environment
    std::vector<std::string> unset;  // taken out of the environment
    fs::path cwd;
    int stdin_fd = -1;   // -1: /dev/null
    int stdout_fd = -1;  // -1: /dev/null
    int stderr_fd = -1;  // -1: /dev/null
    int terminal_fd = -1;  // when set: a new session with this as its controlling terminal
    int pass_fd = -1;      // when set: handed to the child as its descriptor 3
  };

  explicit Process(const Options& options);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  [[nodiscard]] pid_t pid() const { return pid_; }
  // The exit, once the process has ended within `timeout`.
  std::optional<Exit> wait(milliseconds timeout);
  [[nodiscard]] bool running();
  void signal(int signal_number) const;
  void kill_group();

 private:
  pid_t pid_ = -1;
  std::optional<Exit> exit_;
};

// Runs a command to its end (killing it after `timeout`); its output.
struct CommandResult {
  Exit exit;
  bool timed_out = false;
  std::string out, err;
};
CommandResult run_command(const std::vector<std::string>& argv, const Environment& env = {},
                          const fs::path& cwd = {}, milliseconds timeout = start_timeout);

// Tells a reading thread to end: the thread polls `fd()` beside its input.
class StopPipe {
 public:
  StopPipe();
  ~StopPipe();
  StopPipe(const StopPipe&) = delete;
  StopPipe& operator=(const StopPipe&) = delete;
  void raise() const;
  [[nodiscard]] int fd() const { return fds_[0]; }

 private:
  int fds_[2]{-1, -1};
};

// Collects everything a file descriptor delivers, on a thread of its own.
class Collector {
 public:
  explicit Collector(int fd);  // takes ownership of fd
  ~Collector();
  [[nodiscard]] std::string text() const;
  // Waits until the collected text contains `needle`; false on timeout.
  bool wait_for(const std::string& needle, milliseconds timeout) const;
  // Waits until nothing new has come for `quiet`; false on timeout.
  bool wait_quiet(milliseconds quiet, milliseconds timeout) const;
  // Waits until the descriptor reported its end (EOF or error).
  bool wait_closed(milliseconds timeout) const;

 private:
  void run();
  int fd_;
  StopPipe stop_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::string text_;
  bool closed_ = false;
  std::thread thread_;
};

// Xvfb on a display number of its own choosing, its one screen `screen`
// (WIDTHxHEIGHTxDEPTH) large.
class XServer {
 public:
  static constexpr const char* default_screen = "1024x768x24";
  explicit XServer(const std::string& screen = default_screen);
  ~XServer();
  [[nodiscard]] const std::string& display() const { return display_; }
  // Signals the server itself, to take it away from its clients.
  void signal(int signal_number) const { process_->signal(signal_number); }

 private:
  std::unique_ptr<Process> process_;
  std::string display_;
};

// A private pulseaudio with one null sink, reached through a private socket;
// its own home and runtime directories keep it away from any user session.
class SoundServer {
 public:
  static constexpr int rate = 44100;
  static constexpr int channels = 2;
  // With `keep_log`, the server logs at debug level and log() has it.
  explicit SoundServer(bool keep_log = false);
  ~SoundServer();
  // What a client needs to play into the null sink through ALSA's pulse plugin.
  [[nodiscard]] Environment client_env() const;
  [[nodiscard]] const std::string& server() const { return server_; }
  [[nodiscard]] std::string monitor() const;
  // The server's own log so far (debug level, when kept): among much else,
  // a line for each underrun of a client's stream ("Implicit underrun of
  // '<stream name>'").
  [[nodiscard]] std::string log() const { return log_ ? log_->text() : std::string(); }

 private:
  TempDir dir_;
  std::string server_;
  std::unique_ptr<Collector> log_;
  std::unique_ptr<Process> process_;
};

// Records the null sink's monitor (16-bit stereo at SoundServer::rate).
class Recorder {
 public:
  explicit Recorder(const SoundServer& server);
  ~Recorder();
  // Frames (one sample per channel) recorded so far.
  [[nodiscard]] size_t frames() const;
  // Blocks until at least `count` frames are recorded; false on timeout.
  bool wait_frames(size_t count, milliseconds timeout) const;
  // The recording so far, as mono (both channels averaged), -1..1.
  [[nodiscard]] std::vector<float> mono() const;
  // The recording so far as it came: interleaved 16-bit samples.
  [[nodiscard]] std::vector<int16_t> samples() const;
  // When frame `frame` of the recording had reached the recorder: the time
  // of the read that brought it (the sound server had it earlier still).
  // The last read's time for a frame not recorded yet.
  [[nodiscard]] Clock::time_point time_of(size_t frame) const;

 private:
  void run();
  struct Read {
    size_t frames;  // recorded frames once the read was done
    Clock::time_point at;
  };
  std::vector<Read> reads_;
  std::unique_ptr<Process> process_;
  int fd_ = -1;
  StopPipe stop_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<int16_t> samples_;
  std::thread thread_;
};

// A home directory for one run of the game: an ALSA configuration that sends
// its sound to `sound` or, without one, to ALSA's null device.
Environment game_env(const fs::path& home, const XServer* x, const SoundServer* sound);

// The built game, run in `dir` on a pseudo-terminal (standard input and
// output; standard error goes to a pipe of its own).
class Game {
 public:
  struct Options {
    fs::path dir;
    Environment env;
    std::vector<std::string> unset;
  };
  // `command`, when given, starts the game instead of dir/nightrun.
  explicit Game(const Options& options, const std::vector<std::string>& command = {});
  ~Game();

  // The terminal's output so far (with the terminal's own \r\n line ends).
  [[nodiscard]] std::string output() const { return out_->text(); }
  bool wait_output(const std::string& needle, milliseconds timeout = start_timeout) const {
    return out_->wait_for(needle, timeout);
  }
  [[nodiscard]] std::string errors() const { return err_->text(); }
  // Types on the terminal.
  void type(const std::string& keys) const;
  // The terminal's settings as the game's side of it sees them now.
  [[nodiscard]] termios terminal() const;
  // The settings before the game started.
  [[nodiscard]] const termios& terminal_before() const { return before_; }
  // Bytes typed on the terminal that nobody has read (what a shell would get next).
  [[nodiscard]] int unread_input() const;
  std::optional<Exit> wait(milliseconds timeout = start_timeout);
  [[nodiscard]] bool running() { return process_->running(); }
  void signal(int signal_number) const { process_->signal(signal_number); }

 private:
  int master_ = -1;
  int slave_ = -1;
  termios before_{};
  std::unique_ptr<Collector> out_;
  std::unique_ptr<Collector> err_;
  std::unique_ptr<Process> process_;
};

// The terminal's settings the same, field by field.
[[nodiscard]] bool same_settings(const termios& a, const termios& b);

// A window of the X server: found by its title with xdotool, driven with
// xdotool keys, pictured and closed through Xlib.
class Window {
 public:
  // Waits (xdotool search --sync) for the window with exactly this title.
  Window(const XServer& x, const std::string& title, milliseconds timeout = start_timeout);
  ~Window();
  [[nodiscard]] bool found() const { return id_ != 0; }
  // Why the window was not found.
  [[nodiscard]] const std::string& problem() const { return problem_; }
  [[nodiscard]] unsigned long id() const { return id_; }
  [[nodiscard]] std::pair<int, int> size() const;

  // Gives the window the keyboard (pointer in it, input focus).
  void focus() const;
  void key_down(const std::string& key) const;
  void key_up(const std::string& key) const;
  // What the window's close button does: WM_DELETE_WINDOW from the window manager.
  void close() const;

  // The window's picture, each pixel as 0xRRGGBB.
  struct Picture {
    int w = 0, h = 0;
    std::vector<uint32_t> rgb;
    [[nodiscard]] uint32_t at(int x, int y) const { return rgb[static_cast<size_t>(y) * w + x]; }
  };
  [[nodiscard]] Picture picture() const;

 private:
  void xdotool(const std::vector<std::string>& args) const;
  std::string display_;
  void* connection_ = nullptr;  // Display*
  unsigned long id_ = 0;
  std::string problem_;
};

// Waits until `condition` holds, checking every few milliseconds.
bool wait_until(const std::function<bool()>& condition, milliseconds timeout);

}  // namespace nightrun::e2e
