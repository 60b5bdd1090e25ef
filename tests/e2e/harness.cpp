/*
 * Runs programs for the end-to-end tests and watches them from outside: child processes, their
 * output, a private X server and sound server, a recorder, the game on a pseudo-terminal, and its
 * window. Everything started goes through Process, which puts each child in a process group of its
 * own and ends it on destruction. Output is read by background threads that store it under a mutex
 * and wake waiting callers through a condition variable; a StopPipe gets such a thread out of
 * poll. Most waits take a timeout and report failure by their result, while failed set-up throws.
 */
#include "harness.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

namespace nightrun::e2e {

namespace {

// The pause between two looks in Process::wait and wait_until, so an event is noticed up to about
// 5 ms late.
constexpr milliseconds poll_step{5};

// Reads errno, so it must be called straight after the call that failed, before anything else can
// overwrite it.
[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Both ends are close-on-exec, so a child started elsewhere in the test does not keep a copy. A
// stray copy of the write end would hold back the end of input from the reader.
void make_pipe(int fds[2]) {
  if (pipe2(fds, O_CLOEXEC) != 0) fail("pipe");
}

// Setting the descriptor to -1 makes a second call harmless; closing the old number again could
// hit a descriptor opened since.
void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// The test's own environment with `env` laid over it and `unset` taken out.
std::vector<std::string> merged_environment(const Environment& env, const std::vector<std::string>& unset) {
  Environment all;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    // Splits at the first equals sign, so "A=b=c" gives the name A and the value "b=c". An entry
    // without one is dropped.
    const auto equals = text.find('=');
    if (equals != std::string::npos) all[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : env) all[name] = value;
  // Taken out last, so a name in both `env` and `unset` ends up unset.
  for (const std::string& name : unset) all.erase(name);
  std::vector<std::string> out;
  for (const auto& [name, value] : all) out.push_back(name + "=" + value);
  return out;
}

// The result points into `strings`, which must outlive it and stay unchanged. The null at the end
// is what the exec call needs to find the end of the list.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Reads what is there without blocking; false at end of input.
bool drain(int fd, std::string& into) {
  char chunk[4096];
  for (;;) {
    // Needs a non-blocking descriptor: once the data is used up, the read must fail with EAGAIN,
    // which ends the loop with true. On a blocking one it would hang here instead.
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got > 0) {
      into.append(chunk, static_cast<size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;  // EOF, or EIO from a terminal whose other side is gone
  }
}

fs::path built_run_dir() { return NIGHTRUN_RUN_DIR; }

}  // namespace

// ---------------------------------------------------------------- files

TempDir::TempDir() {
  // mkdtemp writes the chosen name over the six X characters, hence a string of our own that can
  // be changed.
  std::string pattern = (fs::temp_directory_path() / "nightrun-e2e-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) fail("mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Removes links themselves and does not follow them, so the built files behind a linked run
  // directory stay. The error code keeps the destructor from throwing.
  fs::remove_all(path_, ignored);
}

void write_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
  // Run directories link the built files: writing through a link would spoil them.
  if (fs::is_symlink(path)) throw std::runtime_error("will not write through the link " + path.string());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void write_file(const fs::path& path, const std::string& text) {
  write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void link_run_dir(const fs::path& into) {
  for (const auto& entry : fs::directory_iterator(built_run_dir())) {
    // Subdirectories are left out; only files directly in the built directory get a link.
    if (!entry.is_regular_file()) continue;
    fs::create_symlink(entry.path(), into / entry.path().filename());
  }
}

// ---------------------------------------------------------------- processes

std::string Exit::describe() const {
  if (exited) return "exit code " + std::to_string(code);
  return std::string("killed by signal ") + std::to_string(signal_number) + " (" + strsignal(signal_number) + ")";
}

Process::Process(const Options& options) {
  // Everything that allocates is done before the fork. Another thread may hold the allocator's
  // lock at that moment, and in the child nobody would ever release it.
  std::vector<std::string> argv = options.argv;
  std::vector<std::string> envp = merged_environment(options.env, options.unset);
  std::vector<char*> argv_p = pointers(argv);
  std::vector<char*> envp_p = pointers(envp);
  const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  const std::string cwd = options.cwd.string();

  pid_ = fork();
  if (pid_ < 0) fail("fork");
  if (pid_ == 0) {
    // Only calls that are safe after fork in a threaded program from here on.
    if (options.terminal_fd >= 0) {
      // Only a session leader without a controlling terminal can take one, so setsid has to come
      // before TIOCSCTTY. It also makes the child the leader of a new group, which the kills by
      // -pid_ rely on.
      setsid();
      ioctl(options.terminal_fd, TIOCSCTTY, 0);
    } else {
      setpgid(0, 0);
    }
    const int term = options.terminal_fd;
    // Each stream takes its own descriptor if given, else the terminal, else /dev/null. The game
    // sets a terminal and stderr_fd, so it gets the terminal as 0 and 1 and a pipe as 2.
    const int in = options.stdin_fd >= 0 ? options.stdin_fd : (term >= 0 ? term : null_fd);
    const int out = options.stdout_fd >= 0 ? options.stdout_fd : (term >= 0 ? term : null_fd);
    const int err = options.stderr_fd >= 0 ? options.stderr_fd : (term >= 0 ? term : null_fd);
    const int pass = options.pass_fd;
    // Move the passed descriptor above 3 first, so the dup2s below cannot clobber it.
    const int pass_high = pass >= 0 ? fcntl(pass, F_DUPFD, 10) : -1;
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (pass_high >= 0) dup2(pass_high, 3);
    // Closes whatever else the child inherited, from 4 up when a descriptor was passed as 3, else
    // from 3 up. Pipe ends belonging to other helpers would otherwise stay open as long as this
    // child lives.
    close_range(pass_high >= 0 ? 4 : 3, ~0U, 0);
    ::signal(SIGPIPE, SIG_DFL);
    // A failed chdir shows as exit code 126, a failed exec as 127. _exit leaves out the exit
    // handlers and stream buffers copied from the test process, which would otherwise run or be
    // written twice.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    execvpe(argv_p[0], argv_p.data(), envp_p.data());
    _exit(127);
  }
  // The child does it too, whichever comes first. Not for a new session:
  // a group leader cannot start one.
  if (options.terminal_fd < 0) setpgid(pid_, pid_);
  close(null_fd);
}

Process::~Process() {
  // Once the exit is known the pid has been reaped and may belong to another process, so nothing
  // is sent then. Otherwise the group gets 2 seconds to end on SIGTERM before SIGKILL, and the
  // last wait reaps the child.
  if (!exit_) {
    // Asked first, so servers remove their sockets and the game its terminal settings.
    ::kill(-pid_, SIGTERM);
    if (!wait(milliseconds(2000))) {
      kill_group();
      wait(milliseconds(5000));
    }
  }
}

std::optional<Exit> Process::wait(milliseconds timeout) {
  // waitpid can hand out a status only once, so the first result is kept and returned by later
  // calls.
  if (exit_) return exit_;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t got = waitpid(pid_, &status, WNOHANG);
    if (got == pid_) {
      Exit e;
      e.exited = WIFEXITED(status);
      // For a death by signal the code is -1 and signal_number is set; for a normal exit
      // signal_number is 0.
      e.code = e.exited ? WEXITSTATUS(status) : -1;
      e.signal_number = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
      exit_ = e;
      return exit_;
    }
    if (got < 0 && errno != EINTR) return std::nullopt;
    // Checked after waitpid, so a timeout of 0 still looks once. running() depends on that, and
    // thereby also reaps a child that has ended.
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(poll_step);
  }
}

bool Process::running() { return !wait(milliseconds(0)).has_value(); }

// Goes to the process alone, unlike kill_group, which also reaches the rest of its group.
void Process::signal(int signal_number) const { ::kill(pid_, signal_number); }

void Process::kill_group() {
  // The second kill covers a child on a terminal that has not reached setsid yet, when no group
  // with its number exists. Neither kill reaps the child; a wait must follow.
  if (pid_ > 0 && !exit_) {
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
  }
}

CommandResult run_command(const std::vector<std::string>& argv, const Environment& env, const fs::path& cwd,
                          milliseconds timeout) {
  int out[2], err[2];
  make_pipe(out);
  make_pipe(err);
  Process::Options options;
  options.argv = argv;
  options.env = env;
  options.cwd = cwd;
  options.stdout_fd = out[1];
  options.stderr_fd = err[1];
  CommandResult result;
  {
    // Both collectors read while the program runs, so it cannot block on a full pipe. They take
    // over the read ends and close them.
    Collector out_text(out[0]);
    Collector err_text(err[0]);
    Process process(options);
    // The test's own copies of the write ends must go, or the collectors would never see the end
    // of input.
    close(out[1]);
    close(err[1]);
    const auto exit = process.wait(timeout);
    if (!exit) {
      result.timed_out = true;
      process.kill_group();
      // If even the kill does not bring an exit within 5 seconds, a default Exit stands in.
      // Callers tell this case by timed_out.
      result.exit = process.wait(milliseconds(5000)).value_or(Exit{});
    } else {
      result.exit = *exit;
    }
    // Output still in the pipes belongs to the run; children that kept them open do not.
    out_text.wait_closed(milliseconds(2000));
    err_text.wait_closed(milliseconds(2000));
    result.out = out_text.text();
    result.err = err_text.text();
  }
  return result;
}

// ---------------------------------------------------------------- collector

StopPipe::StopPipe() { make_pipe(fds_); }

StopPipe::~StopPipe() {
  close_fd(fds_[0]);
  close_fd(fds_[1]);
}

void StopPipe::raise() const {
  // The threads poll for this byte but do not read it, so the pipe stays readable. A stop raised
  // before the thread gets to poll is therefore not lost.
  const char stop = 1;
  (void)!::write(fds_[1], &stop, 1);
}

Collector::Collector(int fd) : fd_(fd) {
  // The flag belongs to the open file, not to the descriptor number, so duplicates share it. For
  // the game, master_ becomes non-blocking along with the copy given to its collector.
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  thread_ = std::thread([this] { run(); });
}

Collector::~Collector() {
  stop_.raise();
  thread_.join();
  close_fd(fd_);
}

void Collector::run() {
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_.fd(), POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    std::string chunk;
    // Drained before the stop is looked at, so output already waiting when the collector is
    // destroyed is still taken in.
    const bool open = drain(fd_, chunk);
    {
      std::lock_guard lock(mutex_);
      text_ += chunk;
      if (!open) closed_ = true;
    }
    changed_.notify_all();
    if (!open || (fds[1].revents & POLLIN)) break;
  }
  // Reached on end of input, stop and a failed poll alike. Setting closed_ here spares waiters
  // their full timeout when no more text can come.
  std::lock_guard lock(mutex_);
  closed_ = true;
  changed_.notify_all();
}

std::string Collector::text() const {
  std::lock_guard lock(mutex_);
  return text_;
}

bool Collector::wait_for(const std::string& needle, milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // Searches all text since the start, so output that came before the call counts, and a needle
  // seen earlier returns at once. The end of input does not cut the wait short.
  return changed_.wait_for(lock, timeout, [&] { return text_.find(needle) != std::string::npos; });
}

bool Collector::wait_quiet(milliseconds quiet, milliseconds timeout) const {
  const auto deadline = Clock::now() + timeout;
  std::unique_lock lock(mutex_);
  for (;;) {
    const size_t seen = text_.size();
    // Each arrival starts a new quiet period. With quiet 50 and timeout 2000, output every 20 ms
    // gives false at the first arrival after 2000 ms, while a gap of 50 ms gives true. End of
    // input counts as quiet.
    if (!changed_.wait_for(lock, quiet, [&] { return closed_ || text_.size() != seen; })) return true;
    if (closed_) return true;
    if (Clock::now() >= deadline) return false;
  }
}

bool Collector::wait_closed(milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return closed_; });
}

bool wait_until(const std::function<bool()>& condition, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // The condition is tried before the deadline is checked, so it runs at least once even with a
  // timeout of 0. A slow condition is not interrupted and can overrun the timeout.
  while (!condition()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(poll_step);
  }
  return true;
}

// ---------------------------------------------------------------- X server

XServer::XServer(const std::string& screen) {
  int ready[2];
  make_pipe(ready);
  Process::Options options;
  // -displayfd: the server picks a free display number and writes it to fd 3.
  options.argv = {"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
  options.pass_fd = ready[1];
  process_ = std::make_unique<Process>(options);
  close(ready[1]);
  Collector number(ready[0]);
  // Waits for the newline, not just for any text, because a number could arrive in pieces. "12"
  // and a newline then give the display ":12".
  if (!number.wait_for("\n", start_timeout)) throw std::runtime_error("Xvfb did not start");
  std::string text = number.text();
  display_ = ":" + text.substr(0, text.find('\n'));
}

namespace {

// True when a server answers on the Unix socket at `path`.
bool answers(const fs::path& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address starts zeroed and at most its size less one is copied, so the path stays
  // terminated; a longer one is cut off.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

}  // namespace

XServer::~XServer() {
  // Read before the reset, which destroys the process object; it is compared with the lock's owner
  // below.
  const pid_t pid = process_->pid();
  process_.reset();
  // A server killed outright (as the lost-display tests do), or in the middle
  // of its own clean-up, leaves its lock or its socket behind. They are
  // removed unless another server has taken the display number over since:
  // a lock naming another process, or a socket that answers.
  const std::string number = display_.substr(1);
  const fs::path lock = "/tmp/.X" + number + "-lock";
  const fs::path socket_path = "/tmp/.X11-unix/X" + number;
  std::error_code ignored;
  long owner = 0;
  std::ifstream in(lock);
  // The lock holds the owner's pid as text. If it names 4321 and this server was 1234, both files
  // are left alone; with no readable lock, only a socket that does not answer is removed.
  const bool locked = static_cast<bool>(in >> owner);
  in.close();
  if (locked && owner != pid) return;
  if (!answers(socket_path)) fs::remove(socket_path, ignored);
  if (locked) fs::remove(lock, ignored);
}

// ---------------------------------------------------------------- sound server

// The prefix that runs a command at real-time priority (round-robin, 20),
// where the system grants it; nothing where it does not. The sound server
// and the recorder run so: the load a test makes (every core busy at normal
// priority) cannot starve them, so a dropout it hears is the game's.
namespace {
std::vector<std::string> realtime_prefix() {
  // Tried once per test process by running `true` at that priority; later calls reuse the answer.
  static const bool granted = run_command({"chrt", "--rr", "20", "true"}).exit.ok();
  if (!granted) return {};
  return {"chrt", "--rr", "20"};
}
}  // namespace

SoundServer::SoundServer(bool keep_log) {
  const fs::path home = dir_.path() / "home";
  const fs::path runtime = dir_.path() / "runtime";
  fs::create_directories(home);
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  const std::string socket = (dir_.path() / "native").string();
  server_ = "unix:" + socket;
  Process::Options options;
  options.argv = realtime_prefix();
  options.argv.insert(options.argv.end(), {"pulseaudio",
                  "--daemonize=no",
                  "--exit-idle-time=-1",
                  "-n",
                  "--use-pid-file=no",
                  "--disable-shm=yes",
                  "--log-target=stderr",
                  keep_log ? "--log-level=debug" : "--log-level=error",
                  "--load=module-null-sink sink_name=nightrun rate=" + std::to_string(rate) +
                      " channels=" + std::to_string(channels),
                  "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket});
  options.env = {{"HOME", home.string()},
                 {"XDG_RUNTIME_DIR", runtime.string()},
                 {"XDG_CONFIG_HOME", (home / ".config").string()},
                 {"PULSE_RUNTIME_PATH", (runtime / "pulse").string()},
                 {"PULSE_STATE_PATH", (home / "state").string()}};
  options.unset = {"PULSE_SERVER", "DBUS_SESSION_BUS_ADDRESS", "DISPLAY"};
  int log[2] = {-1, -1};
  if (keep_log) {
    make_pipe(log);
    // The collector keeps emptying the log pipe, so a talkative server cannot block on it. Without
    // keep_log, stderr goes to /dev/null by Process's fallback.
    log_ = std::make_unique<Collector>(log[0]);
    options.stderr_fd = log[1];
  }
  process_ = std::make_unique<Process>(options);
  if (keep_log) close(log[1]);
  const bool up = wait_until(
      [&] {
        // A server that has died ends the wait early with true, which is why running() is asked
        // again afterwards. The socket file alone does not prove the server is ready, so pactl
        // must also get an answer.
        if (!process_->running()) return true;
        if (!fs::exists(socket)) return false;
        return run_command({"pactl", "-s", server_, "info"}, client_env(), {}, milliseconds(5000)).exit.ok();
      },
      start_timeout);
  if (!up || !process_->running()) throw std::runtime_error("pulseaudio did not start");
  // The server sets its main thread back to a nice value as it starts; that
  // thread takes in what clients write (without shared memory, as here), so
  // it too runs at real-time priority.
  if (!realtime_prefix().empty())
    run_command({"chrt", "--all-tasks", "--pid", "--rr", "20", std::to_string(process_->pid())});
}

SoundServer::~SoundServer() = default;

Environment SoundServer::client_env() const {
  // The empty client configuration keeps the user's own PulseAudio client settings out of the
  // tests.
  return {{"PULSE_SERVER", server_}, {"PULSE_CLIENTCONFIG", "/dev/null"}};
}

// Must match the sink_name given to the server: PulseAudio names a sink's monitor source after the
// sink.
std::string SoundServer::monitor() const { return "nightrun.monitor"; }

Recorder::Recorder(const SoundServer& server) {
  int out[2];
  make_pipe(out);
  Process::Options options;
  options.argv = realtime_prefix();
  options.argv.insert(options.argv.end(),
                      {"parec", "--server=" + server.server(), "--device=" + server.monitor(), "--format=s16le",
                       "--rate=" + std::to_string(SoundServer::rate),
                       "--channels=" + std::to_string(SoundServer::channels), "--latency-msec=10", "--raw"});
  options.env = server.client_env();
  options.stdout_fd = out[1];
  process_ = std::make_unique<Process>(options);
  close(out[1]);
  fd_ = out[0];
  thread_ = std::thread([this] { run(); });
}

Recorder::~Recorder() {
  // Ending parec first closes its side of the pipe. The stop then wakes the thread in any case,
  // and the descriptor is closed only after the join, when nobody reads from it.
  process_.reset();
  stop_.raise();
  thread_.join();
  close_fd(fd_);
}

void Recorder::run() {
  std::string pending;
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_.fd(), POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents & POLLIN) break;
    char chunk[8192];
    const ssize_t got = read(fd_, chunk, sizeof chunk);
    if (got <= 0) break;
    pending.append(chunk, static_cast<size_t>(got));
    // A read can end in the middle of a sample: 8191 bytes give 4095 samples, and the odd byte
    // waits in `pending` for the next read.
    const size_t whole = pending.size() / sizeof(int16_t);
    const auto now = Clock::now();
    {
      std::lock_guard lock(mutex_);
      const auto* first = reinterpret_cast<const int16_t*>(pending.data());
      samples_.insert(samples_.end(), first, first + whole);
      // Stores the running total of whole frames after this read, not the number it added; time_of
      // searches these totals.
      reads_.push_back({samples_.size() / SoundServer::channels, now});
    }
    pending.erase(0, whole * sizeof(int16_t));
    changed_.notify_all();
  }
}

size_t Recorder::frames() const {
  std::lock_guard lock(mutex_);
  return samples_.size() / SoundServer::channels;
}

bool Recorder::wait_frames(size_t count, milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return samples_.size() / SoundServer::channels >= count; });
}

std::vector<float> Recorder::mono() const {
  std::lock_guard lock(mutex_);
  std::vector<float> out(samples_.size() / SoundServer::channels);
  // Averages left and right and scales to -1 up to just under 1, so 16384 and 0 give 0.25. The
  // indexing requires exactly two channels.
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = (samples_[2 * i] + samples_[2 * i + 1]) / (2.0f * 32768.0f);
  return out;
}

std::vector<int16_t> Recorder::samples() const {
  std::lock_guard lock(mutex_);
  return samples_;
}

Clock::time_point Recorder::time_of(size_t frame) const {
  std::lock_guard lock(mutex_);
  // Finds the first read whose total exceeds `frame`. With totals of 480 and 960, frame 479
  // belongs to the first read and frame 480 to the second. A frame not yet recorded gets the time
  // of the last read, or the present time when there is none.
  const auto read = std::upper_bound(reads_.begin(), reads_.end(), frame,
                                     [](size_t f, const Read& r) { return f < r.frames; });
  if (read != reads_.end()) return read->at;
  return reads_.empty() ? Clock::now() : reads_.back().at;
}

// ---------------------------------------------------------------- the game

Environment game_env(const fs::path& home, const XServer* x, const SoundServer* sound) {
  fs::create_directories(home);
  Environment env{{"HOME", home.string()}, {"XDG_RUNTIME_DIR", home.string()}};
  if (x != nullptr) env["DISPLAY"] = x->display();
  if (sound != nullptr) {
    // ALSA reads this file from HOME, so its default device leads to the test's sound server, or
    // to the null device without one.
    write_file(home / ".asoundrc", "pcm.!default { type pulse }\nctl.!default { type pulse }\n");
    for (const auto& [name, value] : sound->client_env()) env[name] = value;
  } else {
    write_file(home / ".asoundrc", "pcm.!default { type null }\n");
  }
  return env;
}

Game::Game(const Options& options, const std::vector<std::string>& command) {
  if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) fail("openpty");
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  // Taken before the game starts, as the state that the settings at its end are compared with.
  tcgetattr(slave_, &before_);
  int err[2];
  make_pipe(err);
  // The collector closes the descriptor it is given, so it gets a duplicate; master_ stays for
  // typing.
  out_ = std::make_unique<Collector>(dup(master_));
  err_ = std::make_unique<Collector>(err[0]);
  Process::Options p;
  p.argv = command.empty() ? std::vector<std::string>{(options.dir / "nightrun").string()} : command;
  p.env = options.env;
  p.unset = options.unset;
  p.cwd = options.dir;
  p.terminal_fd = slave_;
  p.stderr_fd = err[1];
  process_ = std::make_unique<Process>(p);
  close(err[1]);
}

