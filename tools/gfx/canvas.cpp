/*
 * Draws on 8-bit canvases by computing pixel positions and writing palette indices through
 * Canvas::set, which drops what falls outside. Area operations go through for_each_in, which clips
 * first, so their callbacks may read that canvas with the unchecked Canvas::at. Shading turns a
 * height or distance into sixteenths of a ramp step, and the 4x4 ordered pattern then chooses
 * between the two nearest entries. Operations that must judge the picture as it stood at the start
 * read from a copy.
 */
#include "canvas.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace nightrun::gfx {

namespace {

// Holds each value from 0 to 15 once, so density n sets exactly n of 16 cells: 0 sets none, 16
// sets them all.
constexpr int bayer4[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// Distance in sixteenths of a pixel, rounded: (3, 4) gives 80.
int distance16(int dx, int dy) {
  return static_cast<int>(std::lround(std::sqrt(static_cast<double>(dx * dx + dy * dy)) * 16.0));
}

// Visits the part of the area on the canvas, row by row; an area with no width or height visits
// nothing. The plot gets canvas coordinates, not offsets into the area.
template <typename Plot>
void for_each_in(const Canvas& canvas, Rect area, Plot plot) {
  const int x0 = std::max(area.x, 0), y0 = std::max(area.y, 0);
  const int x1 = std::min(area.x + area.w, canvas.width()), y1 = std::min(area.y + area.h, canvas.height());
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) plot(x, y);
}

Rect whole(const Canvas& canvas) { return {0, 0, canvas.width(), canvas.height()}; }

}  // namespace

// 256 entries, one for each value a pixel can hold, so a pixel's colour can index the set without
// a range check.
ColourSet all_colours() { return ColourSet(256, true); }
ColourSet opaque_colours() {
  ColourSet set(256, true);
  set[0] = false;
  return set;
}

// The pattern is anchored to the canvas, not to the shape being drawn, so neighbouring dithered
// areas line up.
bool pattern_set(int x, int y, int density16) { return bayer4[y & 3][x & 3] < density16; }

int Ramp::dithered(int position16, int x, int y) const {
  // At the upper limit the remainder is 0, so the dither cannot step past `last`. For a ramp
  // 16..19, position 24 is step 1 with remainder 8: half the pixels get 17, half 18.
  position16 = std::clamp(position16, 0, steps() * 16);
  int step = position16 / 16;
  if (pattern_set(x, y, position16 % 16)) ++step;
  return last >= first ? first + step : first - step;
}

// A xorshift step. Zero would stay zero for good, which is why the constructor replaces it.
// Changing a shift or the order changes every scattered or speckled picture.
unsigned Random::next() {
  state_ ^= state_ << 13;
  state_ ^= state_ >> 17;
  state_ ^= state_ << 5;
  return state_;
}

void fill_rect(Canvas& canvas, Rect area, int colour) {
  for_each_in(canvas, area, [&](int x, int y) { canvas.set(x, y, colour); });
}

void vertical_ramp(Canvas& canvas, Rect area, Ramp ramp, const ColourSet& on) {
  // One less than the height, so the last row reaches the ramp's end; at least 1, so a single row
  // does not divide by zero.
  const int span = std::max(area.h - 1, 1);
  for_each_in(canvas, area, [&](int x, int y) {
    if (!on[canvas.at(x, y)]) return;
    // Measured from the area's own top, even when that is clipped away. With 9 rows and 4 steps,
    // row 4 gives 4 * 4 * 16 / 8 = 32, exactly step 2.
    canvas.set(x, y, ramp.dithered((y - area.y) * ramp.steps() * 16 / span, x, y));
  });
}

void radial_shade(Canvas& canvas, Point centre, int radius, Ramp ramp, const ColourSet& on) {
  radius = std::max(radius, 1);
  for_each_in(canvas, whole(canvas), [&](int x, int y) {
    if (!on[canvas.at(x, y)]) return;
    const int d16 = distance16(x - centre.x, y - centre.y);
    // Pixels beyond the radius are still recoloured: dithered() clamps them to the ramp's last
    // entry.
    canvas.set(x, y, ramp.dithered(d16 * ramp.steps() / radius, x, y));
  });
}

