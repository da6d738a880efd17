// A canvas that draws into a Bitmap with the desktop drawing model the editor is
// written for:
// - a pen (colour, width, solid or clear) draws lines and outlines; moveTo/lineTo
//   draw from the current position up to, but excluding, the end point;
// - a brush (colour, solid or clear) fills rectangles and ellipses and is the
//   background of opaque text;
// - rectangles and ellipses cover the pixels from (left, top) up to, but excluding,
//   (right, bottom); a pen of width w draws the outline as a band w pixels wide
//   just inside that area, the brush fills what lies within;
// - a font (face name, points at 96 dpi, colour) draws text whose top-left corner is
//   the given point, anti-aliased, opaque (a solid brush fills the text cell first)
//   or transparent, and optionally clipped to a rectangle; its bytes are read as the
//   desktop writes text (UTF-8 on Linux, the ANSI code page on Windows: text_decoding.h).
// Everything is clipped to the bitmap.
//
// Coordinates, pen widths and font sizes are in units of the designed layout; the
// bitmap's grid (bitmap.h) says how many pixels a unit is. At a scale above 1 every
// line, box, ellipse and text is drawn at the scaled size in the bitmap's own pixels
// (glyphs rasterised at the scaled pixel size), not enlarged from a unit drawing.
//
// Threads: a canvas and its bitmap belong to one thread at a time (the user-interface
// thread, in the editor).
#pragma once

#include <string>
#include <string_view>

#include "gfx/bitmap.h"
#include "gfx/color.h"

namespace gfx {

enum class PenStyle { solid, clear };
enum class BrushStyle { solid, clear };

struct Pen {
  Color color = clBlack;
  int width = 1;
  PenStyle style = PenStyle::solid;
};

struct Brush {
  Color color = clWhite;
  BrushStyle style = BrushStyle::solid;
};

struct Font {
  std::string name = "MS Sans Serif";
  int size = 8;  // points at 96 dpi
  Color color = clBlack;
  bool bold = false;
};

class Canvas {
 public:
  // The thread that owns `target`, as every operation below.
  explicit Canvas(Bitmap& target)
      : target_(target), grid_(target.grid()), units_(target.units()) {}
  // A canvas that lays `grid` over the bitmap's pixels instead of the bitmap's own (a
  // box drawn at the window's scale into a picture kept in pixels).
  Canvas(Bitmap& target, const Grid& grid)
      : target_(target), grid_(grid),
        units_{grid.unitX(target.width() - 1) + 1, grid.unitY(target.height() - 1) + 1} {}

  Pen pen;
  Brush brush;
  Font font;

  Bitmap& bitmap() { return target_; }
  // The units the bitmap covers, and its pixels per unit.
  Rect bounds() const { return Rect{0, 0, units_.width, units_.height}; }
  int width() const { return units_.width; }
  int height() const { return units_.height; }
  double scale() const { return grid_.scale; }

  void moveTo(int x, int y);
  void lineTo(int x, int y);
  Point penPos() const { return pos_; }

  // Swapped coordinates are put in order first, as the desktop canvas does.
  void rectangle(int left, int top, int right, int bottom);
  void rectangle(const Rect& r) { rectangle(r.left, r.top, r.right, r.bottom); }
  void ellipse(int left, int top, int right, int bottom);
  // The brush alone over `r` (nothing when `r` is empty or the brush is clear).
  void fillRect(const Rect& r);

  // Text at (x, y) with the current font; the brush decides opaque or transparent.
  void textOut(int x, int y, std::string_view text);
  // The same, clipped to `clip`.
  void textRect(const Rect& clip, int x, int y, std::string_view text);
  Size textExtent(std::string_view text) const;
  int textWidth(std::string_view text) const { return textExtent(text).width; }
  int textHeight(std::string_view text) const { return textExtent(text).height; }
  // The pixels that text drawn at (0, 0) with the current font would touch, as a
  // rectangle: it may reach left of 0 or past the extent's width (the glyphs' bearings),
  // and above 0 or below the cell (accents, descenders). Empty for text without ink.
  Rect inkBounds(std::string_view text) const;

  // Copies a bitmap pixel for pixel with its top-left corner at (x, y) (a bitmap drawn
  // on the same scale).
  void draw(int x, int y, const Bitmap& src) {
    target_.copyFrom(src, src.bounds(), grid_.pixelX(x), grid_.pixelY(y));
  }
  // Copies the part `from` (in the units of `src`'s grid) of `src` to (x, y), pixel for
  // pixel.
  void copyRect(int x, int y, const Bitmap& src, const Rect& from) {
    target_.copyFrom(src, src.grid().pixels(from), grid_.pixelX(x),
                     grid_.pixelY(y));
  }

 private:
  // In the bitmap's pixels.
  void plot(int x, int y, Color c);
  void fillSpan(int y, int x0, int x1, Color c);  // [x0, x1)
  void fillPixels(const Rect& r, Color c);
  void stamp(int x, int y, Color c, int width);
  void linePixels(Point from, Point to, Color c, int width);
  int penPixels(int width) const;

  Bitmap& target_;
  Grid grid_;
  Size units_;
  Point pos_;
};

}  // namespace gfx
