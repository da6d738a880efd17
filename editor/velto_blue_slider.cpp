/*
 * Keeps one position in 0..1 and derives from it the value, the texts and the knob's place, on
 * decibel sliders by way of a sine-shaped curve applied twice. Values pushed in take the inverse
 * curve through SetValueSilent, while the mouse sets the position directly. Layout turns the size
 * and the position into rectangles, and Paint and MouseDown run it before they use them. A drag
 * lasts from a press inside the track to the release and is measured from anchors taken at the
 * press.
 */
#include "editor/velto_blue_slider.h"

#include <cmath>
#include <numbers>

namespace {

// The floating-point unit's comparison: an unordered pair counts as equal.
bool sameOrUnordered(float a, float b) { return a == b || std::isnan(a) || std::isnan(b); }

// Nearest integer, halves to the even neighbour (the default rounding mode).
int nearest(double x) { return static_cast<int>(std::nearbyint(x)); }

// A not-a-number fails both tests and comes back unchanged, so the setters turn it away with
// sameOrUnordered before they clamp.
float clamp01(float v) {
  if (v < 0.0f) return 0.0f;
  if (v > 1.0f) return 1.0f;
  return v;
}

// Per 8-bit channel: (a * (3 - k)) div 3 + (b * k) div 3.
gfx::Color blend(gfx::Color a, gfx::Color b, std::uint32_t k) {
  // k runs from 0 (all a) to 3 (all b); a larger k would wrap the unsigned 3 - k. Each term is
  // truncated by itself: 255 towards 0 with k = 2 gives 85, but two equal channels of 100 with k =
  // 1 give 66 + 33 = 99.
  auto ch = [k](std::uint32_t x, std::uint32_t y) { return (x * (3 - k)) / 3 + (y * k) / 3; };
  return gfx::rgb(ch(gfx::redOf(a), gfx::redOf(b)), ch(gfx::greenOf(a), gfx::greenOf(b)),
                  ch(gfx::blueOf(a), gfx::blueOf(b)));
}

void polyline(gfx::Canvas& c, gfx::Color color, gfx::Point a, gfx::Point b, gfx::Point d) {
  c.pen.color = color;
  c.pen.width = 1;
  c.pen.style = gfx::PenStyle::solid;
  c.moveTo(a.x, a.y);
  c.lineTo(b.x, b.y);
  c.lineTo(d.x, d.y);
}

// Leaves the brush solid in the core's colour, so text drawn afterwards needs the brush cleared
// again.
void filledCore(gfx::Canvas& c, gfx::Color color, int l, int t, int r, int b) {
  c.pen.color = color;
  c.brush.color = color;
  c.brush.style = gfx::BrushStyle::solid;
  c.rectangle(l + 2, t + 2, r - 1, b - 1);
}

// The track's and the value box's frame: dark above and left, light below and right.
void sunkenFrame(gfx::Canvas& c, const gfx::Rect& rect, gfx::Color color) {
  const int l = rect.left, t = rect.top, r = rect.right - 1, b = rect.bottom - 1;
  polyline(c, blend(color, gfx::clBlack, 2), {l, b}, {l, t}, {r + 1, t});
  polyline(c, blend(color, gfx::clBlack, 1), {l + 1, b - 1}, {l + 1, t + 1}, {r, t + 1});
  // Drawn after the dark lines, so the light colour wins at the bottom left corner, where both
  // begin.
  polyline(c, blend(color, gfx::clWhite, 2), {l, b}, {r, b}, {r, t});
  polyline(c, blend(color, gfx::clWhite, 1), {l + 1, b - 1}, {r - 1, b - 1}, {r - 1, t + 1});
  filledCore(c, color, l, t, r, b);
}

// The knob's frame: light above and left, dark below and right.
void raisedFrame(gfx::Canvas& c, const gfx::Rect& rect, gfx::Color color) {
  const int l = rect.left, t = rect.top, r = rect.right - 1, b = rect.bottom - 1;
  // The masks work per channel without a carry: 0x40 becomes 0xFB with the OR here and 0x00 with
  // the AND of the outer dark line. The inner lines use milder masks.
  polyline(c, color | 0xBBBBBB, {l, b}, {l, t}, {r + 1, t});
  polyline(c, color | 0x777777, {l + 1, b - 1}, {l + 1, t + 1}, {r, t + 1});
  polyline(c, color & 0xAAAAAA, {l + 1, b}, {r, b}, {r, t});
  polyline(c, color & 0xCCCCCC, {l + 1, b - 1}, {r - 1, b - 1}, {r - 1, t + 1});
  filledCore(c, color, l, t, r, b);
}

// b: the attenuation in tenths of a decibel.
int attenuationTenths(float v) {
  // Zero, negative and not-a-number values become 1e-11, which gives 2200 tenths, well past the
  // limit of 1000 where the texts switch to "-oo".
  const double a = v > 0.0f ? static_cast<double>(v) : 1e-11;
  return static_cast<int>(std::trunc(200.0 * std::log10(1.0 / a)));
}

std::string tenthsText(int b) {
  std::string text = "-";
  text.append(std::to_string(b / 10));
  text.push_back('.');
  text.append(std::to_string(b % 10));
  return text;
}

void setFont(gfx::Canvas& c, gfx::Color color) {
  c.font.name = "Small Fonts";
  c.font.size = 7;
  c.font.bold = false;
  c.font.color = color;
}

}  // namespace

