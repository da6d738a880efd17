// What the transform's three parts share: the twiddle table's layout and the
// runs of twiddles that the passes take, and the entry points of the
// split-radix and the radix-4 passes. Inside the FFT only.
#pragma once

#include <cstdint>

namespace fftdetail {

// Twiddle table layout. For a transform of M complex points (M >= 8) the slice
// t = w + nw - M/2 holds, with r = cos(pi/4):
//   t[0] = 1, t[1] = r,
//   M = 16: t[2], t[3] = cos, sin of 2 pi/16;
//   M >= 32: t[2] = 0.5/cos(2 pi/M), t[3] = 0.5/cos(6 pi/M), and for m = 1 ..
//   M/16 - 1 the four values cos(a), sin(a), cos(3a), -sin(3a) at t[4m], a = 2 pi (2m)/M.
// The odd twiddles lie halfway between two stored angles and follow from
// cos((x+y)/2) = (cos x + cos y) / (2 cos((y-x)/2)) (and the same for sin);
// angles beyond pi/4 follow from the symmetry about pi/4.

// ---------------------------------------------------------------------------
// Twiddles. For a block of m points (q = m/4) the step at offset k needs
// w1 = e^(-+2 pi i k/m) and w3 = e^(-+2 pi i 3k/m), written as c1 -+ i s1 and
// c3 -+ i s3. Angles up to pi/4 (k <= m/8) come from the slice t of the table
// (even k directly, odd k halfway between two entries); k above m/8 from the
// mirror q - k: w1(k) has (c1, s1) = (s1, c1)(q - k) and w3(k) has
// (c3, s3) = (-s3, -c3)(q - k).

struct Twiddle {
  float c1, s1, c3, s3;
};

struct TwiddleSlice {
  const float* t;
  std::int32_t m;

  Twiddle entry(std::int32_t e) const {
    if (e == 0) return {1.0f, 0.0f, 1.0f, 0.0f};
    const float r = t[1];
    if (e == (m >> 4)) return {r, r, -r, r};  // pi/4
    const float* p = t + 4 * e;
    return {p[0], p[1], p[2], -p[3]};
  }
  Twiddle lower(std::int32_t k) const {  // 0 <= k <= m/8
    if ((k & 1) == 0) return entry(k >> 1);
    const Twiddle a = entry(k >> 1), b = entry((k >> 1) + 1);
    const float h1 = t[2], h3 = t[3];
    return {h1 * (a.c1 + b.c1), h1 * (a.s1 + b.s1), h3 * (a.c3 + b.c3), h3 * (a.s3 + b.s3)};
  }
  Twiddle at(std::int32_t k) const {
    if (m == 8) return k == 0 ? Twiddle{1.0f, 0.0f, 1.0f, 0.0f} : Twiddle{t[1], t[1], -t[1], t[1]};
    if (m == 16) {
      // The 16-point slice holds cos and sin of 2 pi/16 themselves.
      const float c = t[2], sn = t[3], r = t[1];
      switch (k) {
        case 0: return {1.0f, 0.0f, 1.0f, 0.0f};
        case 1: return {c, sn, sn, c};
        case 2: return {r, r, -r, r};
        default: return {sn, c, -c, -sn};
      }
    }
    const std::int32_t q = m >> 2;
    if (k <= (m >> 3)) return lower(k);
    const Twiddle w = lower(q - k);
    return {w.s1, w.c1, -w.s3, -w.c3};
  }
};

constexpr std::int32_t kRun = 32;  // offsets per twiddle run

// Twiddles of a run, laid out for two complex values per vector:
// c = (c, c) per offset and s = (s, -s) per offset (the forward sign).
struct TwiddleRun {
  alignas(32) float c1[2 * kRun], s1[2 * kRun], c3[2 * kRun], s3[2 * kRun];
};

// Any thread: the twiddles of the offsets k0 .. k0 + count - 1 of one level
// (count even, at most kRun), from the table slice.
void fillRun(const TwiddleSlice& slice, std::int32_t k0, std::int32_t count, TwiddleRun& tw);

// The transform of m complex points in a (any power of two), the result in
// bit-reversed order: split radix, level by level.
void splitRadix(float* a, std::int32_t m, bool inverse, const float* w, std::int32_t nw);

// Powers of four from 16 points on: the radix-4 passes (radix4PassCount(m) of
// them). Decimation in frequency takes natural order to bit-reversed order,
// decimation in time bit-reversed order to natural order; both run in
// radix4StageCount(m) stages, in order.
bool isPowerOfFour(std::int32_t m);
std::int32_t radix4PassCount(std::int32_t m);
std::int32_t radix4StageCount(std::int32_t m);
void radix4Stage(float* a, std::int32_t m, bool inverse, bool inTime, std::int32_t stage,
                 const float* w, std::int32_t nw);
// All stages in one call, level by level over the whole data: the same
// result, in fewer sweeps (for sizes up to kWholeSweep, whose data stays in
// the nearest cache).
constexpr std::int32_t kWholeSweep = 4096;
void radix4Whole(float* a, std::int32_t m, bool inverse, bool inTime, const float* w,
                 std::int32_t nw);

// The bit-reversal permutation of m complex values.
void bitReverse(float* a, std::int32_t m);

}  // namespace fftdetail
