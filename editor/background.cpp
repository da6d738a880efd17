#include "editor/background.h"

#include <algorithm>
#include <cstdint>

#include "gfx/canvas.h"

namespace editor_art {

namespace {

constexpr gfx::Color kBase = gfx::rgb(22, 32, 66);       // the surface
constexpr gfx::Color kFace = gfx::rgb(28, 41, 84);       // inside the frames
constexpr gfx::Color kLight = gfx::rgb(92, 112, 168);    // lit bevel edge
constexpr gfx::Color kLight2 = gfx::rgb(58, 74, 124);
constexpr gfx::Color kShadow = gfx::rgb(6, 9, 22);       // shaded bevel edge
constexpr gfx::Color kShadow2 = gfx::rgb(13, 19, 42);
constexpr gfx::Color kKey = gfx::rgb(200, 200, 200);

// A fixed hash, so that the texture is the same on every run and every machine.
std::uint32_t hash(std::uint32_t x, std::uint32_t y) {
  std::uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return h;
}

std::uint32_t clampByte(int v) { return static_cast<std::uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Fine grain and faint diagonal brushing over a base colour, within `area`.
// The grain is as fine as the bitmap's pixels at every scale.
void texture(gfx::Bitmap& bmp, const gfx::Rect& units, gfx::Color base) {
  const gfx::Rect area = bmp.grid().pixels(units);
  const int r = static_cast<int>(gfx::redOf(base)), g = static_cast<int>(gfx::greenOf(base)),
            b = static_cast<int>(gfx::blueOf(base));
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) {
      const std::uint32_t h = hash(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
      int grain = static_cast<int>(h & 7u) - 3;
      if (((x + 2 * y) % 7) == 0) grain += 2;
      const int shade = grain + ((y - area.top) * 6) / std::max(area.height(), 1);
      bmp.setPixel(x, y, gfx::rgb(clampByte(r + shade / 2), clampByte(g + shade / 2),
                                  clampByte(b + shade)));
    }
  }
}

void line(gfx::Canvas& c, gfx::Color color, int x0, int y0, int x1, int y1) {
  c.pen.color = color;
  c.moveTo(x0, y0);
  c.lineTo(x1, y1);
}

// A raised frame two pixels deep around the inclusive area x0..x1 x y0..y1.
void raised(gfx::Canvas& c, int x0, int y0, int x1, int y1) {
  line(c, kLight, x0, y1, x0, y0);
  line(c, kLight, x0, y0, x1 + 1, y0);
  line(c, kLight2, x0 + 1, y1 - 1, x0 + 1, y0 + 1);
  line(c, kLight2, x0 + 1, y0 + 1, x1, y0 + 1);
  line(c, kShadow, x0, y1, x1 + 1, y1);
  line(c, kShadow, x1, y1, x1, y0 - 1);
  line(c, kShadow2, x0 + 1, y1 - 1, x1, y1 - 1);
  line(c, kShadow2, x1 - 1, y1 - 1, x1 - 1, y0);
}

// A groove one pixel deep (the dividing notch between the two bars).
void groove(gfx::Canvas& c, int x, int y0, int y1) {
  line(c, kShadow, x, y0, x, y1 + 1);
  line(c, kLight2, x + 1, y0, x + 1, y1 + 1);
}

void panel(gfx::Bitmap& bmp, gfx::Canvas& c, int x0, int y0, int x1, int y1) {
  texture(bmp, gfx::Rect{x0, y0, x1 + 1, y1 + 1}, kFace);
  raised(c, x0, y0, x1, y1);
}

}  // namespace

void PaintBackground(gfx::Bitmap& bmp, const char* formatCredit, double scale) {
  bmp.resizeUnits(gfx::Size{kBackgroundWidth, kBackgroundHeight}, gfx::Grid{scale, {}});
  texture(bmp, bmp.unitBounds(), kBase);
  gfx::Canvas c(bmp);

  // Title area with the product name and a credits box of three lines.
  panel(bmp, c, 8, 8, 543, 57);
  c.brush.style = gfx::BrushStyle::clear;
  c.font.name = "Verdana";
  c.font.size = 20;
  c.font.bold = true;
  c.font.color = gfx::rgb(8, 12, 30);
  c.textOut(19, 15, "TARN");
  c.font.color = gfx::rgb(184, 178, 255);
  c.textOut(17, 13, "TARN");
  c.font.size = 7;
  c.font.bold = false;
  c.font.color = gfx::rgb(150, 165, 215);
  c.textOut(192, 34, "Impulse Response Processor");

  c.pen.color = kShadow;
  c.brush.style = gfx::BrushStyle::solid;
  c.brush.color = gfx::rgb(16, 24, 52);
  c.rectangle(331, 14, 537, 52);
  line(c, kLight2, 331, 51, 537, 51);
  line(c, kLight2, 536, 14, 536, 52);
  c.brush.style = gfx::BrushStyle::clear;
  c.font.name = "Small Fonts";
  c.font.size = 7;
  c.font.color = gfx::rgb(190, 200, 235);
  c.textOut(338, 17, "TARN stereo convolution reverb");
  c.textOut(338, 28, "impulse responses from WAV files");
  c.textOut(338, 39, formatCredit);

  // The light grey key behind the "Help" label.
  c.pen.color = gfx::rgb(120, 120, 120);
  c.brush.style = gfx::BrushStyle::solid;
  c.brush.color = kKey;
  c.rectangle(144, 8, 176, 24);
  line(c, gfx::clWhite, 145, 22, 145, 9);
  line(c, gfx::clWhite, 145, 9, 175, 9);

  // Waveform, parameters, dry and wet, file list.
  panel(bmp, c, 8, 62, 543, 170);
  panel(bmp, c, 8, 175, 407, 455);
  panel(bmp, c, 415, 175, 543, 455);
  groove(c, 480, 182, 448);
  panel(bmp, c, 550, 8, 728, 455);
}

namespace {

gfx::Bitmap painted(const char* formatCredit) {
  gfx::Bitmap b;
  PaintBackground(b, formatCredit);
  return b;
}

}  // namespace

const char* CreditText(CreditLine credit) {
  switch (credit) {
    case CreditLine::lv2:
      return kLv2Credit;
    case CreditLine::vst3:
      return kVst3Credit;
    case CreditLine::clap:
      return kClapCredit;
    case CreditLine::vst2:
      break;
  }
  return kVst2Credit;
}

const gfx::Bitmap& BackgroundPicture(CreditLine credit) {
  switch (credit) {
    case CreditLine::lv2: {
      static const gfx::Bitmap picture = painted(kLv2Credit);
      return picture;
    }
    case CreditLine::vst3: {
      static const gfx::Bitmap picture = painted(kVst3Credit);
      return picture;
    }
    case CreditLine::clap: {
      static const gfx::Bitmap picture = painted(kClapCredit);
      return picture;
    }
    case CreditLine::vst2:
      break;
  }
  static const gfx::Bitmap picture = painted(kVst2Credit);
  return picture;
}

}  // namespace editor_art
