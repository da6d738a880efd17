/*
 * Paints the form's controls and turns mouse input into callbacks, clicks and scrolling. Setters
 * store a value and call Invalidate; the picture itself is made in Paint. Paint boxes and panels
 * remember a left press in leftDown_, so a click needs both press and release on the same control.
 * The scroll box and the text view own a TVScrollBar, give it its geometry through Configure,
 * forward mouse events to it and invalidate themselves when it returns true. Configure has to run
 * after a change of size or content, because positions are clamped against the heights it stored
 * last.
 */
#include "editor/form_controls.h"

#include <algorithm>

namespace {

constexpr gfx::Color kBarFace = gfx::rgb(212, 208, 200);
constexpr gfx::Color kBarTrack = gfx::rgb(236, 234, 230);
constexpr gfx::Color kEdgeLight = gfx::clWhite;
constexpr gfx::Color kEdgeDark = gfx::rgb(64, 64, 64);
constexpr gfx::Color kArrow = gfx::clBlack;
// A lower limit on the thumb's height, so that it can still be grabbed when the content is very
// long.
constexpr int kMinThumb = 10;
constexpr int kWheelLines = 3;

bool inside(int width, int height, int x, int y) {
  return x >= 0 && y >= 0 && x < width && y < height;
}

// A small filled triangle pointing up or down, centred in `r`.
void arrow(gfx::Canvas& c, const gfx::Rect& r, bool up) {
  const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  c.pen.color = kArrow;
  c.pen.width = 1;
  c.pen.style = gfx::PenStyle::solid;
  for (int i = 0; i < 4; ++i) {
    // Both directions cover the same four rows: with cy = 10, up runs from its tip at 8 down to
    // 11, down from its tip at 11 up to 8. Each row is two pixels wider than the one before.
    const int y = up ? cy - 2 + i : cy + 1 - i;
    c.moveTo(cx - i, y);
    c.lineTo(cx + i + 1, y);
  }
}

}  // namespace

void DrawBevel(gfx::Canvas& c, const gfx::Rect& r, bool raised) {
  if (r.empty()) return;
  c.pen.width = 1;
  c.pen.style = gfx::PenStyle::solid;
  c.pen.color = raised ? kEdgeLight : kEdgeDark;
  c.moveTo(r.left, r.bottom - 1);
  c.lineTo(r.left, r.top);
  c.lineTo(r.right, r.top);
  c.pen.color = raised ? kEdgeDark : kEdgeLight;
  // Starting one pixel to the right leaves the bottom left corner in the colour of the first
  // stroke.
  c.moveTo(r.left + 1, r.bottom - 1);
  c.lineTo(r.right - 1, r.bottom - 1);
  c.lineTo(r.right - 1, r.top);
}

// --- TLabel ------------------------------------------------------------------------

void TLabel::autoSize() {
  // The one-pixel bitmap exists just to carry a canvas for measuring, so a label can be sized
  // before it is ever painted.
  gfx::Bitmap scratch(1, 1);
  gfx::Canvas measure(scratch);
  measure.font = font_;
  const gfx::Size ext = measure.textExtent(caption_);
  SetBounds(Left(), Top(), ext.width, ext.height);
}

void TLabel::SetCaption(const std::string& caption) {
  // An unchanged caption is still measured while the width is 0, as it is for a label that has not
  // been sized yet.
  if (caption == caption_ && Width() > 0) return;
  caption_ = caption;
  autoSize();
  Invalidate();
}

void TLabel::SetFont(const gfx::Font& font) {
  font_ = font;
  autoSize();
  Invalidate();
}

void TLabel::Paint(gfx::Canvas& c) {
  PaintBackdrop(c);
  c.font = font_;
  // The clear brush keeps the text from filling its background, so the backdrop stays visible
  // between the letters.
  c.brush.style = gfx::BrushStyle::clear;
  c.textOut(0, 0, caption_);
}

// --- TPaintBox -----------------------------------------------------------------------

void TPaintBox::Paint(gfx::Canvas& c) {
  PaintBackdrop(c);
  if (OnPaint) OnPaint(*this, c);
}

void TPaintBox::MouseDown(platform::MouseButton button, bool shift, int x, int y) {
  if (button == platform::MouseButton::left) leftDown_ = true;
  if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}

void TPaintBox::MouseMove(bool shift, int x, int y) {
  // Moves are passed on whether or not a button is held, and the button given here is fixed. A
  // handler that drags must remember the press itself.
  if (OnMouseMove) OnMouseMove(this, platform::MouseButton::left, shift, x, y);
}