void halo(Canvas& canvas, int colour, Point centre, int inner, int outer, int density16) {
  const int span16 = std::max(outer - inner, 1) * 16;
  for_each_in(canvas, whole(canvas), [&](int x, int y) {
    const int d16 = distance16(x - centre.x, y - centre.y);
    if (d16 > outer * 16) return;
    // With inner 4, outer 8 and density 8, distance 6 gives fade 128 - 96 = 32 of 64, so density
    // 4. Inside the inner radius the clamp holds full density.
    const int fade = std::clamp(outer * 16 - d16, 0, span16);  // span16 at the inner edge, 0 at the outer
    if (pattern_set(x, y, density16 * fade / span16)) canvas.set(x, y, colour);
  });
}

void dither_rect(Canvas& canvas, Rect area, int colour, int density16) {
  for_each_in(canvas, area, [&](int x, int y) {
    if (pattern_set(x, y, density16)) canvas.set(x, y, colour);
  });
}

void disc(Canvas& canvas, int colour, Point centre, int radius) {
  const Rect box{centre.x - radius, centre.y - radius, 2 * radius + 1, 2 * radius + 1};
  for_each_in(canvas, box, [&](int x, int y) {
    const int dx = x - centre.x, dy = y - centre.y;
    // r * (r + 1) is the whole part of (r + 0.5) squared, which rounds the disc better than r * r.
    // Radius 0 is one pixel, radius 1 a full 3x3 block.
    if (dx * dx + dy * dy <= radius * (radius + 1)) canvas.set(x, y, colour);
  });
}

void ellipse(Canvas& canvas, int colour, Point centre, int rx, int ry) {
  const Rect box{centre.x - rx, centre.y - ry, 2 * rx + 1, 2 * ry + 1};
  // The half pixel reaches the outer side of the edge pixels and keeps the divisors above zero
  // when a radius is 0.
  const double ax = rx + 0.5, ay = ry + 0.5;
  for_each_in(canvas, box, [&](int x, int y) {
    const double dx = (x - centre.x) / ax, dy = (y - centre.y) / ay;
    if (dx * dx + dy * dy <= 1.0) canvas.set(x, y, colour);
  });
}

// Even-odd scanline fill: finds where each row's centre line crosses the edges, then fills between
// pairs of crossings. The last point joins back to the first.
void polygon(Canvas& canvas, int colour, const std::vector<Point>& points) {
  const std::size_t n = points.size();
  for (int y = 0; y < canvas.height(); ++y) {
    // Points have whole coordinates, so a row centre never hits a corner, and horizontal edges
    // never count as crossed; the division below therefore has no zero divisor.
    const double cy = y + 0.5;
    std::vector<double> crossings;
    for (std::size_t i = 0; i < n; ++i) {
      const Point a = points[i], b = points[(i + 1) % n];
      if ((a.y <= cy) == (b.y <= cy)) continue;
      crossings.push_back(a.x + (cy - a.y) * (b.x - a.x) / static_cast<double>(b.y - a.y));
    }
    std::sort(crossings.begin(), crossings.end());
    // A pixel is filled when its centre lies from the left crossing up to, but not on, the right
    // one. Crossings 0 and 4 fill x 0 to 3, so shapes sharing an edge do not overlap.
    for (std::size_t i = 0; i + 1 < crossings.size(); i += 2)
      for (int x = static_cast<int>(std::ceil(crossings[i] - 0.5)); x + 0.5 < crossings[i + 1]; ++x)
        canvas.set(x, y, colour);
  }
}

void polyline(Canvas& canvas, int colour, const std::vector<Point>& points) {
  if (points.size() == 1) canvas.set(points[0].x, points[0].y, colour);
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    int x = points[i].x, y = points[i].y;
    const int x1 = points[i + 1].x, y1 = points[i + 1].y;
    const int dx = std::abs(x1 - x), dy = -std::abs(y1 - y);
    const int sx = x < x1 ? 1 : -1, sy = y < y1 ? 1 : -1;
    // Bresenham's line with dy held negative. Both tests below use the same `twice`, so one pass
    // can move on both axes and make a diagonal step.
    int error = dx + dy;
    for (;;) {
      canvas.set(x, y, colour);
      if (x == x1 && y == y1) break;
      const int twice = 2 * error;
      if (twice >= dy) error += dy, x += sx;
      if (twice <= dx) error += dx, y += sy;
    }
  }
}