Game::~Game() {
  // The game goes first, while its terminal and stderr are still being read, so that it cannot
  // block on output while it ends. The descriptors are closed last.
  process_.reset();
  out_.reset();
  err_.reset();
  close_fd(master_);
  close_fd(slave_);
}

void Game::type(const std::string& keys) const {
  // Written to the master side, so the keys reach the game as terminal input. A partial write
  // counts as a failure too.
  if (::write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) fail("write to terminal");
}

termios Game::terminal() const {
  termios now{};
  // Asks the slave side, which the test holds open itself, so the settings can still be read after
  // the game has ended.
  tcgetattr(slave_, &now);
  return now;
}

int Game::unread_input() const {
  int waiting = 0;
  if (ioctl(slave_, FIONREAD, &waiting) != 0) fail("FIONREAD");
  return waiting;
}

std::optional<Exit> Game::wait(milliseconds timeout) {
  auto exit = process_->wait(timeout);
  if (exit) {
    // What the game wrote before it ended may still be on its way through the
    // pipe and the terminal: the stderr pipe closes with the last writer, the
    // terminal's side stays open here, so it counts as done once it is quiet.
    err_->wait_closed(milliseconds(2000));
    out_->wait_quiet(milliseconds(50), milliseconds(2000));
  }
  return exit;
}

