// A 32-bit off-screen bitmap.
//
// Pixels are kept as 0x00RRGGBB words, the layout of 32-bit desktop surfaces (an X11
// 24-bit TrueColor image, a Windows top-down DIB), so that a back end presents the
// bitmap without converting it. The accessors speak the 0x00BBGGRR colours of the API.
//
// Threads: a bitmap belongs to one thread at a time; nothing in it is shared.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "gfx/color.h"

namespace gfx {

// 0x00BBGGRR <-> 0x00RRGGBB.
constexpr std::uint32_t toNative(Color c) {
  return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}
constexpr Color fromNative(std::uint32_t p) {
  return ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu);
}

// How a bitmap's pixels cover the layout, which is given in units of the designed size:
// `scale` pixels a unit, and the bitmap's corner at `origin` units of the window it is
// part of. A unit's edge x lies at round((x + origin) * scale) in the window's pixels,
// so bitmaps that tile the window at a fractional scale meet without gaps or overlaps.
// At scale 1 a unit is a pixel.
struct Grid {
  double scale = 1.0;
  Point origin;

  // Any thread. The bitmap's pixel column or row of the unit edge x or y.
  int pixelX(int x) const { return edge(x + origin.x) - edge(origin.x); }
  int pixelY(int y) const { return edge(y + origin.y) - edge(origin.y); }
  Rect pixels(const Rect& r) const {
    return Rect{pixelX(r.left), pixelY(r.top), pixelX(r.right), pixelY(r.bottom)};
  }
  // The unit that holds the pixel column or row p (the inverse of the edges, rounded down).
  int unitX(int p) const { return unit(p + edge(origin.x)) - origin.x; }
  int unitY(int p) const { return unit(p + edge(origin.y)) - origin.y; }
  friend bool operator==(const Grid&, const Grid&) = default;

 private:
  int edge(int u) const {
    return scale == 1.0 ? u : static_cast<int>(std::lround(static_cast<double>(u) * scale));
  }
  int unit(int p) const {
    if (scale == 1.0) return p;
    int u = static_cast<int>(std::floor((p + 0.5) / scale));
    while (edge(u + 1) <= p) ++u;
    while (edge(u) > p) --u;
    return u;
  }
};

class Bitmap {
 public:
  Bitmap() = default;
  // Any thread. Sizes below 0 count as 0.
  Bitmap(int width, int height, Color fill = clBlack);

  // Any thread. Keeps no content: the pixels are set to `fill`. The grid becomes one
  // pixel a unit.
  void resize(int width, int height, Color fill = clBlack);
  // Any thread. Sized for `units` of the layout on `grid`; keeps no content.
  void resizeUnits(Size units, const Grid& grid, Color fill = clBlack);
  void fill(Color c);

  int width() const { return width_; }
  int height() const { return height_; }
  Rect bounds() const { return Rect{0, 0, width_, height_}; }
  // The layout units the bitmap covers and how its pixels lie on them.
  Size units() const { return units_; }
  Rect unitBounds() const { return Rect{0, 0, units_.width, units_.height}; }
  const Grid& grid() const { return grid_; }

  // The owning thread, as every operation below. Reading outside the bitmap gives
  // black; writing outside does nothing.
  Color pixel(int x, int y) const;
  void setPixel(int x, int y, Color c);

  // Rows of native 0x00RRGGBB words, top row first, `width()` words apart.
  const std::uint32_t* data() const { return pixels_.data(); }
  std::uint32_t* data() { return pixels_.data(); }
  std::uint32_t* row(int y) { return pixels_.data() + static_cast<std::size_t>(y) * stride(); }
  const std::uint32_t* row(int y) const {
    return pixels_.data() + static_cast<std::size_t>(y) * stride();
  }

  // Copies the part `from` of `src` to (`dstX`, `dstY`), unscaled; both sides clipped.
  void copyFrom(const Bitmap& src, const Rect& from, int dstX, int dstY);

 private:
  std::size_t stride() const { return static_cast<std::size_t>(width_); }

  int width_ = 0;
  int height_ = 0;
  Size units_;
  Grid grid_;
  std::vector<std::uint32_t> pixels_;
};

}  // namespace gfx
