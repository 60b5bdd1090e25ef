#include "level/level.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "platform/files.h"
#include "shell/frame.h"
#include "shell/gamedata.h"
#include "shell/world.h"

namespace nightrun::level {

std::array<Block, max_blocks> blocks{};
int block_count = 0;

namespace {

constexpr int block_fields = 6;   // in the file: image, x, y, w, h, kind
constexpr int object_fields = 8;  // in the file: image, x, y, w, h, animated, firstimage, lastimage

// The file's values in order, each taken as a read of 4 bytes gives it: the
// bytes the file still has, up to 4, and none once it has ended. The file is
// a regular one, so reading it ahead in larger pieces gives the same bytes
// with far fewer calls, and once it has ended nothing more is asked of it.
class ValueReader {
 public:
  explicit ValueReader(int fd) : fd_(fd), ended_(fd < 0) {}

  // Up to 4 bytes into `bytes`; how many.
  size_t next(unsigned char (&bytes)[4]) {
    if (ended_ && at_ == end_) return 0;
    if (end_ - at_ < sizeof bytes) refill();
    const size_t got = std::min(sizeof bytes, end_ - at_);
    std::memcpy(bytes, buffer_ + at_, got);
    at_ += got;
    return got;
  }

 private:
  void refill() {
    std::memmove(buffer_, buffer_ + at_, end_ - at_);
    end_ -= at_;
    at_ = 0;
    while (!ended_ && end_ < sizeof buffer_) {
      const ssize_t got = read(fd_, buffer_ + end_, sizeof buffer_ - end_);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        ended_ = true;  // a read error ends the file as its end does
        break;
      }
      end_ += static_cast<size_t>(got);
    }
  }

  int fd_;
  bool ended_;
  unsigned char buffer_[4096];
  size_t at_ = 0;
  size_t end_ = 0;
};

// One little-endian 32-bit value. Bytes the file does not have leave the
// destination's bytes of that weight as they were.
// Returns false once the file has nothing left.
bool read_value(ValueReader& in, int32_t& into) {
  unsigned char bytes[4];
  const size_t got = in.next(bytes);
  if (got == 0) return false;
  auto value = static_cast<uint32_t>(into);
  for (size_t i = 0; i < got; ++i) {
    value &= ~(0xFFu << (8 * i));
    value |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  }
  into = static_cast<int32_t>(value);
  return true;
}

// Stops at the end of the file, so a huge declared count cannot keep it reading.
void skip_values(ValueReader& in, int64_t count) {
  int32_t scratch = 0;
  for (int64_t i = 0; i < count && read_value(in, scratch); ++i) {
  }
}

void read_int(ValueReader& in, int& into) {
  int32_t value = into;
  read_value(in, value);
  into = value;
}

}  // namespace

void load_level(const char* path) {
  // Anything but a regular file (a named pipe, a device, a directory) is
  // read as a file that cannot be opened, which reads nothing, like an empty one.
  const int fd = platform::open_regular_file(path);
  ValueReader in(fd);
  read_int(in, world.player.x);
  read_int(in, world.player.y);
  read_int(in, block_count);
  for (int i = 0; i < block_count; ++i) {
    if (i == max_blocks) {
      skip_values(in, static_cast<int64_t>(block_count - i) * block_fields);
      break;
    }
    Block& b = blocks[i];
    for (int32_t* field : {&b.image, &b.x, &b.y, &b.w, &b.h, &b.kind}) read_value(in, *field);
  }
  int& object_count = world.object_count;
  read_int(in, object_count);
  for (int i = 0; i < object_count; ++i) {
    if (i == max_objects) {
      skip_values(in, static_cast<int64_t>(object_count - i) * object_fields);
      break;
    }
    LevelObject& o = world.objects[i];
    for (int32_t* field : {&o.image, &o.x, &o.y, &o.w, &o.h, &o.animated, &o.firstimage, &o.lastimage})
      read_value(in, *field);
  }
  if (fd >= 0) close(fd);
  prepare_blocks();
}

void clear_level() {
  blocks.fill(Block{});
  world.objects.fill(LevelObject{});
  block_count = 0;
  world.object_count = 0;
}

}  // namespace nightrun::level
