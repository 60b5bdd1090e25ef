/* A joystick device for the end-to-end tests, preloaded under the game.
 *
 * Allegro's Linux joystick driver opens the device named by [joystick]
 * joystick_device, asks it three ioctls (version, axes, buttons), then reads
 * js_event records from it. The test points that setting at a FIFO it
 * writes js_event records into; this library answers the three ioctls for
 * that FIFO (NIGHTRUN_STANDIN_JOYSTICK), as a joystick with
 * NIGHTRUN_STANDIN_AXES axes and NIGHTRUN_STANDIN_BUTTONS buttons (2 and 2
 * unless set), and makes the FIFO's end (the test closed its side) read as
 * the kernel's answer for an unplugged device, ENODEV. Every other call
 * goes through untouched. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <linux/joystick.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

static int stick_fd = -1;

static int names_the_stick(int fd) {
  const char* path = getenv("NIGHTRUN_STANDIN_JOYSTICK");
  char link[64], target[PATH_MAX];
  if (path == NULL) return 0;
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return 0;
  target[n] = '\0';
  return strcmp(target, path) == 0;
}

static int count_from(const char* name, int otherwise) {
  const char* text = getenv(name);
  return text != NULL ? atoi(text) : otherwise;
}

int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);
  const int asks_the_stick = request == JSIOCGVERSION || request == JSIOCGAXES || request == JSIOCGBUTTONS;
  if (asks_the_stick && (fd == stick_fd || names_the_stick(fd))) {
    stick_fd = fd;
    if (request == JSIOCGVERSION) *(uint32_t*)arg = JS_VERSION;
    if (request == JSIOCGAXES) *(uint8_t*)arg = (uint8_t)count_from("NIGHTRUN_STANDIN_AXES", 2);
    if (request == JSIOCGBUTTONS) *(uint8_t*)arg = (uint8_t)count_from("NIGHTRUN_STANDIN_BUTTONS", 2);
    return 0;
  }
  int (*real_ioctl)(int, unsigned long, void*) = (int (*)(int, unsigned long, void*))dlsym(RTLD_NEXT, "ioctl");
  return real_ioctl(fd, request, arg);
}

ssize_t read(int fd, void* buffer, size_t size) {
  ssize_t (*real_read)(int, void*, size_t) = (ssize_t(*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
  const ssize_t got = real_read(fd, buffer, size);
  if (got == 0 && size > 0 && fd == stick_fd) {
    errno = ENODEV;
    return -1;
  }
  return got;
}

int close(int fd) {
  int (*real_close)(int) = (int (*)(int))dlsym(RTLD_NEXT, "close");
  if (fd == stick_fd) stick_fd = -1;
  return real_close(fd);
}
