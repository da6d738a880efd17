// Drawing at a scale: the grid's edges and its inverse, shapes at twice the size that
// are the unit drawing with every pixel doubled, bitmaps that tile a window at a
// fractional scale, and text rasterised at the scaled size.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "gfx/canvas.h"

namespace {

constexpr gfx::Color kPen = 0x0000FF;
constexpr gfx::Color kBrush = 0x00FF00;
constexpr gfx::Color kPaper = 0xFFFFFF;

TEST(Grid, EdgesRoundAndEveryPixelBelongsToTheUnitItLiesIn) {
  for (const double scale : {1.0, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0}) {
    for (const int origin : {0, 3, 7}) {
      const gfx::Grid g{scale, {origin, origin}};
      EXPECT_EQ(g.pixelX(0), 0);
      for (int u = 0; u < 40; ++u) {
        EXPECT_LT(g.pixelX(u), g.pixelX(u + 1)) << scale;  // no unit is empty
        for (int p = g.pixelX(u); p < g.pixelX(u + 1); ++p)
          EXPECT_EQ(g.unitX(p), u) << scale << " " << origin << " " << p;
      }
    }
  }
}

struct Shape {
  const char* name;
  std::function<void(gfx::Canvas&)> draw;
};

// Straight lines, boxes, fills and pen widths at 2 are the drawing at 1 with each pixel
// made a 2 x 2 block.
TEST(Scale, StraightShapesAtTwoAreTheUnitDrawingDoubled) {
  const Shape shapes[] = {
      {"line across", [](gfx::Canvas& c) { c.moveTo(1, 2); c.lineTo(9, 2); }},
      {"line back up", [](gfx::Canvas& c) { c.moveTo(4, 9); c.lineTo(4, 1); }},
      {"wide pen", [](gfx::Canvas& c) { c.pen.width = 3; c.moveTo(2, 5); c.lineTo(10, 5); }},
      {"box", [](gfx::Canvas& c) { c.rectangle(1, 1, 11, 8); }},
      {"swapped box, wide pen",
       [](gfx::Canvas& c) { c.pen.width = 2; c.rectangle(10, 9, 2, 1); }},
      {"fill", [](gfx::Canvas& c) { c.fillRect(gfx::Rect{3, 2, 7, 9}); }},
      {"clear pen box",
       [](gfx::Canvas& c) { c.pen.style = gfx::PenStyle::clear; c.rectangle(0, 0, 5, 5); }},
  };
  for (const Shape& s : shapes) {
    gfx::Bitmap one(12, 10, kPaper);
    gfx::Bitmap two;
    two.resizeUnits({12, 10}, gfx::Grid{2.0, {}}, kPaper);
    ASSERT_EQ(two.width(), 24);
    for (gfx::Bitmap* b : {&one, &two}) {
      gfx::Canvas c(*b);
      c.pen.color = kPen;
      c.brush.color = kBrush;
      s.draw(c);
    }
    for (int y = 0; y < two.height(); ++y)
      for (int x = 0; x < two.width(); ++x)
        ASSERT_EQ(two.pixel(x, y), one.pixel(x / 2, y / 2)) << s.name << " at " << x << "," << y;
  }
}

// Two bitmaps side by side at 1.25, each on the grid of its place in the window, cover
// the pixels of one bitmap drawn whole: no gap, no overlap.
TEST(Scale, NeighboursAtAFractionalScaleMeetWithoutAGap) {
  const double scale = 1.25;
  gfx::Bitmap whole;
  whole.resizeUnits({13, 6}, gfx::Grid{scale, {}}, kPaper);
  gfx::Bitmap left, right;
  left.resizeUnits({5, 6}, gfx::Grid{scale, {0, 0}}, kPaper);
  right.resizeUnits({8, 6}, gfx::Grid{scale, {5, 0}}, kPaper);
  EXPECT_EQ(left.width() + right.width(), whole.width());
  auto paint = [](gfx::Bitmap& b, int originX) {
    gfx::Canvas c(b);
    c.pen.color = kPen;
    c.brush.color = kBrush;
    c.rectangle(1 - originX, 1, 12 - originX, 5);
  };
  paint(whole, 0);
  paint(left, 0);
  paint(right, 5);
  gfx::Bitmap joined(whole.width(), whole.height(), gfx::clBlack);
  joined.copyFrom(left, left.bounds(), 0, 0);
  joined.copyFrom(right, right.bounds(), left.width(), 0);
  for (int y = 0; y < whole.height(); ++y)
    for (int x = 0; x < whole.width(); ++x)
      ASSERT_EQ(joined.pixel(x, y), whole.pixel(x, y)) << x << "," << y;
}

// Text at 2 is set from glyphs of twice the pixel size: its extent in units stays, and
// its picture is finer than the unit text enlarged (anti-aliased edges of its own).
TEST(Scale, TextIsRasterisedAtTheScaledSize) {
  gfx::Bitmap one(60, 16, kPaper);
  gfx::Bitmap two;
  two.resizeUnits({60, 16}, gfx::Grid{2.0, {}}, kPaper);
  gfx::Size extents[2];
  int i = 0;
  for (gfx::Bitmap* b : {&one, &two}) {
    gfx::Canvas c(*b);
    c.brush.style = gfx::BrushStyle::clear;
    c.font.name = "Verdana";
    c.font.size = 8;
    c.font.color = gfx::clBlack;
    extents[i++] = c.textExtent("Wet 0 dB");
    c.textOut(2, 2, "Wet 0 dB");
  }
  EXPECT_NEAR(extents[1].width, extents[0].width, 2);
  EXPECT_NEAR(extents[1].height, extents[0].height, 1);
  int inked = 0, blocksUnlikeTheUnitPixel = 0;
  for (int y = 0; y < two.height(); ++y)
    for (int x = 0; x < two.width(); ++x) {
      if (two.pixel(x, y) != kPaper) ++inked;
      if (two.pixel(x, y) != one.pixel(x / 2, y / 2)) ++blocksUnlikeTheUnitPixel;
    }
  EXPECT_GT(inked, 0);
  EXPECT_GT(blocksUnlikeTheUnitPixel, inked / 4);
}

}  // namespace
