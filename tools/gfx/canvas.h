// An 8-bit picture being drawn, and the drawing operations the picture
// sources use. Index 0 is transparent: stamped patches and hand grids leave
// the pixels under their 0s alone. Everything clips to the canvas.
#pragma once

#include <cstdint>
#include <vector>

namespace nightrun::gfx {

struct Point {
  int x = 0, y = 0;
};

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

class Canvas {
 public:
  Canvas() = default;
  Canvas(int width, int height) : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * height) {}

  [[nodiscard]] int width() const { return width_; }
  [[nodiscard]] int height() const { return height_; }
  [[nodiscard]] bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
  [[nodiscard]] int at(int x, int y) const { return pixels_[index(x, y)]; }
  void set(int x, int y, int colour) {
    if (inside(x, y)) pixels_[index(x, y)] = static_cast<std::uint8_t>(colour);
  }

 private:
  [[nodiscard]] std::size_t index(int x, int y) const { return static_cast<std::size_t>(y) * width_ + x; }
  int width_ = 0, height_ = 0;
  std::vector<std::uint8_t> pixels_;
};

// A run of palette entries from `first` to `last` (either way round).
struct Ramp {
  int first = 0, last = 0;
  // The entry at `position` sixteenths of a step along the ramp, dithered
  // between neighbours with the ordered pattern at (x, y).
  [[nodiscard]] int dithered(int position16, int x, int y) const;
  [[nodiscard]] int steps() const { return last > first ? last - first : first - last; }
};

// True when density/16 of the pixels at (x, y) of an ordered 4x4 pattern are set.
bool pattern_set(int x, int y, int density16);

// Deterministic pseudo-random numbers, the same on every machine.
class Random {
 public:
  explicit Random(unsigned seed) : state_(seed * 2654435761u + 0x9e3779b9u) {
    if (state_ == 0) state_ = 1;
  }
  unsigned next();
  int below(int limit) { return limit <= 0 ? 0 : static_cast<int>(next() % static_cast<unsigned>(limit)); }

 private:
  unsigned state_;
};

void fill_rect(Canvas& canvas, Rect area, int colour);
// Which pixels a recolouring touches: those whose colour is in the set.
using ColourSet = std::vector<bool>;
ColourSet all_colours();
ColourSet opaque_colours();

void vertical_ramp(Canvas& canvas, Rect area, Ramp ramp, const ColourSet& on);
void radial_shade(Canvas& canvas, Point centre, int radius, Ramp ramp, const ColourSet& on);
void halo(Canvas& canvas, int colour, Point centre, int inner, int outer, int density16);
void dither_rect(Canvas& canvas, Rect area, int colour, int density16);
void disc(Canvas& canvas, int colour, Point centre, int radius);
void ellipse(Canvas& canvas, int colour, Point centre, int rx, int ry);
void polygon(Canvas& canvas, int colour, const std::vector<Point>& points);
void polyline(Canvas& canvas, int colour, const std::vector<Point>& points);
// A smooth curve through the points (x ascending), filled down to the bottom edge.
void hill(Canvas& canvas, int colour, const std::vector<Point>& points);
void stamp(Canvas& canvas, const Canvas& patch, Point at);
// `phase` shifts the pattern: the patch pixel at phase lands on the area's corner.
void tile(Canvas& canvas, const Canvas& patch, Rect area, Point phase, const ColourSet& on);
// Stamps the patch `count` times at random inside `area`, each only where the
// pixel under the patch's centre has a colour in `on`.
void scatter(Canvas& canvas, const Canvas& patch, unsigned seed, int count, Rect area, const ColourSet& on);
void speckle(Canvas& canvas, int colour, unsigned seed, int count, Rect area, const ColourSet& on);
// Pixels whose colour is in `source` and whose neighbour at (dx, dy) is not
// (or lies off the canvas) become `colour`: a lit or shadowed rim.
void edge(Canvas& canvas, const ColourSet& source, int colour, int dx, int dy);
// Transparent pixels next to an opaque one (4 neighbours) become `colour`.
void outline(Canvas& canvas, int colour);
void replace(Canvas& canvas, int from, int to, Rect area);
void copy(Canvas& canvas, const Canvas& from, Rect source, Point to);

}  // namespace nightrun::gfx