bool same_settings(const termios& a, const termios& b) {
  // Compares field by field, because padding and fields left out here could differ between two
  // equal settings.
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
         cfgetospeed(&a) == cfgetospeed(&b);
}

// ---------------------------------------------------------------- the window

namespace {

// A viewable window titled exactly `title` at or below `window`; 0 for none.
unsigned long find_titled(Display* dpy, ::Window window, const std::string& title, int depth) {
  char* name = nullptr;
  if (XFetchName(dpy, window, &name) && name != nullptr) {
    const bool same = title == name;
    XFree(name);
    XWindowAttributes attributes{};
    // A window with the right title that is not viewable yet does not end the search; its children
    // are still looked at.
    if (same && XGetWindowAttributes(dpy, window, &attributes) && attributes.map_state == IsViewable) return window;
  }
  // Depth counts levels below the start: called with the root and 3, it reaches the root's
  // great-grandchildren.
  if (depth == 0) return 0;
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(dpy, window, &root, &parent, &children, &count)) return 0;
  unsigned long found = 0;
  for (unsigned int i = 0; i < count && found == 0; ++i) found = find_titled(dpy, children[i], title, depth - 1);
  if (children != nullptr) XFree(children);
  return found;
}

}  // namespace

// Looks for the window every few milliseconds, so that a test sees a game
// from its first frames on.
Window::Window(const XServer& x, const std::string& title, milliseconds timeout) : display_(x.display()) {
  const auto deadline = Clock::now() + timeout;
  while ((connection_ = XOpenDisplay(display_.c_str())) == nullptr && Clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(10));
  if (connection_ == nullptr) throw std::runtime_error("cannot open display " + display_);
  // A window that has gone by the time it is pictured gives an empty
  // picture, not an end of the test process.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  Display* dpy = static_cast<Display*>(connection_);
  wait_until(
      [&] {
        id_ = find_titled(dpy, DefaultRootWindow(dpy), title, 3);
        return id_ != 0;
      },
      Clock::now() < deadline ? std::chrono::duration_cast<milliseconds>(deadline - Clock::now()) : milliseconds(0));
  // Not thrown: the caller checks found() and can report problem() along with the game's own
  // output.
  if (id_ == 0) problem_ = "no viewable window titled exactly " + title;
}