Tvelto_blue_slider::Tvelto_blue_slider() = default;

float Tvelto_blue_slider::LogCurve(float x) {
  const long double pi = std::numbers::pi_v<long double>;
  // Maps 0 to 0 and 1 to 1 and sags between them: 0.5 gives 0.293, and a second pass gives 0.104,
  // shown as "-19.6 dB".
  return static_cast<float>(1.0L - std::sin((1.0L - static_cast<long double>(x)) * pi / 2.0L));
}

float Tvelto_blue_slider::LogCurveInverse(float y) {
  const long double pi = std::numbers::pi_v<long double>;
  const long double z = 1.0L - static_cast<long double>(y);
  // The arcsine of z, written with atan2. It needs z within -1..1, that is y within 0..2; outside,
  // the square root yields a not-a-number.
  const long double arcsin = std::atan2(z, std::sqrt(1.0L - z * z));
  return static_cast<float>(1.0L - (2.0L / pi) * arcsin);
}

std::string Tvelto_blue_slider::DbText(float v) {
  const int b = attenuationTenths(v);
  if (b == 0) return "0 dB";
  if (b > 1000) return "-oo dB";
  std::string text = tenthsText(b);
  text.append(" dB");
  return text;
}

std::string Tvelto_blue_slider::DbScaleText(float v) {
  const int b = attenuationTenths(v);
  if (b == 0) return "0";
  if (b > 1000) return "-oo";
  return tenthsText(b);
}

// SetLog leaves the position alone, so Value() can change without an OnChanged.
#define TARN_SLIDER_SETTER(Name, field, Type) \
  void Tvelto_blue_slider::Name(Type v) {     \
    if (field == v) return;                   \
    field = v;                                \
    Invalidate();                             \
  }
TARN_SLIDER_SETTER(SetVertical, vertical_, bool)
TARN_SLIDER_SETTER(SetLog, log_, bool)
TARN_SLIDER_SETTER(SetColor, color_, gfx::Color)
TARN_SLIDER_SETTER(SetTextColor, textColor_, gfx::Color)
TARN_SLIDER_SETTER(SetSliColor, sliColor_, gfx::Color)
TARN_SLIDER_SETTER(SetScal, scal_, bool)
TARN_SLIDER_SETTER(SetScalColor, scalColor_, gfx::Color)
TARN_SLIDER_SETTER(SetTime, time_, bool)
#undef TARN_SLIDER_SETTER

float Tvelto_blue_slider::Value() const {
  return log_ ? LogCurve(LogCurve(position_)) : position_;
}

void Tvelto_blue_slider::SetValue(float v) {
  if (sameOrUnordered(v, position_)) return;
  // The event below fires even when this call leaves the position as it was, for instance for 1.5
  // on a slider already at 1.
  SetValueSilent(v);
  if (OnChanged) OnChanged(this);
}

