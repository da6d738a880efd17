/*
 * Turns shape and text calls into pixel writes on the target bitmap. Shapes are broken into spans
 * and single pixels, and fillSpan and plot do the clipping, so the shape loops may run over
 * coordinates outside the bitmap. Text instead clips each glyph's box first, because it blends
 * through a raw row pointer. Measuring and drawing walk the text with the same forEachGlyph, which
 * keeps their positions in step. Pen, brush and font are read at the time of a call, so they must
 * be set before it, and successive lineTo calls are linked through pos_.
 */
#include "gfx/canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "gfx/font.h"
#include "gfx/text_decoding.h"

namespace gfx {

namespace {

// The font is looked up anew on each call, so a change to the public `font` member takes effect at
// the next one. The reference stays valid because ScaledFont::get keeps its fonts.
const ScaledFont& scaledFontOf(const Font& f) {
  return ScaledFont::get(faceForName(f.name, f.bold), pixelSizeForPoints(f.size));
}

// Weighted mean with coverage `a` in 0..255. Adding 127 rounds instead of truncating, and the ends
// are exact: a = 0 gives `dst`, a = 255 gives `src`.
std::uint32_t blendChannel(std::uint32_t dst, std::uint32_t src, std::uint32_t a) {
  return (dst * (255 - a) + src * a + 127) / 255;
}

}  // namespace

void Canvas::plot(int x, int y, Color c) { target_.setPixel(x, y, c); }

// Bitmap::row does no range check, so the row and both ends must be clipped before the pointer is
// formed. An empty or reversed span draws nothing.
void Canvas::fillSpan(int y, int x0, int x1, Color c) {
  if (y < 0 || y >= target_.height()) return;
  x0 = std::max(x0, 0);
  x1 = std::min(x1, target_.width());
  if (x0 >= x1) return;
  std::uint32_t* row = target_.row(y);
  std::fill(row + x0, row + x1, toNative(c));
}

void Canvas::stamp(int x, int y, Color c, int width) {
  if (width <= 1) {
    plot(x, y, c);
    return;
  }
  // A square pen tip centred on the path pixel (one more pixel to the right and below
  // for even widths).
  const int before = (width - 1) / 2;
  // Width 4 at x = 10 gives before = 1 and covers x = 9 to 12; width 3 covers 9 to 11.
  for (int dy = 0; dy < width; ++dy) fillSpan(y - before + dy, x - before, x - before + width, c);
}

void Canvas::moveTo(int x, int y) { pos_ = Point{x, y}; }

void Canvas::lineTo(int x, int y) {
  const Point from = pos_;
  // The position moves before the pen is tested, so a clear pen still carries it to the end point.
  pos_ = Point{x, y};
  if (pen.style == PenStyle::clear) return;
  const int width = std::max(pen.width, 1);
  // Bresenham from the start point, stopping one pixel short of the end point.
  int cx = from.x, cy = from.y;
  const int dx = std::abs(x - cx), dy = -std::abs(y - cy);
  const int sx = cx < x ? 1 : -1, sy = cy < y ? 1 : -1;
  // `dy` is held negative, so the two error terms are simply added. From (0, 0) to (3, 1) err
  // starts at 2 and the pixels are (0, 0), (1, 0) and (2, 1). A line of zero length draws nothing.
  int err = dx + dy;
  while (cx != x || cy != y) {
    stamp(cx, cy, pen.color, width);
    // Both tests must see the error from before this step; when both hold, the step is diagonal.
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      cx += sx;
    }
    if (e2 <= dx) {
      err += dx;
      cy += sy;
    }
  }
}

void Canvas::fillRect(const Rect& r) {
  if (brush.style == BrushStyle::clear || r.empty()) return;
  for (int y = r.top; y < r.bottom; ++y) fillSpan(y, r.left, r.right, brush.color);
}

void Canvas::rectangle(int left, int top, int right, int bottom) {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  Rect outer{left, top, right, bottom};
  if (outer.empty()) return;
  Rect inner = outer;
  if (pen.style == PenStyle::solid) {
    const int w = std::max(pen.width, 1);
    // A 10 by 10 rectangle at the origin with a pen of 1 leaves 1..9 inside: rows 0 and 9 are all
    // pen, rows 1 to 8 get it at x = 0 and 9.
    inner = Rect{left + w, top + w, right - w, bottom - w};
    for (int y = top; y < bottom; ++y) {
      // When the pen is too thick to leave an interior, `inner` is empty or even reversed. Filling
      // whole rows then keeps the side spans from reaching outside the rectangle, and the final
      // fillRect does nothing.
      if (y < inner.top || y >= inner.bottom || inner.empty()) {
        fillSpan(y, left, right, pen.color);
      } else {
        fillSpan(y, left, inner.left, pen.color);
        fillSpan(y, inner.right, right, pen.color);
      }
    }
  }
  fillRect(inner);
}

