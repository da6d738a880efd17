#include "editor/eq_editor.h"

#include <cmath>

#include "dsp/levels.h"
#include "plugin/parameters.h"

namespace {

constexpr gfx::Color kLight = 0xFFB2B8;       // the curve, the base line, rings, axis texts
constexpr gfx::Color kFill = 0x712B2E;        // under the curve
constexpr gfx::Color kPointCentre = 0xC46200;

constexpr double kLowestPosition = 0.4;  // the box's left edge
constexpr double kPositionSpan = 0.6;    // from there to position 1 at the right edge
constexpr int kHitReach = 7;             // a point is hit strictly within 7 pixels
constexpr int kFrequencyLabelStep = 34;  // pixels between frequency labels
constexpr int kLevelLabels = 7;

// The plug-in's rounding (halves to even), for box mappings. Values far outside the box
// (and not-a-number) are held at +-2^30 first, so that the integer stays representable.
int nearest(double x) {
  constexpr double kLimit = 1073741824.0;
  if (!(x > -kLimit)) x = -kLimit;
  if (x > kLimit) x = kLimit;
  return static_cast<int>(roundHalfEven(x));
}

// v clamped to lo..hi; not a number gives lo.
float clampOrLow(float v, float lo, float hi) {
  if (v > hi) return hi;
  if (v >= lo) return v;
  return lo;
}

bool slotFree(const TEQValues& v, int n) { return v[2 * n - 2] == 0.0f && v[2 * n - 1] == 0.0f; }

void setPoint(TEQValues& v, int n, float position, float gain) {
  v[2 * n - 2] = position;
  v[2 * n - 1] = gain;
}

void smallFont(gfx::Canvas& c) {
  c.font.name = "Small Fonts";
  c.font.size = 7;
  c.font.color = kLight;
  c.pen.color = kLight;
  c.brush.style = gfx::BrushStyle::clear;
}

void drawLabels(gfx::Canvas& c, const std::vector<TEQAxisLabel>& labels) {
  smallFont(c);
  for (const TEQAxisLabel& l : labels) c.textOut(l.x, l.y, l.text);
}

}  // namespace

int EQBoxX(float position, int w) {
  return nearest(w * (static_cast<double>(position) - kLowestPosition) / kPositionSpan);
}

int EQBoxY(float gain, int h) { return nearest(h * (1.0 - static_cast<double>(gain))); }

void EditPoint(int x, int y, float fx, float fy, int w, int h, TEQValues& values,
               std::int32_t& index, bool deleting) {
  const float p = clampOrLow(static_cast<float>(fx * kPositionSpan + kLowestPosition),
                             static_cast<float>(kLowestPosition), 1.0f);
  const float g = clampOrLow(static_cast<float>(1.0 - static_cast<double>(fy)), 0.0f, 1.0f);

  if (index == -1) {
    // The last point that matches wins, so of two close points the higher-numbered one
    // is grabbed. A free slot lies far left of the box and is never hit.
    for (int n = 1; n <= TEQEditor::kMaxPoints; ++n) {
      const int xn = EQBoxX(values[2 * n - 2], w);
      const int yn = EQBoxY(values[2 * n - 1], h);
      if (xn - kHitReach < x && x < xn + kHitReach && yn - kHitReach < y && y < yn + kHitReach)
        index = n;
    }
  }

  if (deleting) {
    // The slot stays the held one until the release.
    if (index != -1) setPoint(values, index, 0.0f, 0.0f);
    return;
  }
  if (index == -1) {
    for (int n = TEQEditor::kMaxPoints; n >= 1; --n)
      if (slotFree(values, n)) {
        index = n;
        break;
      }
    if (index == -1) return;  // all eight in use
  }
  setPoint(values, index, p, g);
}

float PositionToFrequency(const TEQCurve& curve, float x) {
  const long double lx = x;
  const long double exponent = (1.0L - lx) * curve.logLow + lx * curve.logHigh;
  return static_cast<float>(std::exp2(exponent));
}