void Tvelto_blue_slider::SetValueSilent(float v) {
  if (sameOrUnordered(v, position_)) return;
  // Clamping comes before the inverse curve, to keep its argument in range. On a decibel slider
  // 0.104 goes to 0.293 and then to position 0.5.
  v = clamp01(v);
  const float position = log_ ? LogCurveInverse(LogCurveInverse(v)) : v;
  // The guard compares a value with a position, so a decibel bar passes it at every
  // tick; an unchanged position would paint the same picture again, and is skipped.
  if (position == position_) return;
  position_ = position;
  Invalidate();
}

void Tvelto_blue_slider::SetPosition(float p) {
  if (sameOrUnordered(p, position_)) return;
  position_ = clamp01(p);
  Invalidate();
  if (OnChanged) OnChanged(this);
}

void Tvelto_blue_slider::set_vu(float left, float right) {
  if (sameOrUnordered(vuLeft_, left) && sameOrUnordered(vuRight_, right)) return;
  // Levels at or above full scale give a full bar; the curve itself is only defined
  // up to 2, beyond which it would give no bar at all.
  auto bar = [](float level) {
    if (level > 1.0f) level = 1.0f;
    // A negative level makes the inverse curve return a not-a-number, which the last test turns
    // into an empty bar. A level of 0.104 gives half a bar.
    float h = LogCurveInverse(LogCurveInverse(level));
    if (h > 1.0f) h = 1.0f;
    if (!(h >= 0.0f)) h = 0.0f;  // below 0 or not a number
    return h;
  };
  vuLeft_ = bar(left);
  vuRight_ = bar(right);
  Invalidate();
}

void Tvelto_blue_slider::Layout() {
  const int w = Width(), h = Height();
  if (vertical_) {
    textRect_ = gfx::Rect{0, 0, 40, h};
    trackRect_ = gfx::Rect{40, 0, w, h};
    trackLength_ = w - 40;
    trackOffset_ = 40;
    // The knob's 35 pixels are taken off the travel, so that it stays inside the track. With a
    // width of 275 and position 0.5, p = 200 * 0.5 + 40 = 140 and the knob spans 142 to 173.
    const int p = nearest(static_cast<double>(trackLength_ - 35) * position_) + 40;
    knobRect_ = gfx::Rect{p + 2, 2, p + 33, h - 2};
  } else {
    textRect_ = gfx::Rect{0, h - 20, w, h};
    trackRect_ = gfx::Rect{0, 0, w, h - 20};
    trackLength_ = h - 20;
    trackOffset_ = 0;
    // Upright, position 1 is at the top, hence the reversal. With a height of 140 and position
    // 0.25, p = 0.75 * 100 = 75.
    const int p = nearest((1.0 - static_cast<double>(position_)) * (trackLength_ - 20));
    knobRect_ = gfx::Rect{10, p + 2, w - 10, p + 18};
  }
}

std::string Tvelto_blue_slider::ValueText(float x) const {
  if (log_) return DbText(LogCurve(LogCurve(x)));
  // A decibel slider never gets here, so log_ overrides time_. Position 0.5 reads "150 ms".
  if (time_) return std::to_string(nearest(static_cast<double>(x) * 300.0)) + " ms";
  return std::to_string(nearest(static_cast<double>(x) * 100.0)) + "%";
}

std::string Tvelto_blue_slider::ScaleText(float x) const {
  if (log_) return DbScaleText(LogCurve(LogCurve(x)));
  return std::to_string(nearest(static_cast<double>(x) * (time_ ? 300.0 : 100.0)));
}

