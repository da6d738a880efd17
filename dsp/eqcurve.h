// The FFT EQ curve: up to eight (position, gain) points joined piecewise
// linearly over a logarithmic frequency axis from 1 Hz (position 0) to
// 22000 Hz (position 1), held flat beyond the first and the last point.
#pragma once

#include <cstdint>

struct TEQPoint {
  float position = 0.0f;  // 0..1; exactly 0 means the point is not in use
  float gain = 0.0f;      // 0..1
};

struct TEQCurve {
  TEQPoint points[10];
  std::int32_t lastPoint = 2;
  float logLow = 0.0f;
  float logHigh = 0.0f;
};

// Any thread, on a curve it owns: sets the axis bounds (1 Hz and 22000 Hz).
void InitCurve(TEQCurve& curve);
// Any thread, on a curve it owns: rebuilds the points from the 16 EQ values,
// point n being the pair (eqValues[2n-2], eqValues[2n-1]) = (position, gain).
void BuildCurve(TEQCurve& curve, const float* eqValues);
// Any thread: the position of a frequency in Hz on the curve's axis.
float FrequencyToPosition(const TEQCurve& curve, float f);
// Any thread: the curve's value at position x. Below position 0 the curve keeps
// the gain of its first point and above 1 that of its last point, so the 0 Hz
// bin and the bins above 22000 Hz get a defined, repeatable weight.
float CurveValue(const TEQCurve& curve, float x);