Window::~Window() {
  if (connection_ != nullptr) XCloseDisplay(static_cast<Display*>(connection_));
}

std::pair<int, int> Window::size() const {
  // Zeroed, so that a failed query for a window that has gone gives 0 by 0 and not arbitrary
  // numbers.
  XWindowAttributes attributes{};
  XGetWindowAttributes(static_cast<Display*>(connection_), id_, &attributes);
  return {attributes.width, attributes.height};
}

void Window::xdotool(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  // Runs to completion before returning, so successive calls keep their order. `args` must not be
  // empty, as its first entry names the command in the error.
  const CommandResult r = run_command(argv, {{"DISPLAY", display_}});
  if (!r.exit.ok()) throw std::runtime_error("xdotool " + args.front() + " failed: " + r.err);
}

void Window::focus() const {
  const std::string id = std::to_string(id_);
  xdotool({"mousemove", "--window", id, "320", "240"});
  // --sync waits until the focus has moved, so that keys sent next arrive in this window.
  xdotool({"windowfocus", "--sync", id});
}

// Names no window, so the key goes to the one with the focus; call focus() first. The key stays
// down until key_up.
void Window::key_down(const std::string& key) const { xdotool({"keydown", key}); }
void Window::key_up(const std::string& key) const { xdotool({"keyup", key}); }

