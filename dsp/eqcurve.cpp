/*
 * Turns EQ parameters into a piecewise linear curve and reads gains from it at logarithmic
 * frequency positions. InitCurve must run before FrequencyToPosition, which divides by the
 * distance between the axis bounds; BuildCurve leaves those bounds alone.
 */
#include "dsp/eqcurve.h"

#include <cmath>
#include <utility>

void InitCurve(TEQCurve& curve) {
  curve.logLow = static_cast<float>(std::log2(1.0));
  curve.logHigh = static_cast<float>(std::log2(22000.0));
}

void BuildCurve(TEQCurve& curve, const float* eqValues) {
  TEQPoint pairs[8];
  for (int n = 0; n < 8; ++n) pairs[n] = {eqValues[2 * n], eqValues[2 * n + 1]};
  // A stable exchange sort: equal positions keep their parameter order.
  for (int pass = 0; pass < 7; ++pass)
    for (int k = 0; k < 7; ++k)
      if (pairs[k].position > pairs[k + 1].position) std::swap(pairs[k], pairs[k + 1]);

  std::int32_t n = 0;
  for (const TEQPoint& pt : pairs)
    if (pt.position != 0.0f) curve.points[++n] = pt;
  // Slots 1 to n hold the used points, slots 0 and n + 1 the ends, so eight used points fill all
  // ten entries.
  curve.lastPoint = n + 1;
  if (n == 0) {
    curve.lastPoint = 2;
    curve.points[1] = {0.5f, 1.0f};
  }
  curve.points[0] = {0.0f, curve.points[1].gain};
  curve.points[curve.lastPoint] = {1.0f, curve.points[curve.lastPoint - 1].gain};
}

// For f = 0 the result is minus infinity, which CurveValue maps to the first gain.
float FrequencyToPosition(const TEQCurve& curve, float f) {
  const double pos = (std::log2(static_cast<double>(f)) - curve.logLow) /
                     (static_cast<double>(curve.logHigh) - curve.logLow);
  return static_cast<float>(pos);
}

float CurveValue(const TEQCurve& curve, float x) {
  bool matched = false;
  double value = 0.0;
  for (std::int32_t i = 0; i < curve.lastPoint; ++i) {
    const TEQPoint& a = curve.points[i];
    const TEQPoint& b = curve.points[i + 1];
    if (a.position <= x && x <= b.position) {
      const float width = b.position - a.position;
      // Points sharing a position would give 0/0 here.
      if (width == 0.0f) {
        value = a.gain;
      } else {
        // With a at 0.2, b at 0.6 and x = 0.3, b's gain weighs 0.25 and a's 0.75.
        const auto toEnd = static_cast<float>((static_cast<double>(x) - a.position) / width);
        const auto fromStart = static_cast<float>((static_cast<double>(b.position) - x) / width);
        value = static_cast<double>(b.gain) * toEnd + static_cast<double>(a.gain) * fromStart;
      }
      matched = true;  // a later segment that also holds x wins
    }
  }
  if (matched) return static_cast<float>(value);
  // Beyond its ends (the 0 Hz bin, the bins above 22000 Hz) the curve stays flat.
  return x > 1.0f ? curve.points[curve.lastPoint].gain : curve.points[0].gain;
}
