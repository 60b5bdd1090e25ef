#include "platform/sound_output.h"

#include "platform/allegro_settings.h"
#include "platform/modplayer.h"

#include <allegro.h>
#include <allegro/platform/aintunix.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <vector>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

// How the mixing gets to run on our thread. Allegro's Unix sound drivers
// register an update function with its background manager, whose thread
// calls every such function once each 10 ms; the ALSA driver's writes one
// period to the device when it has room for one. During install_sound the
// background manager is one of ours that keeps what the driver registers
// and calls it from our thread instead; everything else goes on to
// Allegro's. The mixer guards its voices with a mutex of its own, so the
// game's play_sample and the music's stream calls are safe against it.

namespace nightrun::platform {

namespace {

constexpr int most_functions = 4;
constexpr int mixing_realtime = 10;  // above ordinary real-time work, below the system's own
constexpr int driver_realtime = 9;   // what the mixing thread feeds
constexpr int raised_nice = -10;

// The ids of this process's threads.
std::vector<pid_t> threads() {
  std::vector<pid_t> ids;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error))
    ids.push_back(static_cast<pid_t>(std::atoi(entry.path().filename().c_str())));
  return ids;
}

const char* raise_priority_of(pid_t tid, int realtime) {
  sched_param param{};
  param.sched_priority = realtime;
  if (realtime > 0 && sched_setscheduler(tid, SCHED_RR, &param) == 0) return "real-time";
  return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), raised_nice) == 0 ? "raised" : "normal";
}

class Mixing {
public:
  static Mixing& mixing() {
    static Mixing instance;
    return instance;
  }

  int install(int digi, int midi) {
    supply_default_buffer();
    open_mod_stream();
    // Without Allegro's background manager (no system driver of its own)
    // the sound driver has no background function to take over.
    if (_unix_bg_man == nullptr) return install_sound(digi, midi, nullptr);
    allegros_ = _unix_bg_man;
    ours_ = *allegros_;
    ours_.register_func = [](bg_func f) { return mixing().keep(f); };
    ours_.unregister_func = [](bg_func f) { return mixing().drop(f); };
    _unix_bg_man = &ours_;
    const std::vector<pid_t> before = threads();
    const int result = install_sound(digi, midi, nullptr);
    _unix_bg_man = allegros_;
    for (pid_t tid : threads())
      if (std::find(before.begin(), before.end(), tid) == before.end()) raise_priority_of(tid, driver_realtime);
    if (count_.load() > 0) start();
    return result;
  }

  const char* priority() const { return priority_.load(); }

  void stop() {
    quitting_ = true;
    if (thread_.joinable()) thread_.join();
  }

private:
  // The short buffer, unless allegro.cfg chooses its own: given as override
  // data, which Allegro never writes back to the user's file.
  static void supply_default_buffer() {
    if (get_config_int("sound", "alsa_fragsize", -1) == -1)
      override_setting("sound", "alsa_fragsize", std::to_string(default_fragment_frames));
    if (get_config_int("sound", "alsa_numfrags", -1) == -1)
      override_setting("sound", "alsa_numfrags", std::to_string(default_fragments));
  }

  int keep(bg_func f) {
    const int n = count_.load();
    if (n == most_functions) return allegros_->register_func(f);
    functions_[static_cast<size_t>(n)].store(f);
    count_.store(n + 1);
    return 0;
  }

  int drop(bg_func f) {
    for (auto& kept : functions_)
      if (kept.load() == f) {
        kept.store(nullptr);
        return 0;
      }
    return allegros_ != nullptr ? allegros_->unregister_func(f) : -1;
  }

  void start() {
    quitting_ = false;
    thread_ = std::thread([this] { run(); });
    // Gone before Allegro's exit handler removes the sound driver
    // (registered after it, so it runs first).
    static const bool stops_at_exit = std::atexit([] { mixing().stop(); }) == 0;
    (void)stops_at_exit;
  }

  void run() {
    priority_.store(raise_thread_priority(mixing_realtime));
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    while (!quitting_.load()) {
      const int n = count_.load();
      for (int i = 0; i < n; ++i)
        if (bg_func f = functions_[static_cast<size_t>(i)].load()) f(1);
      // A steady pace; after a long hold-up, from now on.
      next.tv_nsec += static_cast<long>(mixing_interval_us) * 1000;
      if (next.tv_nsec >= 1000000000L) {
        next.tv_nsec -= 1000000000L;
        ++next.tv_sec;
      }
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      if (now.tv_sec > next.tv_sec + 1) next = now;
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
  }

  bg_manager* allegros_ = nullptr;
  bg_manager ours_{};
  std::array<std::atomic<bg_func>, most_functions> functions_{};
  std::atomic<int> count_{0};
  std::atomic<bool> quitting_{false};
  std::thread thread_;
  std::atomic<const char*> priority_{""};
};

}  // namespace

int install_sound_output(int digi, int midi) { return Mixing::mixing().install(digi, midi); }

const char* mixing_priority() { return Mixing::mixing().priority(); }

const char* raise_thread_priority(int realtime) {
  return raise_priority_of(static_cast<pid_t>(syscall(SYS_gettid)), realtime);
}

}  // namespace nightrun::platform