void Window::close() const {
  Display* dpy = static_cast<Display*>(connection_);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = id_;
  event.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  // The same message a window manager sends for its close button. It asks the program to close and
  // does not force it.
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(dpy, id_, False, NoEventMask, &event);
  // Xlib buffers requests; without the flush the message could sit in this process unsent.
  XFlush(dpy);
}

Window::Picture Window::picture() const {
  Display* dpy = static_cast<Display*>(connection_);
  const auto [w, h] = size();
  Picture picture;
  XImage* image = XGetImage(dpy, id_, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
  if (image == nullptr) return picture;
  picture.w = w;
  picture.h = h;
  picture.rgb.resize(static_cast<size_t>(w) * h);
  if (image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xFF0000 &&
      image->green_mask == 0xFF00 && image->blue_mask == 0xFF) {
    for (int y = 0; y < h; ++y) {
      // Steps by bytes_per_line because rows may be padded beyond four bytes per pixel. The mask
      // drops the unused top byte.
      const auto* row = reinterpret_cast<const uint32_t*>(image->data + static_cast<ptrdiff_t>(y) * image->bytes_per_line);
      for (int x = 0; x < w; ++x) picture.rgb[static_cast<size_t>(y) * w + x] = row[x] & 0xFFFFFF;
    }
    XDestroyImage(image);
    return picture;
  }
  const auto channel = [](unsigned long pixel, unsigned long mask) {
    // Moves the channel down to bit 0 and stretches it to 0 to 255. For a green mask of 0x7E0 the
    // shift is 5 and top is 63, so a field of 31 gives 125 and 63 gives 255. The mask must not be
    // zero.
    const int shift = __builtin_ctzl(mask);
    const unsigned long top = mask >> shift;
    return static_cast<uint32_t>(((pixel & mask) >> shift) * 255 / top);
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      picture.rgb[static_cast<size_t>(y) * w + x] = channel(p, image->red_mask) << 16 |
                                                    channel(p, image->green_mask) << 8 |
                                                    channel(p, image->blue_mask);
    }
  XDestroyImage(image);
  return picture;
}

}  // namespace nightrun::e2e