void TPaintBox::MouseUp(platform::MouseButton button, bool shift, int x, int y) {
  // The click is decided before OnMouseUp runs, so a handler that resizes the box cannot change
  // the outcome. OnClick follows OnMouseUp, and leftDown_ is already cleared when either of them
  // runs.
  const bool click = button == platform::MouseButton::left && leftDown_ &&
                     inside(Width(), Height(), x, y);
  if (button == platform::MouseButton::left) leftDown_ = false;
  if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
  if (click && OnClick) OnClick(this);
}

// --- TPanel --------------------------------------------------------------------------

void TPanel::SetCaption(const std::string& caption) {
  if (caption == caption_) return;
  caption_ = caption;
  Invalidate();
}

void TPanel::SetColor(gfx::Color color) {
  if (color == color_) return;
  color_ = color;
  Invalidate();
}

void TPanel::SetFont(const gfx::Font& font) {
  font_ = font;
  Invalidate();
}

void TPanel::SetBevel(TBevel bevel) {
  if (bevel == bevel_) return;
  bevel_ = bevel;
  Invalidate();
}

void TPanel::Paint(gfx::Canvas& c) {
  c.brush.style = gfx::BrushStyle::solid;
  c.brush.color = color_;
  c.fillRect(gfx::boundsRect(0, 0, Width(), Height()));
  if (bevel_ != TBevel::none) DrawBevel(c, gfx::boundsRect(0, 0, Width(), Height()), bevel_ == TBevel::raised);
  c.font = font_;
  c.brush.style = gfx::BrushStyle::clear;
  const gfx::Size ext = c.textExtent(caption_);
  // The start goes negative when the caption is wider than the panel: a text of 30 in a width of
  // 20 starts at -5, which keeps it centred.
  c.textRect(gfx::boundsRect(1, 1, Width() - 2, Height() - 2), (Width() - ext.width) / 2,
             (Height() - ext.height) / 2, caption_);
}

void TPanel::MouseDown(platform::MouseButton button, bool, int, int) {
  if (button == platform::MouseButton::left) leftDown_ = true;
}

void TPanel::MouseUp(platform::MouseButton button, bool, int x, int y) {
  if (button != platform::MouseButton::left) return;
  const bool click = leftDown_ && inside(Width(), Height(), x, y);
  // The press is forgotten even when the release falls outside, so a later release without a new
  // press is no click.
  leftDown_ = false;
  if (click && OnClick) OnClick(this);
}

// --- TVScrollBar ---------------------------------------------------------------------

void TVScrollBar::Configure(const gfx::Rect& area, int contentHeight, int pageHeight,
                            int lineStep) {
  area_ = area;
  content_ = std::max(contentHeight, 0);
  page_ = std::max(pageHeight, 1);
  line_ = std::max(lineStep, 1);
  // Clamps the old position again under the new heights: at position 300, content cut to 150 with
  // a page of 100 gives 50. The result is not reported here, so an owner that needs to know
  // compares Position() before and after.
  SetPosition(position_);
}

int TVScrollBar::MaxPosition() const { return std::max(content_ - page_, 0); }

bool TVScrollBar::SetPosition(int position) {
  position = std::clamp(position, 0, MaxPosition());
  if (position == position_) return false;
  position_ = position;
  return true;
}

gfx::Rect TVScrollBar::upArrow() const {
  // The arrows are cut to the area when it is shorter than kWidth. Below twice that height they
  // overlap and the track between them is negative, which thumbRect answers with an empty
  // rectangle.
  return gfx::Rect{area_.left, area_.top, area_.right, std::min(area_.top + kWidth, area_.bottom)};
}

gfx::Rect TVScrollBar::downArrow() const {
  return gfx::Rect{area_.left, std::max(area_.bottom - kWidth, area_.top), area_.right, area_.bottom};
}

// The thumb takes the page's share of the track, and its top the position's share of the remaining
// travel. With a track of 200, content 400 and page 100, the thumb is 50 high and travels 150;
// position 150 of 300 puts it 75 below the track's top. The products are formed in long long, so
// tall content cannot overflow them.
gfx::Rect TVScrollBar::thumbRect() const {
  const int trackTop = upArrow().bottom, trackBottom = downArrow().top;
  const int track = trackBottom - trackTop;
  if (MaxPosition() == 0 || track <= kMinThumb) return gfx::Rect{};
  const int thumb = std::max(kMinThumb, static_cast<int>(static_cast<long long>(track) * page_ /
                                                         std::max(content_, 1)));
  const int travel = track - thumb;
  const int top = trackTop + static_cast<int>(static_cast<long long>(travel) * position_ /
                                              MaxPosition());
  return gfx::Rect{area_.left, top, area_.right, top + thumb};
}