void DrawEQ(TEQCurve& curve, gfx::Bitmap& bitmap, const TEQValues& values) {
  BuildCurve(curve, values.data());
  const int w = bitmap.units().width, h = bitmap.units().height;
  gfx::Canvas c(bitmap);
  c.brush.style = gfx::BrushStyle::solid;
  c.brush.color = kLight;
  c.pen.color = kLight;

  // The curve is followed a pixel column at a time at every scale (a pixel a unit at 1),
  // its line as wide as a unit.
  gfx::Canvas px(bitmap, gfx::Grid{});
  const int pw = bitmap.width(), ph = bitmap.height();
  const gfx::Grid& grid = bitmap.grid();
  const int firstEnd = grid.pixelX(1), lastStart = grid.pixelX(w - 1);
  auto curveY = [&](int i) {
    const auto x =
        static_cast<float>(static_cast<double>(i) / pw * kPositionSpan + kLowestPosition);
    return ph - nearest(ph * static_cast<double>(CurveValue(curve, x)));
  };
  // The area under the curve, a column at a time; the two edge columns are light.
  for (int i = 0; i <= pw; ++i) {
    px.moveTo(i, curveY(i));
    px.pen.color = (i < firstEnd || (i >= lastStart && i < pw)) ? kLight : kFill;
    px.lineTo(i, ph);
  }
  px.pen.color = kLight;
  px.pen.width = std::max(1, static_cast<int>(std::lround(grid.scale)));
  for (int i = 0; i <= pw; ++i) {
    const int y = curveY(i);
    if (i == 0) px.moveTo(0, y);
    px.lineTo(i, y);
  }
  c.moveTo(0, h - 1);
  c.lineTo(w, h - 1);

  c.pen.style = gfx::PenStyle::clear;
  for (int n = 1; n <= TEQEditor::kMaxPoints; ++n) {
    const int x = EQBoxX(values[2 * n - 2], w);
    const int y = EQBoxY(values[2 * n - 1], h);
    c.brush.color = kLight;
    c.ellipse(x - 7, y - 7, x + 7, y + 7);
    c.brush.color = kPointCentre;
    c.ellipse(x - 6, y - 6, x + 6, y + 6);
  }
  c.pen.style = gfx::PenStyle::solid;
}

std::vector<TEQAxisLabel> FrequencyAxisLabels(const TEQCurve& curve, int w) {
  std::vector<TEQAxisLabel> labels;
  for (int i = 0; i <= w / kFrequencyLabelStep; ++i) {
    const int x = i * kFrequencyLabelStep;
    const auto position =
        static_cast<float>(static_cast<double>(x) / w * kPositionSpan + kLowestPosition);
    const int f = nearest(PositionToFrequency(curve, position));
    labels.push_back({x, 1, f < 999 ? intToText(f) : intToText(f / 1000) + "k"});
  }
  return labels;
}

std::vector<TEQAxisLabel> LevelAxisLabels(int h) {
  std::vector<TEQAxisLabel> labels;
  for (int i = 0; i < kLevelLabels; ++i) {
    const auto gain = static_cast<float>(1.0 - i / 6.0);
    labels.push_back({1, i * (h / kLevelLabels), scaleText30(gain)});
  }
  return labels;
}

// --- TEQEditor -----------------------------------------------------------------------

TEQEditor::TEQEditor(TEQEditorHost& host) : host_(host) {
  InitCurve(eqDisplayCurve_);
  // The gain of point 6: no gain can be 654, so the first timer step draws.
  eqDrawn_[11] = 654.0f;
}

void TEQEditor::SetBoxSize(int width, int height) {
  boxWidth_ = width;
  boxHeight_ = height;
}

void TEQEditor::FormShow() {
  eqDragging_ = false;
  eqDragIndex_ = -1;
}

