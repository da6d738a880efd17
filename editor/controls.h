// The base of the editor's self-painted controls: a control with bounds in its parent's
// client area, a bitmap of its own size that it paints into and keeps, and mouse
// handlers in its own coordinates. The window composes the kept bitmaps over its
// background.
//
// Painting is coalesced: a change marks the control invalid and tells its parent which
// area shows something new; the control paints when the window next composes (once per
// pump or tick), or when its picture is asked for. Containers hold children, clip them to
// their client area and may scroll them; windowed controls (panels, scroll boxes, text
// views) stack above the windowless ones (labels, paint boxes, sliders) of the same
// parent, whatever the order in which they were added.
//
// Threads: user-interface thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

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

// What a control sits in: the window itself, or a container control.
class TControlHost {
 public:
  // `area`, in this host's client coordinates, shows something new.
  virtual void ClientAreaChanged(const gfx::Rect& area) = 0;
  // A point of this host's client area in window coordinates.
  virtual gfx::Point ClientToWindow(gfx::Point p) const { return p; }
  // The window's background picture, or null where there is none (tests).
  virtual const gfx::Bitmap* Backdrop() const { return nullptr; }
  // The window's pixels per layout unit.
  virtual double Scale() const { return 1.0; }
  // The control that is this host, or null for the window.
  virtual TPaintedControl* HostControl() { return nullptr; }
  // `child`, which lies in this host, is being destroyed.
  virtual void ChildGone(TPaintedControl& /*child*/) {}

 protected:
  ~TControlHost() = default;
};

class TPaintedControl : public TEventSender {
 public:
  TPaintedControl() = default;
  // Leaves its parent, so that a control may go before the container that holds it.
  ~TPaintedControl() override;
  TPaintedControl(const TPaintedControl&) = delete;
  TPaintedControl& operator=(const TPaintedControl&) = delete;

  // User-interface thread, as every operation below. Position and size in the
  // parent's client area; a move or a new size repaints.
  virtual void SetBounds(int left, int top, int width, int height);
  int Left() const { return left_; }
  int Top() const { return top_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  gfx::Rect BoundsRect() const { return gfx::boundsRect(left_, top_, width_, height_); }

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

  void SetParent(TControlHost* parent);
  TControlHost* Parent() const { return parent_; }
  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  // Visible, and so are all its containers.
  bool Showing() const;
  // Windowed controls stack above the windowless ones of the same parent.
  bool Windowed() const { return windowed_; }
  // A transparent control shows what lies under it, not its own picture (a paint box
  // that nobody paints), yet takes the mouse.
  virtual bool Transparent() const { return false; }

  // Marks the whole control for painting; the window paints and shows it at its next
  // flush. Cheap, and may be called any number of times before that.
  void Invalidate();
  bool Invalid() const { return invalid_; }
  // The control's picture, painted first if it is invalid or no longer lies on the
  // window's pixel grid (a new scale, or a scrolled position at a fractional scale).
  const gfx::Bitmap& Surface();
  // Paints into the kept picture now, without the paint handler (a direct draw that
  // stays until the next Invalidate), and tells the parent.
  void DrawNow(const std::function<void(gfx::Canvas&)>& draw);

  // The control's top-left corner in window coordinates.
  gfx::Point WindowOrigin() const;

  // Mouse handlers, with the point relative to the control's top-left corner.
  virtual void MouseDown(platform::MouseButton, bool /*shift*/, int /*x*/, int /*y*/) {}
  virtual void MouseMove(bool /*shift*/, int /*x*/, int /*y*/) {}
  virtual void MouseUp(platform::MouseButton, bool /*shift*/, int /*x*/, int /*y*/) {}
  // A turn of the wheel (120 per notch, positive away from the user); true when the
  // control used it, otherwise it goes on to the control's container.
  virtual bool MouseWheel(int /*delta*/, bool /*shift*/, int /*x*/, int /*y*/) { return false; }

  // The topmost showing control at (x, y) in the parent's client coordinates: this one
  // or, for a container, one of its children.
  virtual TPaintedControl* HitTest(int x, int y);
  // Copies the control, and its children, into `target`, limited to `clip`; `origin`
  // is where the parent's client origin lies in `target`.
  void ComposeInto(gfx::Bitmap& target, const gfx::Rect& clip, gfx::Point origin);

 protected:
  // Draws the control's whole rectangle (the canvas spans the kept bitmap).
  virtual void Paint(gfx::Canvas& canvas) = 0;
  // Copies the window's background under the control into the canvas, for controls
  // that let the picture show through (labels, paint boxes).
  void PaintBackdrop(gfx::Canvas& canvas) const;
  virtual void ComposeChildren(gfx::Bitmap&, const gfx::Rect&, gfx::Point) {}
  void SetWindowed(bool windowed) { windowed_ = windowed; }

 private:
  void paintIfInvalid();
  // The grid the control's picture lies on in the window now.
  gfx::Grid wantedGrid() const;

  gfx::Bitmap surface_;
  bool invalid_ = true;
  TControlHost* parent_ = nullptr;
  std::string name_;
  int left_ = 0;
  int top_ = 0;
  int width_ = 0;
  int height_ = 0;
  bool visible_ = true;
  bool windowed_ = false;
};

// How a child of a container takes its place when the container is laid out.
enum class TAlign { none, top, right, client };

// A control that holds others. Its client area (inside any frame or scroll bar) shows
// the children, offset by the scroll position and clipped; the container does not own
// them.
class TContainerControl : public TPaintedControl, public TControlHost {
 public:
  ~TContainerControl() override;

  // Stacks `child` above the earlier children of its kind (windowed or not) and lays
  // the children out again.
  void InsertChild(TPaintedControl& child, TAlign align = TAlign::none);
  void RemoveChild(TPaintedControl& child);
  const std::vector<TPaintedControl*>& Children() const { return children_; }

  void SetBounds(int left, int top, int width, int height) override;
  // The rectangle, in the control's own coordinates, that shows the children.
  virtual gfx::Rect ClientRect() const { return gfx::boundsRect(0, 0, Width(), Height()); }
  // Places the aligned children: top ones across the top, right ones down the right
  // edge, then a client one in what is left.
  void Realign();

  TPaintedControl* HitTest(int x, int y) override;

  // TControlHost
  void ClientAreaChanged(const gfx::Rect& area) override;
  gfx::Point ClientToWindow(gfx::Point p) const override;
  const gfx::Bitmap* Backdrop() const override;
  double Scale() const override { return Parent() ? Parent()->Scale() : 1.0; }
  TPaintedControl* HostControl() override { return this; }
  void ChildGone(TPaintedControl& child) override { RemoveChild(child); }

 protected:
  // Where the children's origin lies in the control's own coordinates: the client
  // area's corner less the scroll position.
  virtual gfx::Point ChildOffset() const;
  void ComposeChildren(gfx::Bitmap& target, const gfx::Rect& clip, gfx::Point origin) override;

 private:
  // Children in stacking order: windowless first, then windowed, each in insertion order.
  std::vector<TPaintedControl*> children_;
  std::vector<TAlign> aligns_;
};
