#include "gfx/bitmap.h"

#include <algorithm>
#include <cstring>

namespace gfx {

Bitmap::Bitmap(int width, int height, Color fill) { resize(width, height, fill); }

void Bitmap::resize(int width, int height, Color fill) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  pixels_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_),
                 toNative(fill));
  units_ = Size{width_, height_};
  grid_ = Grid{};
}

void Bitmap::resizeUnits(Size units, const Grid& grid, Color fill) {
  const Rect r = grid.pixels(Rect{0, 0, std::max(units.width, 0), std::max(units.height, 0)});
  resize(r.width(), r.height(), fill);
  units_ = Size{std::max(units.width, 0), std::max(units.height, 0)};
  grid_ = grid;
}

void Bitmap::fill(Color c) { std::fill(pixels_.begin(), pixels_.end(), toNative(c)); }

Color Bitmap::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return clBlack;
  return fromNative(row(y)[x]);
}

void Bitmap::setPixel(int x, int y, Color c) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  row(y)[x] = toNative(c);
}

void Bitmap::copyFrom(const Bitmap& src, const Rect& from, int dstX, int dstY) {
  Rect s = from.intersect(src.bounds());
  // Shift the destination by what the source clipping took away.
  dstX += s.left - from.left;
  dstY += s.top - from.top;
  Rect d = Rect{dstX, dstY, dstX + s.width(), dstY + s.height()}.intersect(bounds());
  if (d.empty()) return;
  const int sx = s.left + (d.left - dstX);
  const int sy = s.top + (d.top - dstY);
  const auto count = static_cast<std::size_t>(d.width());
  // Within one bitmap a copy downwards walks the rows from the bottom, so that no source
  // row is overwritten before it is read; memmove covers the overlap within a row.
  const bool upwards = &src == this && d.top > sy;
  for (int i = 0; i < d.height(); ++i) {
    const int y = upwards ? d.height() - 1 - i : i;
    std::memmove(row(d.top + y) + d.left, src.row(sy + y) + sx, count * sizeof(std::uint32_t));
  }
}

}  // namespace gfx
