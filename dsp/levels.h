// The level laws and the number texts shared by the preparation and the editor.
// All functions are pure and may be called from any thread.
#pragma once

#include <cstdint>
#include <string>

// Any thread: +0 for a subnormal x, x itself otherwise (zeros, normals, inf, NaN).
float flushDenormal(float x);
// Any thread: linear gain of a fader position on the 30 dB law (1 -> 0 dB,
// 0 -> -69 dB, the last thirtieth falling steeply from -29 dB).
float scaleGain30(float p);
// Any thread: the same on the 60 dB law (1 -> 0 dB, 0 -> -139 dB).
float scaleGain60(float p);
// Any thread: dB text of a position on the 30 dB law ("-15.0 dB", "-oo dB").
std::string scaleText30(float p);
// Any thread: dB text of a linear gain g >= 0 ("-6.0 dB", "+6.0 dB", "0 dB").
std::string gainToDbText(float g);
// Any thread: scientific notation in 23 characters, " 5.00000000000000E-0001".
std::string floatToSciText(long double x);
// Any thread: decimal digits with a leading "-" for negative values.
std::string intToText(std::int32_t n);
