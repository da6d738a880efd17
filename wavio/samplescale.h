// The one scale from integer samples to floats that every reader of the import
// shares, so that a response gives the same floats whatever file type holds it:
// a sample in a container of 16, 24 or 32 bits becomes x / (2^(n-1) - 1) above 0
// and x / 2^(n-1) otherwise; an 8-bit sample is taken as the unsigned byte
// b = x + 128 of a WAV file and becomes 2 b / 255 - 1. Divisions are done in
// double precision and rounded once to single precision.
//
// Samples narrower than their container (12 bits in 16, 20 in 24) stand left-
// justified in it, as the file types store them. Any thread.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace wavio {

// The container width of a sample of `bits` bits: 8, 16, 24 or 32.
constexpr unsigned containerBits(unsigned bits) { return (bits + 7) / 8 * 8; }

// `x` is a signed sample of a container of `bits` bits (8, 16, 24 or 32).
inline float scaleSample(std::int32_t x, unsigned bits) {
  if (bits == 8) return static_cast<float>(2.0 * (x + 128) / 255.0 - 1.0);
  const auto full = static_cast<double>(std::uint64_t{1} << (bits - 1));
  const double v = x;
  return static_cast<float>(v > 0 ? v / (full - 1.0) : v / full);
}

// A double sample as a float; values beyond the float range become infinities
// (a plain conversion of them is undefined).
inline float narrowSample(double v) {
  constexpr double limit = std::numeric_limits<float>::max();
  if (v > limit) return std::numeric_limits<float>::infinity();
  if (v < -limit) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

}  // namespace wavio
