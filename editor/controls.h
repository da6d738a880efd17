// The base of the editor's self-painted controls: a windowless control with bounds in
// its window's client area, a bitmap of its own size that it paints into and keeps,
// and mouse handlers in its own coordinates. The window composes the kept bitmaps over
// its background.
//
// Threads: user-interface thread.
#pragma once

#include <functional>

#include "editor/platform/window_backend.h"
#include "gfx/bitmap.h"
#include "gfx/canvas.h"

class TEventSender {
 public:
  virtual ~TEventSender() = default;
};

// An event with the object that fired it (null where a handler is run directly).
using TSenderEvent = std::function<void(TEventSender* sender)>;

class TPaintedControl;

// The window a control sits in.
class TControlHost {
 public:
  // `control` has painted its bitmap anew; the host shows it.
  virtual void ControlPainted(TPaintedControl& control) = 0;

 protected:
  ~TControlHost() = default;
};

class TPaintedControl : public TEventSender {
 public:
  TPaintedControl() = default;
  TPaintedControl(const TPaintedControl&) = delete;
  TPaintedControl& operator=(const TPaintedControl&) = delete;

  // User-interface thread, as every operation below. Position and size in the
  // parent's client area; a new size repaints.
  void SetBounds(int left, int top, int width, int height);
  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  gfx::Rect BoundsRect() const { return gfx::boundsRect(left_, top_, width_, height_); }

  void SetParent(TControlHost* parent) { parent_ = parent; }
  TControlHost* Parent() const { return parent_; }
  bool Visible() const { return visible_; }
  void SetVisible(bool visible);

  // Paints the whole control into its kept bitmap and hands that to the parent.
  void Repaint();
  const gfx::Bitmap& Surface() const { return surface_; }

  // Mouse handlers, with the point relative to the control's top-left corner.
  virtual void MouseDown(platform::MouseButton, bool /*shift*/, int /*x*/, int /*y*/) {}
  virtual void MouseMove(bool /*shift*/, int /*x*/, int /*y*/) {}
  virtual void MouseUp(platform::MouseButton, bool /*shift*/, int /*x*/, int /*y*/) {}

 protected:
  // Draws the control's whole rectangle (the canvas spans the kept bitmap).
  virtual void Paint(gfx::Canvas& canvas) = 0;

 private:
  gfx::Bitmap surface_;
  TControlHost* parent_ = nullptr;
  int left_ = 0;
  int top_ = 0;
  int width_ = 0;
  int height_ = 0;
  bool visible_ = true;
};