void hill(Canvas& canvas, int colour, const std::vector<Point>& points) {
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    const Point a = points[i], b = points[i + 1];
    // Each segment leaves its end column to the next one; only the last segment draws its own.
    for (int x = a.x; x < b.x || (x == b.x && i + 2 == points.size()); ++x) {
      const double mu = b.x == a.x ? 0.0 : static_cast<double>(x - a.x) / (b.x - a.x);
      // A cosine ease, level at both points, so segments meet without a kink. From height 10 to
      // 20, a quarter of the way gives 11, halfway 15.
      const double smooth = (1.0 - std::cos(mu * std::numbers::pi)) / 2.0;
      const int top = static_cast<int>(std::lround(a.y * (1.0 - smooth) + b.y * smooth));
      for (int y = std::max(top, 0); y < canvas.height(); ++y) canvas.set(x, y, colour);
    }
  }
}

void stamp(Canvas& canvas, const Canvas& patch, Point at) {
  for (int y = 0; y < patch.height(); ++y)
    for (int x = 0; x < patch.width(); ++x)
      if (const int colour = patch.at(x, y); colour != 0) canvas.set(at.x + x, at.y + y, colour);
}

void tile(Canvas& canvas, const Canvas& patch, Rect area, Point phase, const ColourSet& on) {
  // % keeps the sign of a negative value, so the size is added back: -1 in a width of 4 becomes 3.
  const auto wrap = [](int value, int size) { return ((value % size) + size) % size; };
  for_each_in(canvas, area, [&](int x, int y) {
    if (!on[canvas.at(x, y)]) return;
    const int colour =
        patch.at(wrap(x - area.x + phase.x, patch.width()), wrap(y - area.y + phase.y, patch.height()));
    if (colour != 0) canvas.set(x, y, colour);
  });
}

void scatter(Canvas& canvas, const Canvas& patch, unsigned seed, int count, Rect area, const ColourSet& on) {
  Random random(seed);
  const Canvas before = canvas;  // each stamp looks at the picture as it was, not at earlier stamps
  for (int i = 0; i < count; ++i) {
    // Keeps the patch within the area: width 10 and a patch of 3 give offsets 0 to 7. A patch
    // wider than the area starts at its left side.
    const int x = area.x + random.below(std::max(area.w - patch.width() + 1, 1));
    const int y = area.y + random.below(std::max(area.h - patch.height() + 1, 1));
    const int cx = x + patch.width() / 2, cy = y + patch.height() / 2;
    // A rejected place still uses up one of the `count` tries. Both random numbers are already
    // drawn, so `on` does not shift later positions.
    if (!before.inside(cx, cy) || !on[before.at(cx, cy)]) continue;
    stamp(canvas, patch, {x, y});
  }
}

void speckle(Canvas& canvas, int colour, unsigned seed, int count, Rect area, const ColourSet& on) {
  Random random(seed);
  for (int i = 0; i < count; ++i) {
    const int x = area.x + random.below(area.w), y = area.y + random.below(area.h);
    // Tests the canvas as it is now, so a pixel already speckled is judged by its new colour.
    if (canvas.inside(x, y) && on[canvas.at(x, y)]) canvas.set(x, y, colour);
  }
}

void edge(Canvas& canvas, const ColourSet& source, int colour, int dx, int dy) {
  // Without the copy, a recoloured pixel could make the next one look like a border and the rim
  // would spread inwards.
  const Canvas before = canvas;
  for_each_in(canvas, whole(canvas), [&](int x, int y) {
    if (!source[before.at(x, y)]) return;
    const int nx = x + dx, ny = y + dy;
    if (!before.inside(nx, ny) || !source[before.at(nx, ny)]) canvas.set(x, y, colour);
  });
}

void outline(Canvas& canvas, int colour) {
  // The copy keeps fresh outline pixels from counting as opaque and growing the outline further.
  const Canvas before = canvas;
  const auto opaque = [&](int x, int y) { return before.inside(x, y) && before.at(x, y) != 0; };
  for_each_in(canvas, whole(canvas), [&](int x, int y) {
    if (before.at(x, y) == 0 && (opaque(x - 1, y) || opaque(x + 1, y) || opaque(x, y - 1) || opaque(x, y + 1)))
      canvas.set(x, y, colour);
  });
}

void replace(Canvas& canvas, int from, int to, Rect area) {
  for_each_in(canvas, area, [&](int x, int y) {
    if (canvas.at(x, y) == from) canvas.set(x, y, to);
  });
}

// The source is clipped to `from` and the writes to the canvas. Unlike stamp(), this copies 0
// pixels too, so it can erase.
void copy(Canvas& canvas, const Canvas& from, Rect source, Point to) {
  for_each_in(from, source, [&](int x, int y) { canvas.set(to.x + x - source.x, to.y + y - source.y, from.at(x, y)); });
}

}  // namespace nightrun::gfx
