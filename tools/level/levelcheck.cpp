/*
 * Turns a scanned level into one-line messages about things that load without complaint yet would
 * puzzle a level maker, such as missing pictures, solid blocks nobody can see, a start position
 * inside a wall or a pickup partly off the screen. `check` begins with the scan's own findings,
 * cuts a copy of the level to the records the game keeps, then hands it to the block, start and
 * object checks, which append to one shared list. Positions are compared as half-open rectangles
 * in 64-bit arithmetic, since the sum of two int32 fields can overflow.
 */
#include "level/levelcheck.h"

#include <algorithm>
#include <optional>

#include "objects/objects.h"
#include "player/player.h"
#include "shell/frame.h"

namespace nightrun::levelfile {

namespace {

using Wide = int64_t;  // sums of two int32 fields

// A run of picture indices, both ends included.
struct Range {
  Wide first;
  Wide last;

  [[nodiscard]] bool contains(Wide image) const { return image >= first && image <= last; }
  [[nodiscard]] std::string text() const {
    return first == last ? std::to_string(first) : std::to_string(first) + ".." + std::to_string(last);
  }
};

// The pictures an object shows during play: the one it is loaded with and,
// when animated, every picture from there up to the end of its cycle, then
// the cycle itself (just `firstimage` when the cycle is empty, because the
// count restarts there each time it passes `lastimage`).
std::vector<Range> shown_images(const LevelObject& o) {
  std::vector<Range> shown{{o.image, o.image}};
  if (o.animated != level::flag_true) return shown;
  // The next picture is computed in `Wide`, as `image` may be INT32_MAX. With image 2, first 5 and
  // last 7 this adds 3..7; with image 10 and last 6 it adds nothing, and just the cycle itself
  // follows.
  if (Wide{o.image} + 1 <= o.lastimage) shown.push_back({Wide{o.image} + 1, o.lastimage});
  shown.push_back({o.firstimage, std::max<Wide>(o.firstimage, o.lastimage)});
  // As few runs as possible, so each missing picture is named once.
  std::sort(shown.begin(), shown.end(), [](const Range& a, const Range& b) { return a.first < b.first; });
  std::vector<Range> merged;
  for (const Range& r : shown) {
    // The + 1 also joins runs that merely touch: 2..2, 3..7 and 5..7 become 2..7. Taking the
    // maximum stops a short run inside a longer one from shortening it, as 5..5 after 3..8 would.
    if (!merged.empty() && r.first <= merged.back().last + 1)
      merged.back().last = std::max(merged.back().last, r.last);
    else
      merged.push_back(r);
  }
  return merged;
}

bool shows_any(const std::vector<Range>& shown, Wide first, Wide last) {
  return std::any_of(shown.begin(), shown.end(),
                     [&](const Range& r) { return r.first <= last && first <= r.last; });
}

bool is_pickup(const std::vector<Range>& shown) {
  return shows_any(shown, objects::gem_image, objects::gem_image) ||
         shows_any(shown, objects::ammo_image_first, objects::ammo_image_last) ||
         shows_any(shown, objects::star_image_first, objects::star_image_last);
}

// The first index of `range` that `pictures` does not offer.
std::optional<Wide> first_missing(const Range& range, const Pictures& pictures) {
  if (range.first < 0) return range.first;
  const Wide size = static_cast<Wide>(pictures.bitmap.size());
  for (Wide i = range.first; i <= range.last && i < size; ++i)
    if (!pictures.bitmap[static_cast<size_t>(i)]) return i;
  // The loop stops at the end of the table, so a huge last index costs nothing extra. With 3
  // pictures, all present, 2..5 gives 3 here and 7..9 gives 7.
  if (range.last >= size) return std::max(range.first, size);
  return std::nullopt;
}

std::string missing_picture(Wide image, const Pictures& pictures) {
  return "image " + std::to_string(image) + " is not a picture in " + pictures.file + " (it holds " +
         std::to_string(pictures.bitmap.size()) + " objects): the game draws nothing for it";
}

struct Rect {
  Wide left, top, right, bottom;  // right and bottom exclusive

