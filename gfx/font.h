// Fonts: the face names that the editor asks for, mapped to the faces built into the
// binary, and rasterised glyphs at a pixel size.
//
// The faces are embedded at build time, so text looks the same on every machine and
// no font file is read at run time. Sizes are points at 96 pixels per inch, the size
// the editor is designed for; the pixel size is the em height (a 7-point font is 9
// pixels, an 8-point one 11).
//
// Threads: any thread. A scaled font holds the glyphs of U+0000..U+00FF from its
// construction on, and builds any other character's glyph at its first use, under a
// mutex of its own; the table of fonts has a mutex too. Only user-interface code ever
// takes them.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

namespace gfx {

enum class FontFace { sans, sansBold, mono };

// The one place that maps desktop face names to built-in faces: "Courier New" (and
// any name with "Mono" or "Courier") to the monospaced face, everything else, "Small
// Fonts", "MS Sans Serif" and "Verdana" among them, to the sans-serif face.
// Any thread.
FontFace faceForName(std::string_view name, bool bold);

// Any thread. Em height in pixels of a font of `points` points at 96 pixels per inch,
// rounded.
int pixelSizeForPoints(int points);

struct Glyph {
  int advance = 0;  // pixels to the next glyph
  int left = 0;     // bitmap offset from the pen position
  int top = 0;      // bitmap offset from the top of the text cell
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> coverage;  // width * height, 0..255
};

class ScaledFont {
 public:
  // Any thread. The font of this face at `pixelSize` (clamped to 1..400); built on
  // first use and kept for the life of the program.
  static const ScaledFont& get(FontFace face, int pixelSize);

  int ascent() const { return ascent_; }
  int height() const { return height_; }  // ascent plus descent: the text cell height
  // The glyph of Unicode character `c`. Control characters (C0, DEL and C1) have no
  // glyph and no width; a character the face lacks shows as the face's replacement
  // character, one glyph for one character. The glyph stays valid as long as the font.
  const Glyph& glyph(char32_t c) const;

  ScaledFont(FontFace face, int pixelSize);
  ScaledFont(const ScaledFont&) = delete;
  ScaledFont& operator=(const ScaledFont&) = delete;

 private:
  void build(char32_t c, Glyph& g) const;

  FontFace face_;
  float scale_ = 1.0f;
  int ascent_ = 0;
  int height_ = 0;
  std::array<Glyph, 256> glyphs_;
  mutable std::mutex othersMutex_;
  mutable std::map<char32_t, Glyph> others_;  // guarded by othersMutex_
};

}  // namespace gfx
