// Colours, points and rectangles of the drawing model.
//
// Colours are 32-bit values laid out 0x00BBGGRR: red in the low byte, blue in the high
// one. Rectangles are half-open: `right` and `bottom` lie just outside.
#pragma once

#include <algorithm>
#include <cstdint>

namespace gfx {

using Color = std::uint32_t;

constexpr Color rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return (r & 0xFFu) | ((g & 0xFFu) << 8) | ((b & 0xFFu) << 16);
}
constexpr std::uint32_t redOf(Color c) { return c & 0xFFu; }
constexpr std::uint32_t greenOf(Color c) { return (c >> 8) & 0xFFu; }
constexpr std::uint32_t blueOf(Color c) { return (c >> 16) & 0xFFu; }

constexpr Color clBlack = 0x000000;
constexpr Color clWhite = 0xFFFFFF;
constexpr Color clRed = 0x0000FF;
constexpr Color clBlue = 0xFF0000;
constexpr Color clAqua = 0xFFFF00;
constexpr Color clGray = 0x808080;
constexpr Color clSilver = 0xC0C0C0;

struct Point {
  int x = 0;
  int y = 0;
  friend constexpr bool operator==(Point, Point) = default;
};

struct Size {
  int width = 0;
  int height = 0;
  friend constexpr bool operator==(Size, Size) = default;
};

struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  constexpr int width() const { return right - left; }
  constexpr int height() const { return bottom - top; }
  constexpr bool empty() const { return right <= left || bottom <= top; }
  constexpr bool contains(int x, int y) const {
    return x >= left && x < right && y >= top && y < bottom;
  }
  constexpr Rect intersect(const Rect& o) const {
    return Rect{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
                std::min(bottom, o.bottom)};
  }
  constexpr Rect offset(int dx, int dy) const {
    return Rect{left + dx, top + dy, right + dx, bottom + dy};
  }
  friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

// A rectangle from a position and a size, as control bounds are given.
constexpr Rect boundsRect(int left, int top, int width, int height) {
  return Rect{left, top, left + width, top + height};
}

}  // namespace gfx