void TVScrollBar::Paint(gfx::Canvas& c) const {
  if (area_.empty()) return;
  c.brush.style = gfx::BrushStyle::solid;
  c.brush.color = kBarTrack;
  c.fillRect(area_);
  for (const gfx::Rect& r : {upArrow(), downArrow(), thumbRect()}) {
    if (r.empty()) continue;
    c.brush.color = kBarFace;
    c.fillRect(r);
    DrawBevel(c, r, true);
  }
  // The arrow faces are drawn in any case, but their triangles appear only when there is something
  // to scroll.
  if (MaxPosition() > 0) {
    arrow(c, upArrow(), true);
    arrow(c, downArrow(), false);
  }
}

bool TVScrollBar::MouseDown(int x, int y) {
  if (!area_.contains(x, y)) return false;
  if (upArrow().contains(x, y)) return SetPosition(position_ - line_);
  if (downArrow().contains(x, y)) return SetPosition(position_ + line_);
  const gfx::Rect thumb = thumbRect();
  // Without this exit an empty thumb, lying at 0, would make a press on the bare track count as a
  // page step.
  if (thumb.empty()) return false;
  if (y < thumb.top) return SetPosition(position_ - page_);
  if (y >= thumb.bottom) return SetPosition(position_ + page_);
  dragging_ = true;
  dragStartY_ = y;
  dragStartPosition_ = position_;
  // Grabbing the thumb moves nothing yet, so no redraw is asked for; MouseMove does the scrolling
  // from here on.
  return false;
}

bool TVScrollBar::MouseMove(int, int y) {
  if (!dragging_) return false;
  const gfx::Rect thumb = thumbRect();
  const int travel = (downArrow().top - upArrow().bottom) - thumb.height();
  if (travel <= 0) return false;
  // The distance is taken from the press, not from the last move, so rounding does not add up
  // during a drag. With a maximum of 300 and a travel of 150, ten pixels of mouse scroll the
  // content by 20.
  const long long moved = static_cast<long long>(y - dragStartY_) * MaxPosition();
  return SetPosition(dragStartPosition_ + static_cast<int>(moved / travel));
}

void TVScrollBar::MouseUp() { dragging_ = false; }

// --- TScrollBox ----------------------------------------------------------------------

void TScrollBox::SetColor(gfx::Color color) {
  if (color == color_) return;
  color_ = color;
  Invalidate();
}

void TScrollBox::SetBevelWidth(int width) {
  bevelWidth_ = std::max(width, 0);
  UpdateScrollRange();
  Invalidate();
}

// The lowest bottom edge among the visible children, before scrolling is applied; ChildOffset adds
// the scroll separately. Hidden children take no space, and a box without children gives 0.
int TScrollBox::contentHeight() const {
  int bottom = 0;
  for (const TPaintedControl* c : Children())
    if (c->Visible()) bottom = std::max(bottom, c->Top() + c->Height());
  return bottom;
}

bool TScrollBox::barShown() const { return contentHeight() > Height() - 2 * bevelWidth_; }

// The space left for children inside the bevel and beside the bar: a box 200 wide with a bevel of
// 2 ends at 182 with the bar and at 198 without. The limits keep a tiny box from giving a negative
// size.
gfx::Rect TScrollBox::ClientRect() const {
  const int right = Width() - bevelWidth_ - (barShown() ? TVScrollBar::kWidth : 0);
  return gfx::Rect{bevelWidth_, bevelWidth_, std::max(right, bevelWidth_),
                   std::max(Height() - bevelWidth_, bevelWidth_)};
}

gfx::Point TScrollBox::ChildOffset() const { return {bevelWidth_, bevelWidth_ - bar_.Position()}; }

void TScrollBox::UpdateScrollRange() {
  const int page = Height() - 2 * bevelWidth_;
  // An empty area hides the bar, since it then paints nothing and takes no press. Content that
  // fits also has a maximum of 0, so Configure returns the position to the top.
  const gfx::Rect area = barShown()
                             ? gfx::Rect{Width() - bevelWidth_ - TVScrollBar::kWidth, bevelWidth_,
                                         Width() - bevelWidth_, Height() - bevelWidth_}
                             : gfx::Rect{};
  const int before = bar_.Position();
  const gfx::Rect areaBefore = bar_.Area();
  bar_.Configure(area, contentHeight(), page, 17);
  if (bar_.Position() != before || !(bar_.Area() == areaBefore)) Invalidate();
}

void TScrollBox::ClientAreaChanged(const gfx::Rect& area) {
  // A child that grows or shrinks changes what there is to scroll.
  if (!updating_) {
    // The flag keeps the range update from nesting should its Invalidate lead back here. The
    // changed area is handed to the base class in either case.
    updating_ = true;
    UpdateScrollRange();
    updating_ = false;
  }
  TContainerControl::ClientAreaChanged(area);
}

void TScrollBox::SetVertScrollPosition(int position) {
  // The range is refreshed first, because SetPosition clamps against the maximum of the last
  // Configure.
  UpdateScrollRange();
  if (bar_.SetPosition(position)) Invalidate();
}

