#include "editor/controls.h"

void TPaintedControl::SetBounds(int left, int top, int width, int height) {
  const bool resized = width != width_ || height != height_;
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  if (resized) surface_.resize(width, height);
  Repaint();
}

void TPaintedControl::SetVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  if (parent_) parent_->ControlPainted(*this);
}

void TPaintedControl::Repaint() {
  if (width_ <= 0 || height_ <= 0) return;
  gfx::Canvas canvas(surface_);
  Paint(canvas);
  if (parent_) parent_->ControlPainted(*this);
}
