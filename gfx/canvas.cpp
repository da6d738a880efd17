/*
 * Draws lines, rectangles, ellipses and text into a bitmap from coordinates in layout units. The
 * drawing calls turn units into pixels through the grid, then mostly end in fillSpan or plot,
 * which clip to the bitmap, so shapes may reach outside it. Glyphs are blended straight into the
 * rows and are clipped beforehand instead. Pen, brush and font are read at the time of the call,
 * and moveTo and lineTo share the current position. Text measuring walks the glyphs as drawing
 * does and converts the result back to units.
 */
#include "gfx/canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "gfx/font.h"
#include "gfx/text_decoding.h"

namespace gfx {

namespace {

// The font's glyphs at the pixel size of its points on this scale.
const ScaledFont& scaledFontOf(const Font& f, double scale) {
  // The size is rounded to whole pixels at scale 1 first and only then scaled: 13 pixels at scale
  // 1.5 give 19.5, so 20.
  const int pixels = pixelSizeForPoints(f.size);
  return ScaledFont::get(faceForName(f.name, f.bold),
                         scale == 1.0 ? pixels : static_cast<int>(std::lround(pixels * scale)));
}

// Pixels back to units, rounded to the nearest or outwards.
int nearestUnits(int pixels, double scale) {
  return scale == 1.0 ? pixels : static_cast<int>(std::lround(pixels / scale));
}
// At scale 1.5, 7 pixels are 4.67 units: 4 rounded down, 5 rounded up or to the nearest.
int unitsDown(int pixels, double scale) {
  return scale == 1.0 ? pixels : static_cast<int>(std::floor(pixels / scale));
}
int unitsUp(int pixels, double scale) {
  return scale == 1.0 ? pixels : static_cast<int>(std::ceil(pixels / scale));
}

// The weights add up to 255, so a = 0 gives dst and a = 255 gives src exactly; the 127 rounds to
// the nearest.
std::uint32_t blendChannel(std::uint32_t dst, std::uint32_t src, std::uint32_t a) {
  return (dst * (255 - a) + src * a + 127) / 255;
}

}  // namespace

void Canvas::plot(int x, int y, Color c) { target_.setPixel(x, y, c); }

void Canvas::fillSpan(int y, int x0, int x1, Color c) {
  if (y < 0 || y >= target_.height()) return;
  x0 = std::max(x0, 0);
  x1 = std::min(x1, target_.width());
  // Tested after clipping, because a span wholly to the left, such as -5 to -2, has become 0 to -2
  // by now.
  if (x0 >= x1) return;
  std::uint32_t* row = target_.row(y);
  std::fill(row + x0, row + x1, toNative(c));
}

void Canvas::fillPixels(const Rect& r, Color c) {
  for (int y = std::max(r.top, 0); y < std::min(r.bottom, target_.height()); ++y)
    fillSpan(y, r.left, r.right, c);
}

void Canvas::stamp(int x, int y, Color c, int width) {
  if (width <= 1) {
    plot(x, y, c);
    return;
  }
  // A square pen tip centred on the path pixel (one more pixel to the right and below
  // for even widths).
  const int before = (width - 1) / 2;
  // Width 3 covers x - 1 to x + 1, width 4 covers x - 1 to x + 2.
  for (int dy = 0; dy < width; ++dy) fillSpan(y - before + dy, x - before, x - before + width, c);
}

int Canvas::penPixels(int width) const {
  const int w = std::max(width, 1);
  // A pen never gets thinner than one pixel: width 1 at scale 0.4 would round to 0.
  return std::max(1, static_cast<int>(std::lround(w * scale())));
}

void Canvas::linePixels(Point from, Point to, Color c, int width) {
  // Bresenham from the start point, stopping one pixel short of the end point.
  int cx = from.x, cy = from.y;
  const int dx = std::abs(to.x - cx), dy = -std::abs(to.y - cy);
  const int sx = cx < to.x ? 1 : -1, sy = cy < to.y ? 1 : -1;
  // dy is kept negative, so err balances both axes. From (0,0) to (3,1) it starts at 2 and the
  // loop stamps (0,0), (1,0) and (2,1).
  int err = dx + dy;
  while (cx != to.x || cy != to.y) {
    stamp(cx, cy, c, width);
    // Both tests use this value from before err changes, so one round can step along both axes.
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

void Canvas::moveTo(int x, int y) { pos_ = Point{x, y}; }

void Canvas::lineTo(int x, int y) {
  const Point from = pos_;
  // The position moves even when a clear pen draws nothing, so the next line still starts from
  // here.
  pos_ = Point{x, y};
  if (pen.style == PenStyle::clear || from == pos_) return;
  const int width = std::max(pen.width, 1);
  const Grid& g = grid_;
  if (g.scale == 1.0) {
    linePixels(from, pos_, pen.color, width);
    return;
  }
  const int before = (width - 1) / 2;
  if (from.y == y || from.x == x) {
    // A straight line is the band its unit pixels cover, whole pixels on the grid.
    const bool across = from.y == y;
    const int a = across ? from.x : from.y, b = across ? x : y;
    // The first and last unit on the path, without the end point, as linePixels leaves it out: 4
    // to 10 gives 4 to 9, and 10 to 4 gives 5 to 10.
    const int lo = a < b ? a : b + 1, hi = a < b ? b - 1 : a;
    const int c = across ? y : x;
    // Widened by the pen tip at both ends, as stamping would do: 4 to 9 with width 3 covers units
    // 3 to 10.
    const int start = lo - before, end = hi - before + width;  // along the line
    const int near = c - before, far = c - before + width;      // across it
    const Rect band = across ? Rect{start, near, end, far} : Rect{near, start, far, end};
    fillPixels(g.pixels(band), pen.color);
    return;
  }
  // A slanting line runs between the centres of its end units in the bitmap's pixels,
  // with a tip as wide as the pen at this scale.
  auto centre = [&](Point p) {
    // The middle between a unit's edge and the next one: at scale 2, unit 3 spans 6 to 8 and gives
    // 7.
    return Point{(g.pixelX(p.x) + g.pixelX(p.x + 1)) / 2, (g.pixelY(p.y) + g.pixelY(p.y + 1)) / 2};
  };
  linePixels(centre(from), centre(pos_), pen.color, penPixels(width));
}

void Canvas::fillRect(const Rect& r) {
  if (brush.style == BrushStyle::clear || r.empty()) return;
  fillPixels(grid_.pixels(r), brush.color);
}

void Canvas::rectangle(int left, int top, int right, int bottom) {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  const Rect outerUnits{left, top, right, bottom};
  if (outerUnits.empty()) return;
  const Grid& g = grid_;
  const Rect outer = g.pixels(outerUnits);
  Rect inner = outer;
  if (pen.style == PenStyle::solid) {
    const int w = std::max(pen.width, 1);
    // The border is set off in units and then mapped, so its inner edges fall on the same grid
    // edges as neighbouring shapes. Without a solid pen `inner` stays the whole rectangle for the
    // brush.
    inner = g.pixels(Rect{left + w, top + w, right - w, bottom - w});
    for (int y = outer.top; y < outer.bottom; ++y) {
      // A border thicker than the rectangle leaves an empty inner part, and whole rows take the
      // pen colour; the side spans below would otherwise run past the outer edge.
      if (y < inner.top || y >= inner.bottom || inner.empty()) {
        fillSpan(y, outer.left, outer.right, pen.color);
      } else {
        fillSpan(y, outer.left, inner.left, pen.color);
        fillSpan(y, inner.right, outer.right, pen.color);
      }
    }
  }
  if (brush.style == BrushStyle::solid && !inner.empty()) fillPixels(inner, brush.color);
}

void Canvas::ellipse(int left, int top, int right, int bottom) {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  if (right <= left || bottom <= top) return;
  const Rect area = grid_.pixels(Rect{left, top, right, bottom});
  // A pixel belongs to the ellipse inscribed in the rectangle when its centre lies
  // inside; the outline is what lies inside but not inside the ellipse shrunk by the
  // pen width.
  const double cx = (area.left + area.right) / 2.0, cy = (area.top + area.bottom) / 2.0;
  const double rx = area.width() / 2.0, ry = area.height() / 2.0;
  const bool outline = pen.style == PenStyle::solid;
  const double w = outline ? penPixels(pen.width) : 0.0;
  const double irx = rx - w, iry = ry - w;
  auto inside = [](double px, double py, double ax, double ay) {
    // A pen as wide as the radius leaves no inner ellipse, so everything takes the pen colour;
    // this also avoids dividing by zero.
    if (ax <= 0.0 || ay <= 0.0) return false;
    const double u = px / ax, v = py / ay;
    return u * u + v * v <= 1.0;
  };
  for (int y = area.top; y < area.bottom; ++y) {
    // Measured from the pixel's centre. In a 4 by 4 area the corner pixel lies 1.5 from the centre
    // on both axes, 0.5625 + 0.5625 > 1, and stays unpainted.
    const double py = y + 0.5 - cy;
    for (int x = area.left; x < area.right; ++x) {
      const double px = x + 0.5 - cx;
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
  auto step = [&](char32_t c) {
    const Glyph& g = f.glyph(c);
    visit(g, penX);
    penX += g.advance;
  };
  // ASCII reads the same in every encoding: most texts need no decoding.
  bool ascii = true;
  // The cast matters where char is signed: a byte from 0x80 up would be negative and pass as
  // ASCII.
  for (const char ch : text) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
  if (ascii) {
    for (const char ch : text) step(static_cast<unsigned char>(ch));
  } else {
    for (const char32_t c : DecodeDesktopText(text)) step(c);
  }
  return penX;
}

}  // namespace

Size Canvas::textExtent(std::string_view text) const {
  const ScaledFont& f = scaledFontOf(font, scale());
  const int pixels = forEachGlyph(f, text, [](const Glyph&, int) {});
  // The width is the sum of the advances, not of the ink, and the height is the font's even for
  // empty text.
  return Size{nearestUnits(pixels, scale()), nearestUnits(f.height(), scale())};
}

Rect Canvas::inkBounds(std::string_view text) const {
  Rect ink;
  forEachGlyph(scaledFontOf(font, scale()), text, [&](const Glyph& g, int penX) {
    // Glyphs without coverage add no ink but still move the pen, so a text made only of them gives
    // an empty rectangle.
    if (g.coverage.empty()) return;
    const Rect r{penX + g.left, g.top, penX + g.left + g.width, g.top + g.height};
    ink = ink.empty() ? r
                      : Rect{std::min(ink.left, r.left), std::min(ink.top, r.top),
                             std::max(ink.right, r.right), std::max(ink.bottom, r.bottom)};
  });
  if (ink.empty()) return ink;
  const double s = scale();
  return Rect{unitsDown(ink.left, s), unitsDown(ink.top, s), unitsUp(ink.right, s),
              unitsUp(ink.bottom, s)};
}

void Canvas::textOut(int x, int y, std::string_view text) {
  textRect(bounds(), x, y, text);
}

void Canvas::textRect(const Rect& clipRect, int ux, int uy, std::string_view text) {
  const Grid& grid = grid_;
  // The glyph loop below writes rows directly, so this intersection with the bitmap is what keeps
  // it in bounds.
  const Rect clip = grid.pixels(clipRect).intersect(target_.bounds());
  if (clip.empty()) return;
  const ScaledFont& f = scaledFontOf(font, scale());
  const int x = grid.pixelX(ux), y = grid.pixelY(uy);
  if (brush.style == BrushStyle::solid) {
    // The background goes down before any glyph, because blending reads the pixels already there.
    const int width = forEachGlyph(f, text, [](const Glyph&, int) {});
    const Rect cell = Rect{x, y, x + width, y + f.height()}.intersect(clip);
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
      // Coverage holds one byte a pixel, g.width bytes a row; rows clipped off the top are skipped
      // by starting at py - gy.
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
