/*
 * Tries the X connection in a forked child, so that a hang there can be ended by killing it, while
 * the parent polls for its exit.
 */
#include "platform/x_probe.h"

#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace nightrun::platform {

bool x_display_answers(const std::string& display, int seconds, std::string& error) {
  const pid_t child = fork();
  if (child < 0) return true;  // no probe: Allegro connects as it always has
  if (child == 0) {
    Display* connection = XOpenDisplay(display.c_str());
    _exit(connection != nullptr ? 0 : 1);  // no XCloseDisplay: the process ends, and no atexit handler runs
  }
  constexpr long step_ns = 5'000'000;
  // For 5 seconds this makes 1000 polls, 5 ms apart.
  for (long waited_ns = 0; waited_ns < seconds * 1'000'000'000L; waited_ns += step_ns) {
    int status = 0;
    const pid_t done = waitpid(child, &status, WNOHANG);
    // The exit status is not looked at, since a refused connection is an answer too.
    if (done == child || (done < 0 && errno != EINTR)) return true;
    const timespec step{0, step_ns};
    nanosleep(&step, nullptr);
  }
  kill(child, SIGKILL);
  // Reaps the killed child, so no zombie remains.
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  error = "the X display " + display + " does not answer (waited " + std::to_string(seconds) + " s)";
  return false;
}

}  // namespace nightrun::platform
