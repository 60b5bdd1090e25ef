#include "platform/x_lost.h"

#include <X11/Xlib.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/console.h"
#include "platform/way_out.h"

namespace nightrun::platform {

namespace {

std::atomic<bool> ending{false};

const char* name_of(Display* display) {
  const char* name = display != nullptr ? DisplayString(display) : nullptr;
  if (name == nullptr || *name == '\0') name = XDisplayName(nullptr);
  return name != nullptr ? name : "";
}

// Writes `line`, restores the terminal and ends the process; a second
// thread arriving here waits for the first one's end.
[[noreturn]] void end_with(const char* line) {
  if (ending.exchange(true)) {
    for (;;) pause();
  }
  console_restore();
  for (size_t done = 0, size = std::strlen(line); done < size;) {
    const ssize_t wrote = write(STDERR_FILENO, line + done, size - done);
    if (wrote <= 0) break;
    done += static_cast<size_t>(wrote);
  }
  say_last_words();
  _exit(1);
}

int on_lost_display(Display* display) {
  char line[512];
  std::snprintf(line, sizeof line, "nightrun: lost the connection to the X display %s\n", name_of(display));
  end_with(line);
}

int on_protocol_error(Display* display, XErrorEvent* event) {
  char what[256] = "";
  XGetErrorText(display, event->error_code, what, sizeof what);
  char line[512];
  std::snprintf(line, sizeof line, "nightrun: X display %s: %s (request %d)\n", name_of(display), what,
                static_cast<int>(event->request_code));
  end_with(line);
}

}  // namespace

void watch_x_display() {
  XSetIOErrorHandler(on_lost_display);
  XSetErrorHandler(on_protocol_error);
  // A write to the socket of a server that has gone raises SIGPIPE before
  // Xlib sees the broken connection; ignored, the write fails and Xlib
  // reports the lost display as above.
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace nightrun::platform
