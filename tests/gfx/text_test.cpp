// Text beyond ASCII: how bytes become characters (UTF-8, with Windows-1252 for bytes
// that begin no UTF-8 sequence; the ANSI code page on Windows), and how the canvas draws
// them: a character the built-in face lacks as one replacement glyph, and the ink
// bounds that the editor fits its texts with.
#include <gtest/gtest.h>

#include <string>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include "gfx/canvas.h"
#include "gfx/text_decoding.h"

namespace {

TEST(TextDecoding, Utf8WithWindows1252ForBytesThatBeginNoSequence) {
  const struct {
    const char* what;
    std::string bytes;
    std::u32string characters;
  } cases[] = {
      {"ASCII", "IR 1.wav", U"IR 1.wav"},
      {"two bytes", "K\xc3\xb6ln", U"K\u00f6ln"},
      {"three bytes", "\xe5\xa4\xa7\xe5\x8e\x85", U"\u5927\u5385"},
      {"four bytes", "\xf0\x9f\x8e\xb5", U"\U0001F3B5"},
      {"the largest character", "\xf4\x8f\xbf\xbf", U"\U0010FFFF"},
      {"a legacy 8-bit name", "K\xf6ln", U"K\u00f6ln"},
      {"Windows-1252's own range", "\x80\x96\x9c", U"\u20ac\u2013\u0153"},
      {"a code Windows-1252 leaves undefined", "\x81", U"\ufffd"},
      {"an overlong form", "\xc0\xaf", U"\u00c0\u00af"},
      {"a surrogate", "\xed\xa0\x80", U"\u00ed\u00a0\u20ac"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", U"\u00f4\ufffd\u20ac\u20ac"},
      {"cut short", "a\xe5\xa4", U"a\u00e5\u00a4"},
      {"a stray continuation", "\xa9 2", U"\u00a9 2"},
      {"a control character", "a\tb", U"a\tb"},
  };
  for (const auto& c : cases) EXPECT_EQ(gfx::DecodeUtf8(c.bytes), c.characters) << c.what;
}

#if defined(_WIN32)
// Windows hands names over in its ANSI code page: what it writes there reads back.
TEST(TextDecoding, TheDesktopsTextIsTheAnsiCodePage) {
  const wchar_t* names[] = {L"Kirche K\u00f6ln.wav", L"\u5927\u5385.wav", L"caf\u00e9 \u20ac.wav"};
  int tried = 0;
  for (const wchar_t* name : names) {
    const int n = static_cast<int>(wcslen(name));
    BOOL lossy = FALSE;
    char bytes[256] = {};
    const int written =
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name, n, bytes, 255, nullptr, &lossy);
    if (written <= 0 || lossy) continue;  // not in this code page
    ++tried;
    std::u32string expected;
    for (int i = 0; i < n; ++i) expected.push_back(static_cast<char16_t>(name[i]));
    EXPECT_EQ(gfx::DecodeDesktopText(std::string(bytes, static_cast<std::size_t>(written))),
              expected);
  }
  EXPECT_GE(tried, 1);
}
#else
TEST(TextDecoding, TheDesktopsTextIsUtf8) {
  EXPECT_EQ(gfx::DecodeDesktopText("K\xc3\xb6ln \xe5\xa4\xa7"), U"K\u00f6ln \u5927");
}

// Two texts the canvas draws alike, pixel for pixel.
bool drawnAlike(const std::string& a, const std::string& b) {
  auto draw = [](const std::string& text) {
    gfx::Bitmap bitmap(200, 20, gfx::clWhite);
    gfx::Canvas c(bitmap);
    c.brush.style = gfx::BrushStyle::clear;
    c.font = gfx::Font{"MS Sans Serif", 9, gfx::clBlack};
    c.textOut(2, 2, text);
    return bitmap;
  };
  const gfx::Bitmap x = draw(a), y = draw(b);
  for (int row = 0; row < x.height(); ++row)
    for (int col = 0; col < x.width(); ++col)
      if (x.pixel(col, row) != y.pixel(col, row)) return false;
  return true;
}

TEST(Text, EachCharacterIsOneGlyphAndOneTheFaceLacksIsTheReplacementGlyph) {
  // The same character from UTF-8 and from a legacy 8-bit name.
  EXPECT_TRUE(drawnAlike("K\xc3\xb6ln", "K\xf6ln"));
  EXPECT_TRUE(drawnAlike("\xe2\x82\xac", "\x80"));
  // The built-in face has no CJK: each character shows as U+FFFD, once.
  EXPECT_TRUE(drawnAlike("\xe5\xa4\xa7\xe5\x8e\x85.wav", "\xef\xbf\xbd\xef\xbf\xbd.wav"));
  EXPECT_FALSE(drawnAlike("\xe5\xa4\xa7.wav", "\xef\xbf\xbd\xef\xbf\xbd.wav"));
  // Characters it has draw as themselves.
  EXPECT_FALSE(drawnAlike("\xd0\x96", "\xef\xbf\xbd"));  // Cyrillic Zhe
  EXPECT_FALSE(drawnAlike("\xc3\xb6", "o"));
  gfx::Bitmap b(1, 1);
  gfx::Canvas c(b);
  c.font = gfx::Font{"MS Sans Serif", 9, gfx::clBlack};
  EXPECT_EQ(c.textWidth("\xe5\xa4\xa7\xe5\x8e\x85"), 2 * c.textWidth("\xef\xbf\xbd"));
  EXPECT_EQ(c.textWidth("K\xc3\xb6ln"), c.textWidth("K\xf6ln"));
}
#endif

// The ink bounds hold every pixel the text touches and touch each of their edges.
TEST(Text, InkBoundsAreThePixelsTheTextTouches) {
  for (const char* text : {"g", "Ag|", "1.250 sec. ", "/ir/hall.wav", "V"}) {
    SCOPED_TRACE(text);
    gfx::Bitmap b(120, 40, gfx::clWhite);
    gfx::Canvas c(b);
    c.brush.style = gfx::BrushStyle::clear;
    c.font = gfx::Font{"MS Sans Serif", 9, gfx::clBlack};
    const gfx::Rect ink = c.inkBounds(text);
    c.textOut(20, 10, text);
    gfx::Rect touched;
    for (int y = 0; y < b.height(); ++y)
      for (int x = 0; x < b.width(); ++x)
        if (b.pixel(x, y) != gfx::clWhite) {
          touched = touched.empty()
                        ? gfx::Rect{x, y, x + 1, y + 1}
                        : gfx::Rect{std::min(touched.left, x), std::min(touched.top, y),
                                    std::max(touched.right, x + 1), std::max(touched.bottom, y + 1)};
        }
    EXPECT_EQ(touched, (gfx::Rect{20 + ink.left, 10 + ink.top, 20 + ink.right, 10 + ink.bottom}));
  }
  gfx::Bitmap b(1, 1);
  gfx::Canvas c(b);
  EXPECT_TRUE(c.inkBounds("").empty());
  EXPECT_TRUE(c.inkBounds("   ").empty());
}

}  // namespace
