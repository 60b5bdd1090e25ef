#include "platform/console.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <initializer_list>

#include "platform/way_out.h"

namespace nightrun::platform {

namespace {

constexpr char ctrl_y = 0x19;

termios saved_settings{};
termios single_key_settings{};
volatile sig_atomic_t single_key_mode = 0;
volatile sig_atomic_t asking = 0;  // the questions are open on a terminal: single-key mode belongs on it

bool input_is_terminal() { return isatty(STDIN_FILENO) == 1; }

// Restores the terminal, then dies of the same signal so the parent sees why.
void on_fatal_signal(int signal_number) {
  console_restore();
  say_last_words();
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

void restore_at_exit() {
  console_restore();
  say_last_words();
}

// Single-key mode again, when the game is the terminal's foreground job (a
// job continued in the background waits for its `fg`, which continues it again).
void resume_single_key() {
  if (!asking || single_key_mode || tcgetpgrp(STDIN_FILENO) != getpgrp()) return;
  single_key_mode = 1;
  tcsetattr(STDIN_FILENO, TCSANOW, &single_key_settings);
}

void on_continue(int) {
  const int saved_errno = errno;
  resume_single_key();
  errno = saved_errno;
}

void catch_stop();

// Ctrl-Z while a question waits: the terminal as it was found for the
// shell, then the stop itself; single-key mode again once continued.
void on_stop(int signal_number) {
  const int saved_errno = errno;
  if (single_key_mode) {
    single_key_mode = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
  }
  std::signal(signal_number, SIG_DFL);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  raise(signal_number);  // stops here, unless the kernel drops it (a group no shell controls)
  catch_stop();
  resume_single_key();
  errno = saved_errno;
}

void catch_stop() {
  struct sigaction action{};
  action.sa_handler = on_stop;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTSTP, &action, nullptr);
}

}  // namespace

void console_begin() {
  static bool begun = false;
  if (begun) return;
  begun = true;
  std::atexit(restore_at_exit);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGFPE, SIGBUS, SIGILL})
    std::signal(signal_number, on_fatal_signal);

  if (!input_is_terminal() || tcgetattr(STDIN_FILENO, &saved_settings) != 0) return;
  single_key_settings = saved_settings;
  single_key_settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  single_key_settings.c_cc[VMIN] = 1;
  single_key_settings.c_cc[VTIME] = 0;
  struct sigaction action{};
  action.sa_handler = on_continue;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGCONT, &action, nullptr);
  catch_stop();
  single_key_mode = 1;
  asking = 1;
  tcsetattr(STDIN_FILENO, TCSANOW, &single_key_settings);
}

void console_end_questions() {
  asking = 0;
  if (!single_key_mode) return;
  single_key_mode = 0;
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_settings);
}

void console_restore() {
  asking = 0;
  if (single_key_mode) {
    single_key_mode = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
  }
  console_flush();
}

bool console_read_yes() {
  char answer = 0;
  ssize_t got;
  do {
    got = read(STDIN_FILENO, &answer, 1);
  } while (got < 0 && errno == EINTR);
  if (got != 1) return false;  // end of input means no
  return answer == 'Y' || answer == 'y' || answer == ctrl_y;
}

void console_wait_key() {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  while (poll(&input, 1, -1) < 0 && errno == EINTR) {
  }
}

void console_flush() {
  if (input_is_terminal()) tcflush(STDIN_FILENO, TCIFLUSH);
}

}  // namespace nightrun::platform