void TScrollBox::Paint(gfx::Canvas& c) {
  c.brush.style = gfx::BrushStyle::solid;
  c.brush.color = color_;
  c.fillRect(gfx::boundsRect(0, 0, Width(), Height()));
  for (int i = 0; i < bevelWidth_; ++i)
    DrawBevel(c, gfx::Rect{i, i, Width() - i, Height() - i}, false);
  bar_.Paint(c);
}

void TScrollBox::MouseDown(platform::MouseButton button, bool, int x, int y) {
  if (button != platform::MouseButton::left) return;
  UpdateScrollRange();
  if (bar_.MouseDown(x, y)) Invalidate();
}

void TScrollBox::MouseMove(bool, int x, int y) {
  if (bar_.MouseMove(x, y)) Invalidate();
}

void TScrollBox::MouseUp(platform::MouseButton, bool, int, int) { bar_.MouseUp(); }

bool TScrollBox::MouseWheel(int delta, bool, int, int) {
  UpdateScrollRange();
  if (bar_.MaxPosition() == 0) return false;
  // One wheel notch is 120, so it scrolls 120 * 3 * 17 / 120 = 51 pixels, towards the top for a
  // positive delta. The 17 is the same line step that UpdateScrollRange gives the arrows.
  if (bar_.SetPosition(bar_.Position() - delta * kWheelLines * 17 / 120)) Invalidate();
  return true;
}

// --- TTextView -----------------------------------------------------------------------

void TTextView::SetLines(std::vector<std::string> lines) {
  lines_ = std::move(lines);
  // The position is kept where the new text allows it and pulled back when the text is shorter.
  configure();
  Invalidate();
}

void TTextView::SetFont(const gfx::Font& font) {
  font_ = font;
  gfx::Bitmap scratch(1, 1);
  gfx::Canvas measure(scratch);
  measure.font = font_;
  // "Ag" reaches both above and below the baseline, so it stands for a full line. The minimum of 1
  // matters because TopLine divides by this height.
  lineHeight_ = std::max(measure.textHeight("Ag"), 1);
  configure();
  Invalidate();
}

void TTextView::SetColor(gfx::Color color) {
  color_ = color;
  Invalidate();
}

void TTextView::SetBounds(int left, int top, int width, int height) {
  // The base must store the new size first, since configure reads Width() and Height().
  TPaintedControl::SetBounds(left, top, width, height);
  configure();
}

void TTextView::configure() {
  const gfx::Rect area{Width() - 1 - TVScrollBar::kWidth, 1, Width() - 1, Height() - 1};
  // Two pixels of margin above the first line and below the last.
  bar_.Configure(area, static_cast<int>(lines_.size()) * lineHeight_ + 4, Height() - 2, lineHeight_);
}

int TTextView::TopLine() const { return bar_.Position() / lineHeight_; }

void TTextView::SetScrollPosition(int position) {
  if (bar_.SetPosition(position)) Invalidate();
}

void TTextView::Paint(gfx::Canvas& c) {
  const gfx::Rect text{1, 1, Width() - 1 - TVScrollBar::kWidth, Height() - 1};
  c.brush.style = gfx::BrushStyle::solid;
  c.brush.color = color_;
  c.fillRect(gfx::boundsRect(0, 0, Width(), Height()));
  c.pen.color = gfx::clGray;
  c.brush.style = gfx::BrushStyle::clear;
  c.rectangle(0, 0, Width(), Height());
  c.font = font_;
  const int first = TopLine();
  // The first line may be partly scrolled off. At position 40 with lines of 16, first is 2 and y
  // is 1 + 2 - 8 = -5, so that line starts above the text area and the next ones follow at 11 and
  // 27.
  int y = text.top + 2 - (bar_.Position() - first * lineHeight_);
  for (std::size_t i = static_cast<std::size_t>(first); i < lines_.size() && y < text.bottom; ++i) {
    c.textRect(text, text.left + 3, y, lines_[i]);
    y += lineHeight_;
  }
  bar_.Paint(c);
}

void TTextView::MouseDown(platform::MouseButton button, bool, int x, int y) {
  if (button == platform::MouseButton::left && bar_.MouseDown(x, y)) Invalidate();
}

void TTextView::MouseMove(bool, int x, int y) {
  if (bar_.MouseMove(x, y)) Invalidate();
}

void TTextView::MouseUp(platform::MouseButton, bool, int, int) { bar_.MouseUp(); }

bool TTextView::MouseWheel(int delta, bool, int, int) {
  // A notch moves three lines of the current font. The event counts as handled even when the text
  // cannot scroll further, unlike in the scroll box, which declines it when everything fits.
  if (bar_.SetPosition(bar_.Position() - delta * kWheelLines * lineHeight_ / 120)) Invalidate();
  return true;
}
