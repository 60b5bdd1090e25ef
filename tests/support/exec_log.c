/* Preloaded into the build and the tests by scripts/test: appends the path of
 * every program started through exec* or posix_spawn* to the file named by
 * $NIGHTRUN_EXEC_LOG, one a line, for scripts/deps-check. Programs named
 * without a slash are looked up in $PATH as the exec*p calls do; relative
 * paths (the project's own programs) are left out. Allocates nothing.
 *   cc -shared -fPIC -o exec_log.so exec_log.c -ldl */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern char** environ;

static void log_path(const char* path) {
  const char* log = getenv("NIGHTRUN_EXEC_LOG");
  if (log == NULL || *log == '\0' || path == NULL || path[0] != '/') return;
  int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  char line[PATH_MAX + 1];
  size_t n = strnlen(path, PATH_MAX);
  memcpy(line, path, n);
  line[n] = '\n';
  ssize_t ignored = write(fd, line, n + 1); /* one write: whole lines under O_APPEND */
  (void)ignored;
  close(fd);
}

static void log_search(const char* file) {
  if (file == NULL || *file == '\0') return;
  if (strchr(file, '/') != NULL) {
    log_path(file);
    return;
  }
  const char* path = getenv("PATH");
  if (path == NULL) path = "/usr/local/bin:/usr/bin:/bin";
  char candidate[PATH_MAX];
  while (*path != '\0') {
    const char* end = strchrnul(path, ':');
    size_t dir = (size_t)(end - path);
    if (dir > 0 && dir + 1 + strlen(file) < sizeof candidate) {
      memcpy(candidate, path, dir);
      candidate[dir] = '/';
      strcpy(candidate + dir + 1, file);
      if (access(candidate, X_OK) == 0) {
        log_path(candidate);
        return;
      }
    }
    path = *end == ':' ? end + 1 : end;
  }
}

#define REAL(name, type) ((type)dlsym(RTLD_NEXT, name))

typedef int (*execve_fn)(const char*, char* const[], char* const[]);
typedef int (*execvpe_fn)(const char*, char* const[], char* const[]);
typedef int (*spawn_fn)(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                        char* const[], char* const[]);

int execve(const char* path, char* const argv[], char* const envp[]) {
  log_path(path);
  return REAL("execve", execve_fn)(path, argv, envp);
}

int execv(const char* path, char* const argv[]) { return execve(path, argv, environ); }

int execvpe(const char* file, char* const argv[], char* const envp[]) {
  log_search(file);
  return REAL("execvpe", execvpe_fn)(file, argv, envp);
}

int execvp(const char* file, char* const argv[]) { return execvpe(file, argv, environ); }

/* The execl* calls, with their arguments gathered on the stack. */
#define GATHER_ARGS(first, last_out)                              \
  char* args[256];                                                \
  int count = 0;                                                  \
  va_list list;                                                   \
  va_start(list, first);                                          \
  args[count++] = (char*)(first);                                 \
  while (count < 255 && (args[count] = va_arg(list, char*)) != NULL) ++count; \
  args[count] = NULL;                                             \
  last_out;                                                       \
  va_end(list)

int execl(const char* path, const char* arg, ...) {
  GATHER_ARGS(arg, (void)0);
  return execve(path, args, environ);
}

int execlp(const char* file, const char* arg, ...) {
  GATHER_ARGS(arg, (void)0);
  return execvpe(file, args, environ);
}

int execle(const char* path, const char* arg, ...) {
  char** envp;
  GATHER_ARGS(arg, envp = va_arg(list, char**));
  return execve(path, args, envp);
}

int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
  log_path(path);
  return REAL("posix_spawn", spawn_fn)(pid, path, actions, attributes, argv, envp);
}

int posix_spawnp(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions,
                 const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
  log_search(file);
  return REAL("posix_spawnp", spawn_fn)(pid, file, actions, attributes, argv, envp);
}