  // The comparisons are strict, so rectangles that only share an edge do not overlap: a block with
  // x -16 and w 16 ends at 0 and counts as off the screen.
  [[nodiscard]] bool overlaps(const Rect& other) const {
    return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
  }
  [[nodiscard]] bool inside(const Rect& other) const {
    return left >= other.left && top >= other.top && right <= other.right && bottom <= other.bottom;
  }
};

// Apart from the test on block 0, a block gets at most one message, because a missing picture or a
// place off the screen ends its checks.
void check_blocks(const std::vector<Block>& blocks, const Pictures& pictures, std::vector<std::string>& out) {
  if (!blocks.empty() && blocks.front().kind == level::solid_kind)
    out.push_back("block 0 is solid: index 0 also means on no block, so the player is never held on it "
                  "(put a non-solid backdrop first)");
  const Rect screen{0, 0, shell::screen_width, shell::screen_height};
  for (size_t i = 0; i < blocks.size(); ++i) {
    const Block& b = blocks[i];
    const std::string name = "block " + std::to_string(i);
    if (const auto missing = first_missing({b.image, b.image}, pictures)) {
      out.push_back(name + ": " + missing_picture(*missing, pictures));
      continue;
    }
    if (b.kind != level::solid_kind || b.w <= 0 || b.h <= 0) continue;
    // A solid block the player cannot see: off every edge of the screen, or
    // reaching beyond its own picture.
    if (!Rect{b.x, b.y, Wide{b.x} + b.w, Wide{b.y} + b.h}.overlaps(screen)) {
      out.push_back(name + ": a solid block at (" + std::to_string(b.x) + ", " + std::to_string(b.y) + ") size " +
                    std::to_string(b.w) + "x" + std::to_string(b.h) + " lies wholly off the " +
                    std::to_string(shell::screen_width) + "x" + std::to_string(shell::screen_height) +
                    " screen: the player cannot see it");
      continue;
    }
    // The cast cannot wrap, as `first_missing` has already turned away a negative image. `sizes`
    // may be shorter than `bitmap`, even empty, and then the size test is skipped.
    const auto index = static_cast<size_t>(b.image);
    if (index < pictures.sizes.size() && (b.w > pictures.sizes[index].first || b.h > pictures.sizes[index].second))
      out.push_back(name + ": solid over " + std::to_string(b.w) + "x" + std::to_string(b.h) + ", but its picture " +
                    std::to_string(b.image) + " in " + pictures.file + " is " +
                    std::to_string(pictures.sizes[index].first) + "x" + std::to_string(pictures.sizes[index].second) +
                    ": the player cannot see all of it");
  }
}

// The box of a walking figure standing at the start position.
Rect start_box(const LevelFile& level) {
  const Wide left = Wide{level.start_x} + player::box_inset;
  const Wide top = Wide{level.start_y} + player::box_inset;
  return {left, top, left + player::walking_box_width, top + player::box_height};
}

void check_start(const LevelFile& level, std::vector<std::string>& out) {
  const Rect box = start_box(level);
  for (size_t i = 0; i < level.blocks.size(); ++i) {
    const Block& b = level.blocks[i];
    if (b.kind != level::solid_kind) continue;
    if (box.overlaps({b.x, b.y, Wide{b.x} + b.w, Wide{b.y} + b.h}))
      out.push_back("the start position (" + std::to_string(level.start_x) + ", " + std::to_string(level.start_y) +
                    ") puts the player's box inside solid block " + std::to_string(i));
  }
}

void check_objects(const std::vector<LevelObject>& objects, const Pictures& pictures, std::vector<std::string>& out) {
  const Rect screen{0, 0, shell::screen_width, shell::screen_height};
  for (size_t i = 0; i < objects.size(); ++i) {
    const LevelObject& o = objects[i];
    if (o.image == objects::gone) continue;  // never drawn nor touched
    const std::string name = "object " + std::to_string(i);
    const std::vector<Range> shown = shown_images(o);
    // One message for each run with a gap, naming its first missing picture: a run 3..8 without
    // picture 6 is reported as image 6 "of its images 3..8".
    for (const Range& range : shown) {
      if (const auto missing = first_missing(range, pictures)) {
        const std::string cycle = range.first == range.last ? "" : "of its images " + range.text() + ", ";
        out.push_back(name + ": " + cycle + missing_picture(*missing, pictures));
      }
    }
    // The pickup test uses h for the width too, so the touch area spans the
    // wider of w and h.
    const Rect area{o.x, o.y, Wide{o.x} + std::max(o.w, o.h), Wide{o.y} + o.h};
    // One pickup picture anywhere among those shown makes the object a pickup. The test is
    // `inside`, not `overlaps`, so a pickup a single pixel over an edge is reported too.
    if (is_pickup(shown) && !area.inside(screen))
      out.push_back(name + ": a pickup at (" + std::to_string(o.x) + ", " + std::to_string(o.y) + ") size " +
                    std::to_string(o.w) + "x" + std::to_string(o.h) + " is not wholly on the " +
                    std::to_string(shell::screen_width) + "x" + std::to_string(shell::screen_height) + " screen");
    // With x 10 and w 1 a corner would have to lie between 10 and 11, where there is no whole
    // number; w 2 leaves 11.
    if (shows_any(shown, objects::deadly_image, objects::deadly_image) && (o.w <= 1 || o.h <= 1))
      out.push_back(name + ": a deadly object of " + std::to_string(o.w) + "x" + std::to_string(o.h) +
                    " can never kill (the box corner must lie strictly inside, so w and h need to be 2 or more)");
  }
}

template <typename Record>
std::vector<Record> kept(const std::vector<Record>& table, int limit) {
  // Records are taken from the front, so the indices in the messages remain those of the file. A
  // table shorter than `limit` is copied whole.
  return {table.begin(), table.begin() + std::min<ptrdiff_t>(static_cast<ptrdiff_t>(table.size()), limit)};
}

}  // namespace

std::vector<std::string> check(const Scan& scan, const Pictures& blocks, const Pictures& sprites) {
  std::vector<std::string> out;
  for (const Finding& finding : scan.findings) out.push_back(finding.message);
  LevelFile level = scan.level;
  // Name lookup before `::` ignores variables, so `level::max_blocks` is still the constant from
  // the namespace although a local `level` exists.
  level.blocks = kept(level.blocks, level::max_blocks);
  level.objects = kept(level.objects, level::max_objects);
  check_blocks(level.blocks, blocks, out);
  check_start(level, out);
  check_objects(level.objects, sprites, out);
  return out;
}

}  // namespace nightrun::levelfile
