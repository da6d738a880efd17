// A 32-bit off-screen bitmap.
//
// Pixels are kept as 0x00RRGGBB words, the layout of 32-bit desktop surfaces (an X11
// 24-bit TrueColor image, a Windows top-down DIB), so that a back end presents the
// bitmap without converting it. The accessors speak the 0x00BBGGRR colours of the API.
//
// Threads: a bitmap belongs to one thread at a time; nothing in it is shared.
#pragma once

#include <cstdint>
#include <vector>

#include "gfx/color.h"

namespace gfx {

// 0x00BBGGRR <-> 0x00RRGGBB.
constexpr std::uint32_t toNative(Color c) {
  return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}
constexpr Color fromNative(std::uint32_t p) {
  return ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu);
}

class Bitmap {
 public:
  Bitmap() = default;
  // Any thread. Sizes below 0 count as 0.
  Bitmap(int width, int height, Color fill = clBlack);

  // Any thread. Keeps no content: the pixels are set to `fill`.
  void resize(int width, int height, Color fill = clBlack);
  void fill(Color c);

  int width() const { return width_; }
  int height() const { return height_; }
  Rect bounds() const { return Rect{0, 0, width_, height_}; }

  // The owning thread, as every operation below. Reading outside the bitmap gives
  // black; writing outside does nothing.
  Color pixel(int x, int y) const;
  void setPixel(int x, int y, Color c);

  // Rows of native 0x00RRGGBB words, top row first, `width()` words apart.
  const std::uint32_t* data() const { return pixels_.data(); }
  std::uint32_t* data() { return pixels_.data(); }
  std::uint32_t* row(int y) { return pixels_.data() + static_cast<std::size_t>(y) * stride(); }
  const std::uint32_t* row(int y) const {
    return pixels_.data() + static_cast<std::size_t>(y) * stride();
  }

  // Copies the part `from` of `src` to (`dstX`, `dstY`), unscaled; both sides clipped.
  void copyFrom(const Bitmap& src, const Rect& from, int dstX, int dstY);

 private:
  std::size_t stride() const { return static_cast<std::size_t>(width_); }

  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint32_t> pixels_;
};

}  // namespace gfx