void Canvas::ellipse(int left, int top, int right, int bottom) {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  if (right <= left || bottom <= top) return;
  // A pixel belongs to the ellipse inscribed in the rectangle when its centre lies
  // inside; the outline is what lies inside but not inside the ellipse shrunk by the
  // pen width.
  const double cx = (left + right) / 2.0, cy = (top + bottom) / 2.0;
  const double rx = (right - left) / 2.0, ry = (bottom - top) / 2.0;
  const bool outline = pen.style == PenStyle::solid;
  const double w = outline ? std::max(pen.width, 1) : 0.0;
  const double irx = rx - w, iry = ry - w;
  auto inside = [](double px, double py, double ax, double ay) {
    // A pen as wide as the radius leaves no inner ellipse: all of the shape becomes outline, and
    // the division by zero is avoided.
    if (ax <= 0.0 || ay <= 0.0) return false;
    const double u = px / ax, v = py / ay;
    return u * u + v * v <= 1.0;
  };
  for (int y = top; y < bottom; ++y) {
    const double py = y + 0.5 - cy;
    for (int x = left; x < right; ++x) {
      const double px = x + 0.5 - cx;
      // In a 4 by 4 box the corner pixel's centre is 1.5 from the middle on both axes: 0.75² +
      // 0.75² = 1.125, so it is left out.
      if (!inside(px, py, rx, ry)) continue;
      if (inside(px, py, irx, iry) || !outline) {
        if (brush.style == BrushStyle::solid) plot(x, y, brush.color);
      } else {
        plot(x, y, pen.color);
      }
    }
  }
}

namespace {

// Calls visit(glyph, pen x) for the glyphs of `text` in order, the pen starting at 0;
// answers the pen's end.
template <typename Visit>
int forEachGlyph(const ScaledFont& f, std::string_view text, Visit&& visit) {
  int penX = 0;
  // The visitor gets the pen position before this glyph's advance is added.
  auto step = [&](char32_t c) {
    const Glyph& g = f.glyph(c);
    visit(g, penX);
    penX += g.advance;
  };
  // ASCII reads the same in every encoding: most texts need no decoding.
  bool ascii = true;
  // Plain char may be signed, so the cast is needed for bytes from 0x80 up to compare as large
  // values.
  for (const char ch : text) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
  if (ascii) {
    for (const char ch : text) step(static_cast<unsigned char>(ch));
  } else {
    for (const char32_t c : DecodeDesktopText(text)) step(c);
  }
  return penX;
}

}  // namespace

// Empty text has width 0 but still the font's full height.
Size Canvas::textExtent(std::string_view text) const {
  const ScaledFont& f = scaledFontOf(font);
  return Size{forEachGlyph(f, text, [](const Glyph&, int) {}), f.height()};
}

Rect Canvas::inkBounds(std::string_view text) const {
  Rect ink;
  forEachGlyph(scaledFontOf(font), text, [&](const Glyph& g, int penX) {
    if (g.coverage.empty()) return;
    const Rect r{penX + g.left, g.top, penX + g.left + g.width, g.top + g.height};
    // The first box replaces the empty start value; a union with it would wrongly pull in the
    // point (0, 0).
    ink = ink.empty() ? r
                      : Rect{std::min(ink.left, r.left), std::min(ink.top, r.top),
                             std::max(ink.right, r.right), std::max(ink.bottom, r.bottom)};
  });
  return ink;
}

void Canvas::textOut(int x, int y, std::string_view text) {
  textRect(target_.bounds(), x, y, text);
}

void Canvas::textRect(const Rect& clipRect, int x, int y, std::string_view text) {
  // Clipping to the bitmap as well as to the caller's rectangle is what keeps the direct row
  // writes below in range.
  const Rect clip = clipRect.intersect(target_.bounds());
  if (clip.empty()) return;
  const ScaledFont& f = scaledFontOf(font);
  // The background must be laid before the glyphs, which blend with what is already there. It
  // covers the text cell, so ink reaching outside the cell keeps the old pixels behind it.
  if (brush.style == BrushStyle::solid) {
    const Size ext = textExtent(text);
    const Rect cell = Rect{x, y, x + ext.width, y + ext.height}.intersect(clip);
    if (!cell.empty())
      for (int row = cell.top; row < cell.bottom; ++row)
        fillSpan(row, cell.left, cell.right, brush.color);
  }
  const std::uint32_t cr = redOf(font.color), cg = greenOf(font.color), cb = blueOf(font.color);
  forEachGlyph(f, text, [&](const Glyph& g, int penX) {
    const int gx = x + penX + g.left, gy = y + g.top;
    if (g.coverage.empty()) return;
    const Rect area = Rect{gx, gy, gx + g.width, gy + g.height}.intersect(clip);
    for (int py = area.top; py < area.bottom; ++py) {
      std::uint32_t* row = target_.row(py);
      // Starts at the first visible row of the glyph: with gy = -3 and a clip from 0, that is
      // coverage row 3. Columns are skipped likewise through px - gx.
      const std::uint8_t* cov = g.coverage.data() + static_cast<std::size_t>(py - gy) *
                                                        static_cast<std::size_t>(g.width);
      for (int px = area.left; px < area.right; ++px) {
        const std::uint32_t a = cov[px - gx];
        if (a == 0) continue;
        const Color d = fromNative(row[px]);
        row[px] = toNative(rgb(blendChannel(redOf(d), cr, a), blendChannel(greenOf(d), cg, a),
                               blendChannel(blueOf(d), cb, a)));
      }
    }
  });
}

}  // namespace gfx
