/*
 * Keeps a tree of controls, each with its own bitmap, and builds the window's picture from them. A
 * change sets a control's invalid flag and sends the touched rectangle up through its parents,
 * each container shifting it into its own coordinates and clipping it. Painting waits until a
 * composing pass, or a request for the picture, reaches the control. Parent and child links are
 * plain pointers that own nothing, so both destructors undo them and either side may go first.
 */
#include "editor/controls.h"

#include <algorithm>

// --- TPaintedControl ----------------------------------------------------------------

TPaintedControl::~TPaintedControl() {
  if (parent_) parent_->ChildGone(*this);
}

void TPaintedControl::SetBounds(int left, int top, int width, int height) {
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  const gfx::Rect before = BoundsRect();
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  // The old area is reported too, or the former picture would stay in the window after a move.
  if (parent_ && visible_) parent_->ClientAreaChanged(before);
  Invalidate();
}

void TPaintedControl::SetParent(TControlHost* parent) { parent_ = parent; }

void TPaintedControl::SetVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  // Sent for hiding as well as showing, since hiding uncovers what lies beneath.
  if (parent_) parent_->ClientAreaChanged(BoundsRect());
}

bool TPaintedControl::Showing() const {
  if (!visible_) return false;
  TPaintedControl* host = parent_ ? parent_->HostControl() : nullptr;
  return host ? host->Showing() : true;
}

void TPaintedControl::Invalidate() {
  // A hidden control keeps the flag and so paints once it is shown.
  invalid_ = true;
  if (parent_ && visible_) parent_->ClientAreaChanged(BoundsRect());
}

gfx::Grid TPaintedControl::wantedGrid() const {
  const double scale = parent_ ? parent_->Scale() : 1.0;
  // At one pixel a unit every position lies on the grid alike.
  return scale == 1.0 ? gfx::Grid{} : gfx::Grid{scale, WindowOrigin()};
}

void TPaintedControl::paintIfInvalid() {
  const gfx::Grid grid = wantedGrid();
  const gfx::Size units{width_, height_};
  // A valid picture is still redone when its size or grid no longer fits.
  if (!invalid_ && (width_ <= 0 || height_ <= 0 ||
                    (surface_.grid() == grid && surface_.units() == units)))
    return;
  // Cleared before Paint, so that an Invalidate from inside Paint holds for the next pass.
  invalid_ = false;
  if (width_ <= 0 || height_ <= 0) return;
  if (surface_.units() != units || !(surface_.grid() == grid)) surface_.resizeUnits(units, grid);
  gfx::Canvas canvas(surface_);
  Paint(canvas);
}

const gfx::Bitmap& TPaintedControl::Surface() {
  paintIfInvalid();
  return surface_;
}

void TPaintedControl::DrawNow(const std::function<void(gfx::Canvas&)>& draw) {
  // A paint still pending would otherwise run later and wipe out what `draw` adds.
  paintIfInvalid();
  if (width_ <= 0 || height_ <= 0) return;
  gfx::Canvas canvas(surface_);
  draw(canvas);
  if (parent_ && visible_) parent_->ClientAreaChanged(BoundsRect());
}

gfx::Point TPaintedControl::WindowOrigin() const {
  return parent_ ? parent_->ClientToWindow({left_, top_}) : gfx::Point{left_, top_};
}

void TPaintedControl::PaintBackdrop(gfx::Canvas& canvas) const {
  const gfx::Bitmap* picture = parent_ ? parent_->Backdrop() : nullptr;
  if (!picture) return;
  const gfx::Point o = WindowOrigin();
  canvas.copyRect(0, 0, *picture, gfx::boundsRect(o.x, o.y, width_, height_));
}

TPaintedControl* TPaintedControl::HitTest(int x, int y) {
  return visible_ && BoundsRect().contains(x, y) ? this : nullptr;
}

void TPaintedControl::ComposeInto(gfx::Bitmap& target, const gfx::Rect& clip, gfx::Point origin) {
  if (!visible_) return;
  const gfx::Rect mine = BoundsRect().offset(origin.x, origin.y).intersect(clip);
  if (mine.empty()) return;
  const gfx::Point corner{origin.x + left_, origin.y + top_};
  if (!Transparent()) {
    const gfx::Grid& g = target.grid();
    const gfx::Rect pixels = g.pixels(mine);
    // Subtracting the corner turns target pixels into source pixels: at one pixel a unit, a corner
    // at x = 15 clipped from x = 18 copies from column 3.
    const int cx = g.pixelX(corner.x), cy = g.pixelY(corner.y);
    target.copyFrom(Surface(), pixels.offset(-cx, -cy), pixels.left, pixels.top);
  }
  ComposeChildren(target, mine, corner);
}

// --- TContainerControl --------------------------------------------------------------

