// The level laws and the number texts shared by the preparation and the editor.
// All functions are pure and may be called from any thread.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

// Any thread: x rounded to the nearest integer, halves to even. The one
// rounding of the whole plug-in ("rounded" always means this); |x| < 2^63.
inline std::int64_t roundHalfEven(double x) {
  return static_cast<std::int64_t>(std::nearbyint(x));  // the default rounding mode
}

// Any thread: +0 for a subnormal x, x itself otherwise (zeros, normals, inf, NaN).
inline float flushDenormal(float x) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
  const bool exponentZero = (bits & 0x7F800000u) == 0;
  const bool fractionSet = (bits & 0x007FFFFFu) != 0;
  return (exponentZero && fractionSet) ? 0.0f : x;
}
// Any thread: linear gain of a fader position on the 30 dB law (1 -> 0 dB,
// 0 -> -69 dB, the last thirtieth falling steeply from -29 dB).
float scaleGain30(float p);
// Any thread: the same on the 60 dB law (1 -> 0 dB, 0 -> -139 dB).
float scaleGain60(float p);
// Any thread: the dB text of a level in tenths of a dB: the sign ("-" or "+"),
// the whole dB, a point and the tenth ("-19.6 dB"); tenths >= 0.
std::string dbTenthsText(const char* sign, std::int32_t tenths);
// Any thread: dB text of a position on the 30 dB law ("-15.0 dB", "-oo dB").
std::string scaleText30(float p);
// Any thread: dB text of a linear gain g >= 0 ("-6.0 dB", "+6.0 dB", "0 dB").
std::string gainToDbText(float g);
// Any thread: scientific notation in 23 characters, " 5.00000000000000E-0001".
std::string floatToSciText(long double x);
// Any thread: decimal digits with a leading "-" for negative values.
std::string intToText(std::int32_t n);
