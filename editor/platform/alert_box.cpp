/*
 * Lays out and draws a titled message box with one OK button in the middle of a client area. The
 * constructor measures once: it wraps the text, sizes the box round the lines and fixes the
 * rectangles of box and button in units. paint() draws from those stored results through the grid
 * that carries the scale, so a new client size or scale needs a new object. It paints over the
 * picture and saves nothing of what was below, so the caller must restore the frame before a
 * redraw.
 */
#include "editor/platform/alert_box.h"

#include <algorithm>

#include "gfx/canvas.h"

namespace platform {

namespace {

constexpr int kTitleHeight = 20;
constexpr int kPadding = 14;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr gfx::Color kFace = 0xF0F0F0;
constexpr gfx::Color kTitle = 0x6B2A1E;  // dark blue
constexpr gfx::Color kEdgeLight = 0xFFFFFF;
constexpr gfx::Color kEdgeDark = 0x808080;

// Shared by the constructor and paint(), so that lines are wrapped by the widths of the font they
// are drawn in.
gfx::Font textFont() {
  gfx::Font f;
  f.name = "MS Sans Serif";
  f.size = 8;
  f.color = gfx::clBlack;
  return f;
}

// Splits at line breaks, then fills lines word by word up to `maxWidth` pixels; a word
// longer than a line stands on a line of its own and is clipped.
std::vector<std::string> wrap(const std::string& text, int maxWidth, gfx::Canvas& measure) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The `<=` lets an empty remainder count as a line: an empty text gives one blank line, and a
  // text ending in a line break gets a blank line at its end.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string paragraph = text.substr(start, end - start);
    std::string line;
    std::size_t pos = 0;
    while (pos < paragraph.size()) {
      std::size_t next = paragraph.find(' ', pos);
      if (next == std::string::npos) next = paragraph.size();
      const std::string word = paragraph.substr(pos, next - pos);
      const std::string candidate = line.empty() ? word : line + " " + word;
      // A line still empty takes its word whatever the width; without that test an overlong word
      // would leave a blank line in front of it.
      if (!line.empty() && measure.textWidth(candidate) > maxWidth) {
        lines.push_back(line);
        line = word;
      } else {
        line = candidate;
      }
      pos = next + 1;
    }
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

void bevel(gfx::Canvas& c, const gfx::Rect& r, gfx::Color topLeft, gfx::Color bottomRight) {
  c.pen.color = topLeft;
  c.moveTo(r.left, r.bottom - 1);
  c.lineTo(r.left, r.top);
  c.lineTo(r.right, r.top);
  c.pen.color = bottomRight;
  c.moveTo(r.left, r.bottom - 1);
  c.lineTo(r.right - 1, r.bottom - 1);
  c.lineTo(r.right - 1, r.top - 1);
}

}  // namespace

AlertBox::AlertBox(std::string text, int pixelWidth, int pixelHeight, double scale)
    : text_(std::move(text)), grid_{scale > 1.0 ? scale : 1.0, {}} {
  // The box is laid out in units of the client area.
  const int clientWidth = grid_.unitX(std::max(pixelWidth, 1) - 1) + 1;
  // Converts the index of the last pixel and adds one to get a count; the max() keeps that index
  // from going below 0 for an empty client.
  const int clientHeight = grid_.unitY(std::max(pixelHeight, 1) - 1) + 1;
  gfx::Bitmap scratch(1, 1);
  gfx::Canvas measure(scratch);
  measure.font = textFont();
  // The text gets the client less both paddings and 40 units of margin, held to 60..420: a client
  // 300 wide leaves 232, one 600 wide stops at 420.
  const int maxText = std::max(std::min(clientWidth - 2 * kPadding - 40, 420), 60);
  lines_ = wrap(text_, maxText, measure);
  int textWidth = 0;
  for (const auto& l : lines_) textWidth = std::max(textWidth, measure.textWidth(l));
  const int lineHeight = measure.textHeight("Ag");
  const int width = std::max(textWidth, 200) + 2 * kPadding;
  const int height = kTitleHeight + kPadding + static_cast<int>(lines_.size()) * lineHeight +
                     kPadding + kButtonHeight + 10;
  const int left = (clientWidth - width) / 2;
  // A box taller than the client starts at 0, which keeps its title bar in view.
  const int top = std::max((clientHeight - height) / 2, 0);
  bounds_ = gfx::Rect{left, top, left + width, top + height};
  const int bl = left + (width - kButtonWidth) / 2;
  const int bt = bounds_.bottom - 10 - kButtonHeight;
  ok_ = gfx::Rect{bl, bt, bl + kButtonWidth, bt + kButtonHeight};
}

void AlertBox::paint(gfx::Bitmap& screen) const {
  gfx::Canvas c(screen, grid_);
  c.pen.color = gfx::clBlack;
  c.brush.color = kFace;
  c.rectangle(bounds_);
  c.brush.color = kTitle;
  c.fillRect(gfx::Rect{bounds_.left + 1, bounds_.top + 1, bounds_.right - 1,
                       bounds_.top + kTitleHeight});
  c.brush.style = gfx::BrushStyle::clear;
  c.font = textFont();
  c.font.bold = true;
  c.font.color = gfx::clWhite;
  const int titleTextHeight = c.textHeight("Alert");
  c.textOut(bounds_.left + 8, bounds_.top + 1 + (kTitleHeight - 1 - titleTextHeight) / 2,
            "Alert");

  c.font = textFont();
  const int lineHeight = c.textHeight("Ag");
  int y = bounds_.top + kTitleHeight + kPadding;
  const gfx::Rect textClip{bounds_.left + 4, bounds_.top + kTitleHeight, bounds_.right - 4,
                           ok_.top};
  for (const auto& line : lines_) {
    c.textRect(textClip, bounds_.left + kPadding, y, line);
    y += lineHeight;
  }

  c.pen.color = gfx::clBlack;
  // The text left the brush clear; it must be solid again to fill the button's face.
  c.brush.style = gfx::BrushStyle::solid;
  c.brush.color = kFace;
  c.rectangle(ok_);
  const gfx::Rect inner{ok_.left + 1, ok_.top + 1, ok_.right - 1, ok_.bottom - 1};
  if (pressed_)
    bevel(c, inner, kEdgeDark, kEdgeLight);
  else
    bevel(c, inner, kEdgeLight, kEdgeDark);
  c.brush.style = gfx::BrushStyle::clear;
  const gfx::Size ext = c.textExtent("OK");
  const int shift = pressed_ ? 1 : 0;
  c.textRect(inner, ok_.left + (ok_.width() - ext.width) / 2 + shift,
             ok_.top + (ok_.height() - ext.height) / 2 + shift, "OK");
}

}  // namespace platform