TContainerControl::~TContainerControl() {
  // Children that outlive the container must not call ChildGone on it.
  for (TPaintedControl* c : children_) c->SetParent(nullptr);
}

void TContainerControl::InsertChild(TPaintedControl& child, TAlign align) {
  if (std::find(children_.begin(), children_.end(), &child) != children_.end()) return;
  auto at = children_.end();
  // A windowless child goes before the first windowed one: a label added to {label, panel} lands
  // at index 1.
  if (!child.Windowed())
    at = std::find_if(children_.begin(), children_.end(),
                      [](const TPaintedControl* c) { return c->Windowed(); });
  // `aligns_` runs parallel to `children_`; the index is taken before the insert below invalidates
  // `at`.
  aligns_.insert(aligns_.begin() + (at - children_.begin()), align);
  children_.insert(at, &child);
  child.SetParent(this);
  Realign();
  child.Invalidate();
}

void TContainerControl::RemoveChild(TPaintedControl& child) {
  auto it = std::find(children_.begin(), children_.end(), &child);
  if (it == children_.end()) return;
  aligns_.erase(aligns_.begin() + (it - children_.begin()));
  children_.erase(it);
  child.SetParent(nullptr);
  ClientAreaChanged(child.BoundsRect());
}

void TContainerControl::SetBounds(int left, int top, int width, int height) {
  const bool resized = width != Width() || height != Height();
  TPaintedControl::SetBounds(left, top, width, height);
  // A mere move needs no layout, as children are placed relative to the client area.
  if (resized) Realign();
}

// Each pass cuts its strip off `r`: in a client area of 543 by 265, a top child 19 high leaves 543
// by 246 at top 19 for a client child. Hidden children take up room too.
void TContainerControl::Realign() {
  const gfx::Rect client = ClientRect();
  gfx::Rect r{0, 0, client.width(), client.height()};
  for (std::size_t i = 0; i < children_.size(); ++i) {
    if (aligns_[i] != TAlign::top) continue;
    TPaintedControl& c = *children_[i];
    c.SetBounds(r.left, r.top, r.width(), c.Height());
    r.top += c.Height();
  }
  for (std::size_t i = 0; i < children_.size(); ++i) {
    if (aligns_[i] != TAlign::right) continue;
    TPaintedControl& c = *children_[i];
    c.SetBounds(r.right - c.Width(), r.top, c.Width(), std::max(r.height(), 0));
    r.right -= c.Width();
  }
  for (std::size_t i = 0; i < children_.size(); ++i)
    if (aligns_[i] == TAlign::client)
      children_[i]->SetBounds(r.left, r.top, std::max(r.width(), 0), std::max(r.height(), 0));
}

TPaintedControl* TContainerControl::HitTest(int x, int y) {
  if (!Visible() || !BoundsRect().contains(x, y)) return nullptr;
  const int lx = x - Left(), ly = y - Top();
  if (ClientRect().contains(lx, ly)) {
    const gfx::Point off = ChildOffset();
    // Backwards through the stacking order, so the topmost child wins.
    for (auto it = children_.rbegin(); it != children_.rend(); ++it)
      if (TPaintedControl* hit = (*it)->HitTest(lx - off.x, ly - off.y)) return hit;
  }
  return this;
}

void TContainerControl::ClientAreaChanged(const gfx::Rect& area) {
  if (!Visible() || !Parent()) return;
  const gfx::Point off = ChildOffset();
  const gfx::Rect a = area.offset(off.x, off.y).intersect(ClientRect());
  if (a.empty()) return;
  Parent()->ClientAreaChanged(a.offset(Left(), Top()));
}

gfx::Point TContainerControl::ClientToWindow(gfx::Point p) const {
  // WindowOrigin asks the parent's ClientToWindow in turn, so the two climb to the window
  // together.
  const gfx::Point origin = WindowOrigin();
  const gfx::Point off = ChildOffset();
  return {origin.x + off.x + p.x, origin.y + off.y + p.y};
}

const gfx::Bitmap* TContainerControl::Backdrop() const {
  return Parent() ? Parent()->Backdrop() : nullptr;
}

gfx::Point TContainerControl::ChildOffset() const {
  const gfx::Rect client = ClientRect();
  return {client.left, client.top};
}

void TContainerControl::ComposeChildren(gfx::Bitmap& target, const gfx::Rect& clip,
                                        gfx::Point origin) {
  const gfx::Rect client = ClientRect().offset(origin.x, origin.y).intersect(clip);
  if (client.empty()) return;
  const gfx::Point off = ChildOffset();
  const gfx::Point childOrigin{origin.x + off.x, origin.y + off.y};
  // Later children are copied over earlier ones, which makes the vector's order the stacking
  // order.
  for (TPaintedControl* c : children_) c->ComposeInto(target, client, childOrigin);
}
