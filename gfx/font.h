// Fonts: the face names that the editor asks for, mapped to the faces built into the
// binary, and rasterised glyphs at a pixel size.
//
// The faces are embedded at build time, so text looks the same on every machine and
// no font file is read at run time. Sizes are points at 96 pixels per inch, the size
// the editor is designed for; the pixel size is the em height (a 7-point font is 9
// pixels, an 8-point one 11).
//
// Threads: any thread. Scaled fonts are built once and then only read; the table of
// them is guarded by a mutex, which only user-interface code ever takes.
#pragma once

#include <array>
#include <cstdint>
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
  // Characters are 8-bit, read as Windows-1252; characters without a glyph show the
  // face's missing-glyph box.
  const Glyph& glyph(unsigned char c) const { return glyphs_[c]; }

  ScaledFont(FontFace face, int pixelSize);

 private:
  int ascent_ = 0;
  int height_ = 0;
  std::array<Glyph, 256> glyphs_;
};

}  // namespace gfx
