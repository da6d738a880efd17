// Tvelto_blue_slider: the editor's self-painted slider. One class serves both layouts
// (a long horizontal strip, `Vertical` = True, and a short upright bar), three value
// displays (percent, milliseconds, decibels), an optional scale, a value box, a knob
// and, upright, a pair of level bars.
//
// The mouse drags the knob relative to the press point; with Shift held the drag is
// four times finer. Three events report a change while dragging (`OnChanged`), every
// release (`OnpostChanged`) and a release that changed nothing (`OnNothingChanged`).
// The control knows nothing of parameters: its owner reads `Value` in the handlers and
// pushes values in with `SetValueSilent`, which fires no event.
//
// Equality guards compare the way the desktop's floating-point unit does, for which a
// not-a-number operand counts as equal: a not-a-number input to SetValue,
// SetValueSilent or SetPosition does nothing.
//
// Threads: user-interface thread.
#pragma once

#include <string>

#include "editor/controls.h"
#include "gfx/color.h"

class Tvelto_blue_slider : public TPaintedControl {
 public:
  Tvelto_blue_slider();

  // Any thread. The value curve of decibel sliders, and its inverse (both in wide arithmetic,
  // rounded to single precision on return).
  static float LogCurve(float x);
  static float LogCurveInverse(float y);
  // Any thread. "-19.6 dB", "0 dB", "-oo dB"; the scale's labels drop the " dB".
  static std::string DbText(float v);
  static std::string DbScaleText(float v);

  // --- properties; each setter repaints when the value changes ----------------------
  // User-interface thread, as every operation from here on.
  bool Vertical() const { return vertical_; }  // True: the horizontal layout
  void SetVertical(bool v);
  bool log() const { return log_; }
  void SetLog(bool v);
  gfx::Color Color() const { return color_; }
  void SetColor(gfx::Color c);
  gfx::Color textColor() const { return textColor_; }
  void SetTextColor(gfx::Color c);
  gfx::Color sliColor() const { return sliColor_; }
  void SetSliColor(gfx::Color c);
  bool scal() const { return scal_; }
  void SetScal(bool v);
  gfx::Color scalColor() const { return scalColor_; }
  void SetScalColor(gfx::Color c);
  bool time() const { return time_; }
  void SetTime(bool v);

  // The value: the position through the curve twice when `log`, else the position.
  float Value() const;
  // Sets the value and fires OnChanged, unless `v` equals the stored position.
  void SetValue(float v);
  // The timer's setter: clamps, sets and repaints without any event.
  void SetValueSilent(float v);
  // The mouse's setter: clamps, sets (no curve), repaints and fires OnChanged.
  void SetPosition(float p);
  // Level bar heights (upright layout only), through the inverse curve twice.
  void set_vu(float left, float right);

  TSenderEvent OnChanged;
  TSenderEvent OnpostChanged;
  TSenderEvent OnNothingChanged;

  // Recomputes the rectangles from the size and the position.
  void Layout();

  void MouseDown(platform::MouseButton button, bool shift, int x, int y) override;
  void MouseMove(bool shift, int x, int y) override;
  void MouseUp(platform::MouseButton button, bool shift, int x, int y) override;

  // The texts shown for a position.
  std::string ValueText(float x) const;
  std::string ScaleText(float x) const;

  // --- state, for the owner and for tests -------------------------------------------
  float position() const { return position_; }
  float downPosition() const { return downPosition_; }
  bool dragging() const { return dragging_; }
  float vuLeft() const { return vuLeft_; }
  float vuRight() const { return vuRight_; }
  gfx::Rect textRect() const { return textRect_; }
  gfx::Rect trackRect() const { return trackRect_; }
  gfx::Rect knobRect() const { return knobRect_; }
  int trackLength() const { return trackLength_; }
  int trackOffset() const { return trackOffset_; }

 protected:
  void Paint(gfx::Canvas& canvas) override;

 private:
  int knobExtent() const { return vertical_ ? 35 : 20; }

  bool vertical_ = false;
  bool log_ = false;
  gfx::Color color_ = gfx::clBlue;
  gfx::Color textColor_ = gfx::clWhite;
  gfx::Color sliColor_ = gfx::clAqua;
  bool scal_ = false;
  gfx::Color scalColor_ = gfx::clWhite;
  bool time_ = false;

  float position_ = 0.0f;
  float downPosition_ = 50.0f;  // outside the range until the first press
  float fineAnchor_ = 0.0f;
  float dragStart_ = 0.0f;
  gfx::Rect textRect_;
  gfx::Rect trackRect_;
  gfx::Rect knobRect_;
  int trackLength_ = 0;
  int trackOffset_ = 0;
  bool dragging_ = false;
  int lastX_ = 0;
  int lastY_ = 0;
  int downX_ = 0;
  int downY_ = 0;
  float vuLeft_ = 0.0f;
  float vuRight_ = 0.0f;
};
