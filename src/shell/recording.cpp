/*
 * Packs a session's inputs into runs in one preallocated table and writes them out as a replay
 * script when the run ends; a parsed script goes the other way, handed out one frame at a time by
 * Playback. Until start_recording has succeeded, record_frame, end_recording and save_recording do
 * nothing. The frame loop only adds to the table, and a save takes what has been published at that
 * moment.
 */
#include "shell/recording.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/files.h"
#include "platform/prepared_file.h"
#include "platform/way_out.h"

namespace nightrun::shell {

namespace {

// Runs of frames with the same input. The table is made once, big enough
// for hours of play in which the input changes every frame; the frame loop
// only fills it. Another thread or a signal handler may save it at any
// moment, so a run's length is atomic and a new run is published only once
// it is written.
struct Run {
  std::atomic<int64_t> frames{0};
  Input held = 0;
};
constexpr size_t max_runs = size_t{1} << 20;

struct Recording {
  platform::PreparedFile file;
  std::unique_ptr<Run[]> runs;
  // Runs below this index are complete enough to read; of those, only the last can still grow.
  std::atomic<size_t> count{0};
  std::atomic<bool> full{false};
  // Stays "signal" unless end_recording names another cause. Only the pointer is kept, so the text
  // must outlive the save.
  std::atomic<const char*> how{"signal"};
  bool joystick = false;
};

Recording* recording = nullptr;

void write_text(const char* text) { recording->file.write(text, std::strlen(text)); }

void save_on_the_way_out() { save_recording(); }

// Calls write directly because stdio is not safe in a signal handler. A partial write is continued
// from where it stopped; an error ends the message.
void say(const char* a, const char* b, const char* c) {
  for (const char* part : {a, b, c}) {
    for (size_t done = 0, size = std::strlen(part); done < size;) {
      const ssize_t wrote = ::write(STDERR_FILENO, part + done, size - done);
      if (wrote <= 0) return;
      done += static_cast<size_t>(wrote);
    }
  }
}

}  // namespace

bool start_recording(const std::string& path, bool joystick, std::string& error) {
  static Recording made;
  if (!made.file.prepare(path, error)) return false;
  made.runs.reset(new Run[max_runs]);
  made.joystick = joystick;
  // Set once the file and table are ready, and before the hook is registered, since the hook's
  // save needs all three.
  recording = &made;
  platform::set_last_words(save_on_the_way_out);
  return true;
}

void record_frame(Input in) {
  if (recording == nullptr) return;
  const size_t count = recording->count.load(std::memory_order_relaxed);
  // Inputs A, A, B become the runs {2, A} and {1, B}.
  if (count > 0 && recording->runs[count - 1].held == in) {
    recording->runs[count - 1].frames.fetch_add(1, std::memory_order_release);
    return;
  }
  if (count == max_runs) {
    recording->full.store(true);
    return;
  }
  recording->runs[count].held = in;
  recording->runs[count].frames.store(1, std::memory_order_relaxed);
  // Pairs with the acquire load in save_recording: whoever sees the new count also sees the run's
  // input and first frame.
  recording->count.store(count + 1, std::memory_order_release);
}

void end_recording(const char* how) {
  if (recording != nullptr) recording->how.store(how);
}

void save_recording() {
  static std::atomic<bool> saving{false};
  // The flag is never cleared, so a signal arriving during a save, or a second call after it,
  // returns here.
  if (recording == nullptr || saving.exchange(true)) return;
  platform::set_last_words(nullptr);
  Recording& r = *recording;
  const size_t count = r.count.load(std::memory_order_acquire);
  if (count == 0) {  // nothing was played: whatever is at the path stays
    r.file.discard();
    return;
  }
  write_text("# A session of nightrun, recorded with --record; play it with\n"
             "#   nightrun --playback FILE   or   nightrun-replay LEVEL FILE\n");
  if (r.joystick) write_text("joystick\n");
  int64_t frames = 0;
  char line[replay::max_line_length];
  for (size_t i = 0; i < count; ++i) {
    // Loaded once per run, so the total in the last line agrees with the lines written even if the
    // run grows meanwhile.
    const int64_t n = r.runs[i].frames.load(std::memory_order_acquire);
    frames += n;
    r.file.write(line, replay::format_line(n, r.runs[i].held, line));
  }
  write_text("# ended by ");
  write_text(r.how.load());
  write_text(" after ");
  // With no input held, 120 frames format as "120 -\n", 6 bytes; dropping 3 leaves "120".
  r.file.write(line, replay::format_line(frames, 0, line) - 3);  // "N -\n"
  write_text(r.full.load() ? " frames; the recording holds the frames up to its size\n" : " frames\n");
  const char* why = "";
  if (!r.file.commit(why)) say("nightrun: ", r.file.path(), ": the recording cannot be written: ");
  if (*why != '\0') say(why, "\n", "");
}

bool load_playback(const std::string& path, replay::Script& script, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!platform::read_regular_file(path.c_str(), bytes, error, replay::max_script_bytes)) {
    error = path + ": cannot read: " + error;
    return false;
  }
  std::string problem;
  if (!replay::parse_script({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, script, problem)) {
    // The problem already begins with its line number, giving "PATH:3: unknown input ...".
    error = path + ":" + problem;
    return false;
  }
  return true;
}

// Spans of 2 and 1 frames give three true results, then false with `in` left untouched.
bool Playback::next(Input& in) {
  while (span_ < script_.spans.size() && done_ == script_.spans[span_].frames) {
    ++span_;
    done_ = 0;
  }
  if (span_ == script_.spans.size()) return false;
  ++done_;
  in = script_.spans[span_].held;
  return true;
}

}  // namespace nightrun::shell
