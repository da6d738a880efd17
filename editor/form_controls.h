// The controls of the editor's form besides the slider: labels, paint boxes, panels
// (also used as buttons), the scroll box of the file list and the read-only text view of
// the help page, with the vertical scroll bar that the last two share.
//
// Threads: user-interface thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "editor/controls.h"
#include "gfx/canvas.h"

// A mouse event with the control that fired it and the point in its coordinates.
using TMouseEvent =
    std::function<void(TEventSender* sender, platform::MouseButton button, bool shift, int x, int y)>;

// Text over the window's picture, sized to the text.
class TLabel : public TPaintedControl {
 public:
  // Sets the text and sizes the label to it.
  void SetCaption(const std::string& caption);
  const std::string& Caption() const { return caption_; }
  void SetFont(const gfx::Font& font);
  const gfx::Font& Font() const { return font_; }

 protected:
  void Paint(gfx::Canvas& canvas) override;

 private:
  void autoSize();

  std::string caption_;
  gfx::Font font_;
};

// A rectangle whose picture its owner draws: in OnPaint whenever it is invalidated, or
// at once through DrawNow. It starts with the window's picture under it.
class TPaintBox : public TPaintedControl {
 public:
  std::function<void(TPaintBox& box, gfx::Canvas& canvas)> OnPaint;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseMove;  // reports the left button
  TMouseEvent OnMouseUp;
  TSenderEvent OnClick;  // a press and a release over the box with the left button

  void MouseDown(platform::MouseButton button, bool shift, int x, int y) override;
  void MouseMove(bool shift, int x, int y) override;
  void MouseUp(platform::MouseButton button, bool shift, int x, int y) override;

  bool Transparent() const override { return !OnPaint; }

  // The window's picture under the box, for handlers that draw over it.
  void CopyBackdrop(gfx::Canvas& canvas) const { PaintBackdrop(canvas); }

 protected:
  void Paint(gfx::Canvas& canvas) override;

 private:
  bool leftDown_ = false;
};

enum class TBevel { none, raised, lowered };

// A coloured, bevelled rectangle with a centred caption; it holds children and, with
// OnClick, serves as a button.
class TPanel : public TContainerControl {
 public:
  TPanel() { SetWindowed(true); }

  void SetCaption(const std::string& caption);
  const std::string& Caption() const { return caption_; }
  void SetColor(gfx::Color color);
  gfx::Color Color() const { return color_; }
  void SetFont(const gfx::Font& font);
  const gfx::Font& Font() const { return font_; }
  void SetBevel(TBevel bevel);
  TBevel Bevel() const { return bevel_; }

  TSenderEvent OnClick;  // a press and a release over the panel with the left button

  void MouseDown(platform::MouseButton button, bool shift, int x, int y) override;
  void MouseUp(platform::MouseButton button, bool shift, int x, int y) override;

 protected:
  void Paint(gfx::Canvas& canvas) override;

 private:
  std::string caption_;
  gfx::Color color_ = gfx::clGray;
  gfx::Font font_;
  TBevel bevel_ = TBevel::raised;
  bool leftDown_ = false;
};

// The vertical scroll bar of the scroll box and of the text view: arrows at both ends
// step a line, a press beside the thumb steps a page, the thumb follows a drag. It is a
// part of its owner, drawn and driven by it; positions are in pixels of the content.
class TVScrollBar {
 public:
  static constexpr int kWidth = 16;

  // The bar's rectangle in the owner's coordinates, the content's height, the height of
  // the part shown and the step of an arrow.
  void Configure(const gfx::Rect& area, int contentHeight, int pageHeight, int lineStep);
  gfx::Rect Area() const { return area_; }
  int Position() const { return position_; }
  int MaxPosition() const;
  // Clamps to 0..MaxPosition(); true when the position changed.
  bool SetPosition(int position);

  void Paint(gfx::Canvas& canvas) const;
  // In the owner's coordinates; each returns true when the position changed.
  bool MouseDown(int x, int y);
  bool MouseMove(int x, int y);
  void MouseUp();
  bool Dragging() const { return dragging_; }

 private:
  gfx::Rect thumbRect() const;
  gfx::Rect upArrow() const;
  gfx::Rect downArrow() const;

  gfx::Rect area_;
  int content_ = 0;
  int page_ = 0;
  int line_ = 1;
  int position_ = 0;
  bool dragging_ = false;
  int dragStartY_ = 0;
  int dragStartPosition_ = 0;
};

// A framed box that scrolls its children vertically, with a bar that appears when they
// are taller than the box. No horizontal bar: what is wider is clipped.
class TScrollBox : public TContainerControl {
 public:
  TScrollBox() { SetWindowed(true); }

  void SetColor(gfx::Color color);
  gfx::Color Color() const { return color_; }
  void SetBevelWidth(int width);

  // The vertical scroll position in pixels (clamped to the children's extent).
  int VertScrollPosition() const { return bar_.Position(); }
  void SetVertScrollPosition(int position);
  int VertScrollRange() const { return bar_.MaxPosition(); }
  // The children's extent changed (a child was resized): the bar follows.
  void UpdateScrollRange();

  gfx::Rect ClientRect() const override;
  void ClientAreaChanged(const gfx::Rect& area) override;

  void MouseDown(platform::MouseButton button, bool shift, int x, int y) override;
  void MouseMove(bool shift, int x, int y) override;
  void MouseUp(platform::MouseButton button, bool shift, int x, int y) override;
  bool MouseWheel(int delta, bool shift, int x, int y) override;

 protected:
  gfx::Point ChildOffset() const override;
  void Paint(gfx::Canvas& canvas) override;

 private:
  int contentHeight() const;
  bool barShown() const;

  gfx::Color color_ = gfx::clSilver;
  int bevelWidth_ = 2;
  TVScrollBar bar_;
  bool updating_ = false;
};

// Read-only lines of text in one font, no wrapping, with a vertical scroll bar.
class TTextView : public TPaintedControl {
 public:
  TTextView() { SetWindowed(true); }

  void SetLines(std::vector<std::string> lines);
  const std::vector<std::string>& Lines() const { return lines_; }
  void SetFont(const gfx::Font& font);
  void SetColor(gfx::Color color);
  void SetBounds(int left, int top, int width, int height) override;

  int TopLine() const;
  int LineHeight() const { return lineHeight_; }
  int ScrollPosition() const { return bar_.Position(); }
  void SetScrollPosition(int position);
  int ScrollRange() const { return bar_.MaxPosition(); }

  void MouseDown(platform::MouseButton button, bool shift, int x, int y) override;
  void MouseMove(bool shift, int x, int y) override;
  void MouseUp(platform::MouseButton button, bool shift, int x, int y) override;
  bool MouseWheel(int delta, bool shift, int x, int y) override;

 protected:
  void Paint(gfx::Canvas& canvas) override;

 private:
  void configure();

  std::vector<std::string> lines_;
  gfx::Font font_;
  gfx::Color color_ = gfx::clWhite;
  int lineHeight_ = 16;
  TVScrollBar bar_;
};

// The raised or lowered edge of a panel or a button: light and dark lines one pixel
// wide just inside `r`.
void DrawBevel(gfx::Canvas& canvas, const gfx::Rect& r, bool raised);
