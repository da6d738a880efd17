// The canvas's drawing model at its edges: end points, exclusive right and bottom
// edges, pen widths, clear pens and brushes, clipping; text extents and clipping; copies.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gfx/canvas.h"
#include "gfx/font.h"

namespace {

// Draws into small in-memory bitmaps and compares the outcome pixel by pixel for shapes and
// copies, by extents and colour scans for text. The shape cases form a table: a row's draw
// function runs on a fresh 8 x 6 canvas, and picture turns the bitmap into strings to set against
// the row's expected ones. Three distinct colours let one comparison tell outline, fill and
// untouched background apart. Tests that draw build their own bitmaps, so no state passes between
// them.
constexpr gfx::Color kPen = 0x0000FF;
constexpr gfx::Color kBrush = 0x00FF00;
constexpr gfx::Color kPaper = 0xFFFFFF;

// The bitmap as rows of characters: '#' pen colour, 'o' brush colour, '.' paper.
std::vector<std::string> picture(const gfx::Bitmap& b) {
  std::vector<std::string> rows;
  for (int y = 0; y < b.height(); ++y) {
    std::string row;
    for (int x = 0; x < b.width(); ++x) {
      const gfx::Color c = b.pixel(x, y);
      // A colour that is none of the three becomes '?', which no expected picture holds, so a
      // blended or wrong colour fails the comparison.
      row += c == kPen ? '#' : c == kBrush ? 'o' : c == kPaper ? '.' : '?';
    }
    rows.push_back(row);
  }
  return rows;
}

struct PrimitiveCase {
  // Also the suffix of the generated test name, so it has to be unique in the table and made of
  // letters, digits and underscores.
  const char* name;
  std::function<void(gfx::Canvas&)> draw;
  std::vector<std::string> expected;  // 8 x 6
};

class Primitives : public ::testing::TestWithParam<PrimitiveCase> {};

TEST_P(Primitives, DrawExactlyThesePixels) {
  const PrimitiveCase& c = GetParam();
  gfx::Bitmap bmp(8, 6, kPaper);
  gfx::Canvas canvas(bmp);
  // Only the colours are set here. The expected pictures rely on the canvas's defaults for the
  // rest: a solid pen one pixel wide and a solid brush.
  canvas.pen.color = kPen;
  canvas.brush.color = kBrush;
  c.draw(canvas);
  EXPECT_EQ(picture(bmp), c.expected) << c.name;
}

using C = gfx::Canvas;

INSTANTIATE_TEST_SUITE_P(
    Canvas, Primitives,
    ::testing::Values(
        PrimitiveCase{"line_excludes_end",
                      [](C& c) {
                        c.moveTo(1, 1);
                        c.lineTo(5, 1);
                      },
                      {"........", ".####...", "........", "........", "........", "........"}},
        PrimitiveCase{"upward_line_excludes_end",
                      [](C& c) {
                        // Rows 5, 4, 3 and 2 are set and row 1 is not: the pixel left out is the
                        // one at the end of travel, not the one with the larger coordinate.
                        c.moveTo(2, 5);
                        c.lineTo(2, 1);
                      },
                      {"........", "........", "..#.....", "..#.....", "..#.....", "..#....."}},
        PrimitiveCase{"diagonal_and_polyline_corner_once",
                      [](C& c) {
                        c.moveTo(0, 0);
                        c.lineTo(3, 3);
                        // (3,3) was left out as the previous line's end and is drawn now as this
                        // line's start, so a joined corner is set once. This line adds x = 3, 4
                        // and 5.
                        c.lineTo(6, 3);
                      },
                      {"#.......", ".#......", "..#.....", "...###..", "........", "........"}},
        PrimitiveCase{"zero_length_line_draws_nothing",
                      [](C& c) {
                        c.moveTo(3, 3);
                        c.lineTo(3, 3);
                      },
                      {"........", "........", "........", "........", "........", "........"}},
        PrimitiveCase{"clear_pen_moves_only",
                      [](C& c) {
                        c.pen.style = gfx::PenStyle::clear;
                        c.moveTo(0, 0);
                        c.lineTo(4, 0);
                        c.pen.style = gfx::PenStyle::solid;
                        // The clear pen still moved the position to (4,0), so this line sets rows
                        // 0 to 2 of column 4.
                        c.lineTo(4, 3);
                      },
                      {"....#...", "....#...", "....#...", "........", "........", "........"}},
        PrimitiveCase{"wide_pen_square_tip",
                      [](C& c) {
                        // The pen stamps a 3 x 3 square centred on each point of the line. Points
                        // x = 2, 3 and 4 cover columns 1 to 5; column 5 comes from the tip at x =
                        // 4, not from the excluded end.
                        c.pen.width = 3;
                        c.moveTo(2, 2);
                        c.lineTo(5, 2);
                      },
                      {"........", ".#####..", ".#####..", ".#####..", "........", "........"}},
        PrimitiveCase{"rectangle_exclusive_edges",
                      [](C& c) { c.rectangle(1, 1, 6, 5); },
                      {"........", ".#####..", ".#ooo#..", ".#ooo#..", ".#####..", "........"}},
        PrimitiveCase{"rectangle_clear_brush",
                      [](C& c) {
                        c.brush.style = gfx::BrushStyle::clear;
                        c.rectangle(0, 0, 4, 3);
                      },
                      {"####....", "#..#....", "####....", "........", "........", "........"}},
        PrimitiveCase{"rectangle_clear_pen_fills_all",
                      [](C& c) {
                        // Without an outline the brush takes the border pixels too, so the shape
                        // keeps its size: columns 1 to 3, rows 1 and 2.
                        c.pen.style = gfx::PenStyle::clear;
                        c.rectangle(1, 1, 4, 3);
                      },
                      {"........", ".ooo....", ".ooo....", "........", "........", "........"}},
        PrimitiveCase{"rectangle_pen_width_two",
                      [](C& c) {
                        // A wider outline grows inwards: two pixels from each side of the 6 x 6
                        // area leave 2 x 2 for the brush, and columns 6 and 7 stay paper.
                        c.pen.width = 2;
                        c.rectangle(0, 0, 6, 6);
                      },
                      {"######..", "######..", "##oo##..", "##oo##..", "######..", "######.."}},
        PrimitiveCase{"rectangle_swapped_corners",
                      [](C& c) { c.rectangle(4, 3, 1, 0); },
                      {".###....", ".#o#....", ".###....", "........", "........", "........"}},
        PrimitiveCase{"rectangle_one_pixel",
                      [](C& c) { c.rectangle(2, 2, 3, 3); },
                      {"........", "........", "..#.....", "........", "........", "........"}},
        PrimitiveCase{"fill_rect_exclusive_and_empty",
                      [](C& c) {
                        c.fillRect(gfx::Rect{1, 1, 3, 2});
                        c.fillRect(gfx::Rect{5, 1, 5, 4});  // empty: nothing
                        // Unlike rectangle, which puts swapped corners in order, fillRect takes
                        // them as an empty area.
                        c.fillRect(gfx::Rect{6, 4, 4, 2});  // inverted: nothing
                      },
                      {"........", ".oo.....", "........", "........", "........", "........"}},
        PrimitiveCase{"clipped_to_bitmap",
                      [](C& c) {
                        // Columns 0 to 2 and rows 0 and 1 remain visible. Clipping cuts pixels off
                        // without reshaping the figure, so the fill runs up to the bitmap's edge
                        // and no new outline appears there.
                        c.rectangle(-3, -3, 3, 2);
                        c.moveTo(-5, 4);
                        c.lineTo(20, 4);
                      },
                      {"oo#.....", "###.....", "........", "........", "########", "........"}},
        PrimitiveCase{"ellipse_inscribed",
                      [](C& c) { c.ellipse(0, 0, 6, 6); },
                      {".####...", "##oo##..", "#oooo#..", "#oooo#..", "##oo##..", ".####..."}},
        PrimitiveCase{"ellipse_clear_pen",
                      [](C& c) {
                        c.pen.style = gfx::PenStyle::clear;
                        c.ellipse(1, 1, 5, 5);
                      },
                      {"........", "..oo....", ".oooo...", ".oooo...", "..oo....", "........"}}),
    [](const ::testing::TestParamInfo<PrimitiveCase>& param) { return std::string(param.param.name); });

TEST(Bitmap, ColoursAreBlueHighRedLowAndStoredNative) {
  gfx::Bitmap b(2, 1);
  b.setPixel(0, 0, gfx::rgb(0x12, 0x34, 0x56));
  // A Color holds red in its low byte and blue in its high one; the stored word has the two
  // swapped, so values read through data() are not Color values.
  EXPECT_EQ(b.pixel(0, 0), 0x563412u);
  EXPECT_EQ(b.data()[0], 0x123456u);  // 0x00RRGGBB in memory words
  // Reading outside yields black instead of failing, which a caller can't tell from a real black
  // pixel. With a width of 2, x = 2 is already outside.
  EXPECT_EQ(b.pixel(-1, 0), gfx::clBlack);
  EXPECT_EQ(b.pixel(2, 0), gfx::clBlack);
  b.setPixel(5, 5, gfx::clWhite);  // outside: ignored
}

TEST(Bitmap, CopyIsClippedOnBothSides) {
  gfx::Bitmap src(4, 4, kBrush);
  src.setPixel(0, 0, kPen);
  src.setPixel(3, 3, kPen);
  gfx::Bitmap dst(4, 4, kPaper);
  // The source part starts outside the source; the destination runs past its edge.
  dst.copyFrom(src, gfx::Rect{-1, -1, 3, 3}, 2, 2);
  // Source (-1,-1) maps to (2,2), so source (0,0), the pen pixel, lands on (3,3) and the rest
  // falls past the edge. (2,2) keeps its paper because its source pixel does not exist.
  EXPECT_EQ(picture(dst), (std::vector<std::string>{"....", "....", "....", "...#"}));
  gfx::Bitmap dst2(4, 4, kPaper);
  // With an offset of -3 only source (3,3) stays inside, at (0,0).
  dst2.copyFrom(src, src.bounds(), -3, -3);
  EXPECT_EQ(picture(dst2), (std::vector<std::string>{"#...", "....", "....", "...."}));
}

TEST(Bitmap, OverlappingCopyWithinOneBitmap) {
  gfx::Bitmap b(1, 4, kPaper);
  b.setPixel(0, 0, kPen);
  b.setPixel(0, 1, kBrush);
  // Rows 0 to 2 go to rows 1 to 3. Copying from the top down would overwrite row 1 before it is
  // read and smear the pen colour over all four rows.
  b.copyFrom(b, gfx::Rect{0, 0, 1, 3}, 0, 1);  // down by one
  EXPECT_EQ(picture(b), (std::vector<std::string>{"#", "#", "o", "."}));
  // The opposite direction needs the opposite order: from the bottom up, the paper of row 3 would
  // spread over the whole column.
  b.copyFrom(b, gfx::Rect{0, 1, 1, 4}, 0, 0);  // up by one
  EXPECT_EQ(picture(b), (std::vector<std::string>{"#", "o", ".", "."}));
}

TEST(Fonts, FaceNamesMapInOnePlace) {
  EXPECT_EQ(gfx::faceForName("Small Fonts", false), gfx::FontFace::sans);
  EXPECT_EQ(gfx::faceForName("MS Sans Serif", false), gfx::FontFace::sans);
  EXPECT_EQ(gfx::faceForName("Verdana", true), gfx::FontFace::sansBold);
  EXPECT_EQ(gfx::faceForName("Courier New", false), gfx::FontFace::mono);
  // The name matches regardless of case, and bold makes no difference to the monospaced face.
  EXPECT_EQ(gfx::faceForName("courier new", true), gfx::FontFace::mono);
  // The three sizes agree with points * 96 / 72 rounded to the nearest pixel: 9.33 to 9, 10.67 to
  // 11, 13.33 to 13.
  EXPECT_EQ(gfx::pixelSizeForPoints(7), 9);
  EXPECT_EQ(gfx::pixelSizeForPoints(8), 11);
  EXPECT_EQ(gfx::pixelSizeForPoints(10), 13);
}


// The 1 x 1 bitmap only gives the canvas something to stand on; an extent does not depend on the
// room available.
gfx::Size measure(const char* face, int points, std::string_view text) {
  gfx::Bitmap b(1, 1);
  gfx::Canvas c(b);
  c.font.name = face;
  c.font.size = points;
  return c.textExtent(text);
}

TEST(Text, ExtentsAreStableAndAdditive) {
  // The cell heights of the sizes the editor uses; a change here moves every label.
  EXPECT_EQ(measure("Small Fonts", 7, "Ag").height, 10);
  EXPECT_EQ(measure("Verdana", 8, "Ag").height, 13);
  EXPECT_EQ(measure("Courier New", 10, "Ag").height, 15);
  EXPECT_EQ(measure("Small Fonts", 7, "").width, 0);
  // Empty text keeps the full line height, so a layout does not collapse when a label is blank.
  EXPECT_EQ(measure("Small Fonts", 7, "").height, 10);
  const std::string words[] = {"-19.6 dB", "300 ms", "100%", "-oo", "TARN"};
  for (const auto& w : words) {
    int sum = 0;
    for (char ch : w) sum += measure("Small Fonts", 7, std::string(1, ch)).width;
    // Holds only while widths are whole pixels per character, with no kerning between neighbours
    // and no rounding over the whole string.
    EXPECT_EQ(measure("Small Fonts", 7, w).width, sum) << w;
    // Keeps the equality above from passing with all widths zero.
    EXPECT_GT(sum, 0) << w;
  }
  // Monospaced: every character as wide as the next.
  EXPECT_EQ(measure("Courier New", 10, "iiii").width, measure("Courier New", 10, "MMMM").width);
  EXPECT_LT(measure("Verdana", 8, "iiii").width, measure("Verdana", 8, "MMMM").width);
  // Control characters take no room.
  EXPECT_EQ(measure("Verdana", 8, "a\tb").width, measure("Verdana", 8, "ab").width);
}

TEST(Text, TransparentTextTouchesOnlyGlyphPixelsInsideTheClip) {
  gfx::Bitmap b(60, 20, kPaper);
  gfx::Canvas c(b);
  c.brush.style = gfx::BrushStyle::clear;
  c.font.name = "Verdana";
  c.font.size = 8;
  c.font.color = gfx::clBlack;
  // The text starts at x = 2, left of the clip, so its first glyph has to be cut at x = 5.
  const gfx::Rect clip{5, 0, 20, 20};
  c.textRect(clip, 2, 2, "HHHHHHHH");
  bool blackInside = false;
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x) {
      if (!clip.contains(x, y)) {
        EXPECT_EQ(b.pixel(x, y), kPaper) << x << "," << y;
      } else if (gfx::redOf(b.pixel(x, y)) < 64) {
        blackInside = true;  // the stems of H cover their pixels nearly fully
      }
    }
  // Without this, a textRect that drew nothing would pass.
  EXPECT_TRUE(blackInside);
}

TEST(Text, OpaqueTextFillsItsCellWithTheBrush) {
  gfx::Bitmap b(60, 20, kPaper);
  gfx::Canvas c(b);
  c.brush.color = kBrush;
  c.font.name = "Small Fonts";
  c.font.size = 7;
  c.font.color = kPen;
  // Measured after the font is set, since the cell below must have the size that textOut uses.
  const gfx::Size ext = c.textExtent("ab");
  c.textOut(3, 4, "ab");
  const gfx::Rect cell{3, 4, 3 + ext.width, 4 + ext.height};
  int brushPixels = 0;
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x) {
      if (!cell.contains(x, y))
        EXPECT_EQ(b.pixel(x, y), kPaper) << x << "," << y;
      else if (b.pixel(x, y) == kBrush)
        ++brushPixels;
    }
  // Counts exact brush colour only; glyph pixels and their blended edges are left out, so more
  // than half the cell is asked for, not all of it.
  EXPECT_GT(brushPixels, ext.width * ext.height / 2);
  EXPECT_EQ(b.pixel(3, 4), kBrush);  // the cell's corner is background
}

}  // namespace