TEQValues TEQEditor::mirrorValues() const {
  TEQValues v;
  for (int i = 0; i < 16; ++i) v[static_cast<std::size_t>(i)] = host_.MirrorEQValue(i);
  return v;
}

void TEQEditor::editMirror(int x, int y, bool deleting) {
  const TEQValues before = mirrorValues();
  TEQValues after = before;
  const auto fx = static_cast<float>(static_cast<double>(x) / boxWidth_);
  const auto fy = static_cast<float>(static_cast<double>(y) / boxHeight_);
  EditPoint(x, y, fx, fy, boxWidth_, boxHeight_, after, eqDragIndex_, deleting);
  for (int i = 0; i < 16; ++i) {
    const auto k = static_cast<std::size_t>(i);
    if (after[k] != before[k]) host_.SetMirrorEQValue(i, after[k]);
  }
}

void TEQEditor::p_eq_boxMouseDown(platform::MouseButton button, bool shift, int x, int y) {
  eqBefore_ = mirrorValues();
  if (button == platform::MouseButton::left) {
    eqDragging_ = true;
    p_eq_boxMouseMove(shift, x, y);
  } else if (button == platform::MouseButton::right) {
    editMirror(x, y, true);
    host_.RepaintEQBox();
  }
}

void TEQEditor::p_eq_boxMouseMove(bool, int x, int y) {
  if (!eqDragging_) return;
  editMirror(x, y, false);
  // The box is drawn here; the timer need not draw it again.
  eqDrawn_ = mirrorValues();
  host_.RepaintEQBox();
}

void TEQEditor::p_eq_boxMouseUp(platform::MouseButton button, bool, int, int) {
  writeAndPrepare(eqBefore_, mirrorValues());
  eqDragging_ = false;
  if (eqDragIndex_ == -1 && button == platform::MouseButton::left) {
    const TEQValues v = mirrorValues();
    bool allInUse = true;
    for (int n = 1; n <= kMaxPoints; ++n) allInUse = allInUse && v[2 * n - 2] != 0.0f;
    if (allInUse) host_.Alert("Maximum 8 Filter Points!");
  }
  eqDragIndex_ = -1;
}

void TEQEditor::Panel6Click() {
  eqBefore_ = mirrorValues();
  for (int i = 0; i < 16; ++i) host_.SetMirrorEQValue(i, 0.0f);
  TEQValues cleared{};
  writeAndPrepare(eqBefore_, cleared);
}

void TEQEditor::writeAndPrepare(const TEQValues& before, const TEQValues& after) {
  host_.HoldPreparation(true);
  // Positions first, then gains: point n's position is parameter 14 + 2n, its gain
  // 15 + 2n.
  for (int part = 0; part < 2; ++part)
    for (int n = 1; n <= kMaxPoints; ++n) {
      const auto k = static_cast<std::size_t>(2 * n - 2 + part);
      if (before[k] != after[k])
        host_.WriteParameterAutomated(tarn::param::FirstEQ + static_cast<std::int32_t>(k), after[k]);
    }
  host_.HoldPreparation(false);
  host_.PrepareResponse();
}

void TEQEditor::p_eq_boxPaint(gfx::Canvas& canvas) {
  DrawEQ(eqDisplayCurve_, canvas.bitmap(), mirrorValues());
}

void TEQEditor::PaintBox6Paint(gfx::Canvas& canvas) {
  drawLabels(canvas, LevelAxisLabels(canvas.height()));
}

void TEQEditor::PaintBox7Paint(gfx::Canvas& canvas) {
  drawLabels(canvas, FrequencyAxisLabels(eqDisplayCurve_, canvas.width()));
}

void TEQEditor::updaterTimerStep() {
  if (eqDragging_) return;
  const TEQValues now = mirrorValues();
  if (now == eqDrawn_) return;
  host_.RepaintEQBox();
  eqDrawn_ = now;
}