void Tvelto_blue_slider::Paint(gfx::Canvas& c) {
  Layout();
  const int w = Width(), h = Height();
  sunkenFrame(c, trackRect_, color_);

  if (!vertical_ && (vuLeft_ != 0.0f || vuRight_ != 0.0f)) {
    const int l = trackRect_.left, r = trackRect_.right, b = trackRect_.bottom;
    c.pen.color = scalColor_;
    c.pen.style = gfx::PenStyle::solid;
    c.brush.color = scalColor_;
    c.brush.style = gfx::BrushStyle::solid;
    // The track's top is 0 in this layout, so b - 8 is the full height less 4 pixels at each end:
    // with b = 100, a bar of 0.5 runs from 50 to 96.
    c.rectangle(l + 4, b - 4 - nearest(static_cast<double>(b - 8) * vuLeft_), l + 8, b - 4);
    c.rectangle(r - 8, b - 4 - nearest(static_cast<double>(b - 8) * vuRight_), r - 4, b - 4);
  }

  setFont(c, scalColor_);
  c.brush.style = gfx::BrushStyle::clear;

  if (scal_) {
    const int spacing = vertical_ ? 40 : 20;
    const int span = vertical_ ? trackLength_ - 35 : trackLength_ - 20;
    // Spacing is a minimum: the n + 1 labels are spread over the whole span, so a span of 210 with
    // spacing 40 gives n = 5 and steps of 42.
    const int n = span / spacing;
    // A track shorter than one spacing has no room for a scale.
    for (int i = 0; n > 0 && i <= n; ++i) {
      const float f = static_cast<float>(i) / static_cast<float>(n);
      const std::string label = ScaleText(vertical_ ? f : 1.0f - f);
      // The added 17 or 10 is about half the knob's extent, so a label sits where the knob's
      // centre stands at that position.
      const int cpos = nearest(static_cast<double>(span) / n * i) + (vertical_ ? 17 : 10);
      const gfx::Size ext = c.textExtent(label);
      if (vertical_)
        c.textRect(trackRect_, 40 + cpos - ext.width / 2, h / 2 - ext.height / 2, label);
      else
        c.textRect(trackRect_, w / 2 - ext.width / 2, cpos - ext.height / 2, label);
    }
  }

  sunkenFrame(c, textRect_, color_);

  const std::string text = ValueText(position_);
  setFont(c, textColor_);
  // Needed again, because sunkenFrame has just made the brush solid.
  c.brush.style = gfx::BrushStyle::clear;
  const gfx::Size ext = c.textExtent(text);
  if (vertical_)
    c.textRect(textRect_, textRect_.right / 2 - ext.width / 2, h / 2 - ext.height / 2, text);
  else
    c.textRect(textRect_, w / 2 - ext.width / 2,
               textRect_.bottom - (textRect_.bottom - textRect_.top) / 2 - ext.height / 2, text);

  c.brush.style = gfx::BrushStyle::solid;
  // Painted last, so that the knob covers the scale labels and level bars beneath it.
  raisedFrame(c, knobRect_, sliColor_);
}

void Tvelto_blue_slider::MouseDown(platform::MouseButton, bool shift, int x, int y) {
  // Recorded for presses outside the track too, so that their release counts as one that changed
  // nothing.
  downPosition_ = position_;
  Layout();
  lastX_ = downX_ = x;
  lastY_ = downY_ = y;
  if (x > trackRect_.left && x < trackRect_.right && y > trackRect_.top && y < trackRect_.bottom) {
    fineAnchor_ = position_;
    dragStart_ = position_;
    dragging_ = true;
    // The distance is still zero, so the knob does not jump to the pointer.
    MouseMove(shift, x, y);
  }
}

void Tvelto_blue_slider::MouseMove(bool shift, int x, int y) {
  if (!dragging_) return;
  const int d = vertical_ ? x - lastX_ : lastY_ - y;
  const int e = vertical_ ? x - downX_ : downY_ - y;
  if (shift) {
    // The last point and the anchor stay put while Shift is held, so d grows from where the fine
    // drag began. On a track of 235, 20 pixels move the position by about 0.021.
    SetPosition(static_cast<float>(static_cast<double>(d) / trackLength_ / 4.0 + fineAnchor_));
  } else {
    lastX_ = x;
    lastY_ = y;
    // Dividing by the knob's travel makes it follow the pointer: 20 pixels of 200 are 0.1. The
    // distance counts from the press, so letting go of Shift brings the knob back in step with the
    // pointer.
    SetPosition(
        static_cast<float>(static_cast<double>(e) / (trackLength_ - knobExtent()) + dragStart_));
    fineAnchor_ = position_;
  }
}

void Tvelto_blue_slider::MouseUp(platform::MouseButton, bool, int, int) {
  dragging_ = false;
  Invalidate();
  if (OnpostChanged) OnpostChanged(this);
  // Read after OnpostChanged has run, so a position set by that handler counts. A drag that
  // returns to its start also counts as no change.
  if (position_ == downPosition_ && OnNothingChanged) OnNothingChanged(this);
}
