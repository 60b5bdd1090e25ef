#include "level/level.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <initializer_list>

#include "player/player.h"
#include "shell/frame.h"
#include "shell/gamedata.h"

#ifndef O_BINARY
#define O_BINARY 0  // no line-end translation to turn off here
#endif

namespace nightrun::level {

std::array<Block, max_blocks> blocks{};
int block_count = 0;
std::array<LevelObject, max_objects> objects{};
int object_count = 0;

namespace {

constexpr int block_fields = 6;   // in the file: image, x, y, w, h, kind
constexpr int object_fields = 8;  // in the file: image, x, y, w, h, animated, firstimage, lastimage

// One little-endian 32-bit value with its own read. Bytes the file does not
// have leave the destination's bytes of that weight as they were.
// Returns false once the file has nothing left.
bool read_value(int fd, int32_t& into) {
  unsigned char bytes[4];
  ssize_t got = read(fd, bytes, sizeof bytes);
  if (got <= 0) return false;
  auto value = static_cast<uint32_t>(into);
  for (ssize_t i = 0; i < got; ++i) {
    value &= ~(0xFFu << (8 * i));
    value |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  }
  into = static_cast<int32_t>(value);
  return true;
}

// Stops at the end of the file, so a huge declared count cannot keep it reading.
void skip_values(int fd, int64_t count) {
  int32_t scratch = 0;
  for (int64_t i = 0; i < count && read_value(fd, scratch); ++i) {
  }
}

void read_int(int fd, int& into) {
  int32_t value = into;
  read_value(fd, value);
  into = value;
}

}  // namespace

void load_level(const char* path) {
  int fd = open(path, O_RDONLY | O_BINARY);
  // A file that cannot be opened reads nothing, like a file that is empty.
  read_int(fd, player::x);
  read_int(fd, player::y);
  read_int(fd, block_count);
  for (int i = 0; i < block_count; ++i) {
    if (i == max_blocks) {
      skip_values(fd, static_cast<int64_t>(block_count - i) * block_fields);
      break;
    }
    Block& b = blocks[i];
    for (int32_t* field : {&b.image, &b.x, &b.y, &b.w, &b.h, &b.kind}) read_value(fd, *field);
  }
  read_int(fd, object_count);
  for (int i = 0; i < object_count; ++i) {
    if (i == max_objects) {
      skip_values(fd, static_cast<int64_t>(object_count - i) * object_fields);
      break;
    }
    LevelObject& o = objects[i];
    for (int32_t* field : {&o.image, &o.x, &o.y, &o.w, &o.h, &o.animated, &o.firstimage, &o.lastimage})
      read_value(fd, *field);
  }
  if (fd >= 0) close(fd);
  prepare_blocks();
}

void clear_level() {
  blocks.fill(Block{});
  objects.fill(LevelObject{});
  block_count = 0;
  object_count = 0;
}

}  // namespace nightrun::level
