/*
 * Rasterises the built-in faces into glyph coverage maps and caches them. ScaledFont::get hands
 * out one font per face and clamped pixel size; its constructor fixes the scale and vertical
 * metrics, then builds the first 256 glyphs. Later characters are built on demand by glyph(). Both
 * caches return references that outlive their locks, so entries must not be removed or rebuilt.
 */
#include "gfx/font.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

// The rasteriser's implementation lives in this file only, with internal linkage.
#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include "stb_truetype.h"

// Declared outside namespace gfx because the arrays belong to the global one; without `extern`,
// const data would have internal linkage.
extern const unsigned char tarn_font_sans[];
extern const unsigned char tarn_font_sans_bold[];
extern const unsigned char tarn_font_mono[];

namespace gfx {

namespace {

// The casts to unsigned char matter: std::tolower is undefined for negative values other than EOF.
// An empty `word` matches any text.
bool containsNoCase(std::string_view text, std::string_view word) {
  if (word.size() > text.size()) return false;
  for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
    bool same = true;
    for (std::size_t j = 0; j < word.size() && same; ++j) {
      const auto a = static_cast<unsigned char>(text[i + j]);
      const auto b = static_cast<unsigned char>(word[j]);
      same = std::tolower(a) == std::tolower(b);
    }
    if (same) return true;
  }
  return false;
}

const unsigned char* faceData(FontFace face) {
  switch (face) {
    case FontFace::sansBold:
      return tarn_font_sans_bold;
    case FontFace::mono:
      return tarn_font_mono;
    case FontFace::sans:
      break;
  }
  return tarn_font_sans;
}

// The result points into the embedded data instead of copying it, which works because that data
// lives as long as the program.
stbtt_fontinfo fontInfo(FontFace face) {
  stbtt_fontinfo info;
  const unsigned char* data = faceData(face);
  if (!stbtt_InitFont(&info, data, stbtt_GetFontOffsetForIndex(data, 0)))
    throw std::runtime_error("built-in font cannot be read");
  return info;
}

}  // namespace

FontFace faceForName(std::string_view name, bool bold) {
  // Tested before `bold`, so a bold monospaced font gets the same face as a regular one.
  if (containsNoCase(name, "courier") || containsNoCase(name, "mono")) return FontFace::mono;
  return bold ? FontFace::sansBold : FontFace::sans;
}

int pixelSizeForPoints(int points) {
  // 10 points give 13.33 and so 13 pixels. The range is not limited here but in ScaledFont::get.
  return static_cast<int>(std::lround(static_cast<double>(points) * 96.0 / 72.0));
}

ScaledFont::ScaledFont(FontFace face, int pixelSize) : face_(face) {
  const stbtt_fontinfo info = fontInfo(face);
  // The scale and the ascent must be set before the loop below, since build() uses both.
  scale_ = stbtt_ScaleForMappingEmToPixels(&info, static_cast<float>(pixelSize));
  int ascent = 0, descent = 0, gap = 0;
  stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
  ascent_ = static_cast<int>(std::lround(static_cast<float>(ascent) * scale_));
  // The face gives its descent as a negative number below the baseline, hence the sign change. The
  // line gap is not part of the height.
  height_ = ascent_ + static_cast<int>(std::lround(static_cast<float>(-descent) * scale_));
  for (char32_t c = 0; c < 256; ++c) build(c, glyphs_[c]);
}

void ScaledFont::build(char32_t c, Glyph& g) const {
  // Control characters have no glyph and no width.
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return;
  const stbtt_fontinfo info = fontInfo(face_);
  int index = stbtt_FindGlyphIndex(&info, static_cast<int>(c));
  if (index == 0) index = stbtt_FindGlyphIndex(&info, 0xFFFD);  // 0 still: the face's box
  int advance = 0, bearing = 0;
  stbtt_GetGlyphHMetrics(&info, index, &advance, &bearing);
  // Whole-pixel advances keep text extents additive and glyph images shareable.
  g.advance = static_cast<int>(std::lround(static_cast<float>(advance) * scale_));
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  stbtt_GetGlyphBitmapBox(&info, index, scale_, scale_, &x0, &y0, &x1, &y1);
  g.left = x0;
  // The box is measured from the baseline with y growing downwards: an ascent of 10 and y0 = -8
  // put the bitmap 2 pixels below the cell's top.
  g.top = ascent_ + y0;
  g.width = std::max(x1 - x0, 0);
  g.height = std::max(y1 - y0, 0);
  // A blank such as the space keeps its advance but has empty coverage, which the drawing code
  // tests for.
  if (g.width == 0 || g.height == 0) return;
  g.coverage.assign(static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.height), 0);
  stbtt_MakeGlyphBitmap(&info, g.coverage.data(), g.width, g.height, g.width, scale_, scale_,
                        index);
}

const Glyph& ScaledFont::glyph(char32_t c) const {
  // These glyphs do not change after construction, so they are read without the lock.
  if (c < 256) return glyphs_[c];
  std::lock_guard<std::mutex> lock(othersMutex_);
  const auto found = others_.find(c);
  if (found != others_.end()) return found->second;
  // References to std::map elements survive later insertions, so the glyph can be used after the
  // mutex is released.
  Glyph& g = others_[c];
  build(c, g);
  return g;
}

const ScaledFont& ScaledFont::get(FontFace face, int pixelSize) {
  static std::mutex mutex;
  static std::map<std::pair<FontFace, int>, std::unique_ptr<ScaledFont>> fonts;
  // Clamping before the lookup lets sizes 0 and 1 share one entry.
  pixelSize = std::clamp(pixelSize, 1, 400);
  std::lock_guard<std::mutex> lock(mutex);
  auto& slot = fonts[{face, pixelSize}];
  // Built under the lock, so two threads cannot make the same font twice. If construction throws,
  // the slot stays null and the next call tries again.
  if (!slot) slot = std::make_unique<ScaledFont>(face, pixelSize);
  return *slot;
}

}  // namespace gfx
