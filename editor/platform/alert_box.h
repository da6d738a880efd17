// The modal alert drawn inside the editor by back ends whose desktop has no message box
// of its own to offer a plug-in (X11) and by the headless one: a box titled "Alert"
// with the text and an OK button, centred over the editor.
//
// Threads: user-interface thread.
#pragma once

#include <string>
#include <vector>

#include "gfx/bitmap.h"

namespace platform {

class AlertBox {
 public:
  // Centred over a client area of clientWidth x clientHeight pixels, drawn at `scale`
  // pixels a unit (the editor's scale).
  AlertBox(std::string text, int clientWidth, int clientHeight, double scale = 1.0);

  const std::string& text() const { return text_; }
  double scale() const { return grid_.scale; }
  // In the window's pixels.
  gfx::Rect bounds() const { return grid_.pixels(bounds_); }
  gfx::Rect okButton() const { return grid_.pixels(ok_); }
  // The OK button is drawn pressed while the mouse is held down on it.
  void setPressed(bool pressed) { pressed_ = pressed; }
  bool pressed() const { return pressed_; }

  // Draws the box into `screen` (the editor's picture, already in place).
  void paint(gfx::Bitmap& screen) const;

 private:
  std::string text_;
  std::vector<std::string> lines_;
  gfx::Grid grid_;
  gfx::Rect bounds_;  // in units
  gfx::Rect ok_;
  bool pressed_ = false;
};

}  // namespace platform
