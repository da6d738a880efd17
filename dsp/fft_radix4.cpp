// The radix-4 transform that the engine and the preparation use, for sizes that
// are powers of four, in stages: decimation in frequency from natural to
// bit-reversed order (the forward transforms of blocks and partitions), and
// decimation in time from bit-reversed to natural order (the engine's inverse
// transform). Both run the same skeleton: per level the runs of twiddles, each
// applied to every block of the level, by the widest kernel available. The
// two largest levels sweep the whole data; below them the blocks of m/16
// points are transformed one by one, all their levels while they stay in the
// nearest cache (the same arithmetic in another order). The twiddle runs of
// the 16384-point transform's table come from runs computed once for the
// whole process (at the first transform of that size); for other tables each
// pass fills them run by run.
#include <vector>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

#include "dsp/fft.h"
#include "dsp/fft_internal.h"
#include "dsp/layout.h"
#include "dsp/simd.h"

namespace fftdetail {
namespace {

// Radix-4 passes, for sizes that are powers of 4 (the engine's 16384 points):
// each pass does the work of two split-radix levels in one sweep over the
// data. At block size m (q = m/4) the offset k takes a = x[k], b = x[k+q],
// c = x[k+2q], d = x[k+3q] to
//   x[k]    = (a + c) + (b + d)
//   x[k+q]  = ((a + c) - (b + d)) w2
//   x[k+2q] = ((a - c) -+ i (b - d)) w1
//   x[k+3q] = ((a - c) +- i (b - d)) w3
// with w1, w3 from the table and w2 = w1^2. The outputs stand where two
// radix-2 decimation-in-frequency steps put them, so the result comes out in
// bit-reversed order like the split-radix one.

// The twiddles of a run for the radix-4 step: w1 and w3 as in TwiddleRun,
// and w2 = w1^2 formed once per run, laid out the same way.
struct Radix4Run {
  alignas(32) float c1[2 * kRun], s1[2 * kRun], c3[2 * kRun], s3[2 * kRun];
  alignas(32) float c2[2 * kRun], s2[2 * kRun];
};

void fillRadix4Run(const TwiddleSlice& slice, std::int32_t k0, std::int32_t count,
                   Radix4Run& tw) {
  TwiddleRun w13;
  fillRun(slice, k0, count, w13);
  for (std::int32_t e = 0; e < 2 * count; ++e) {
    tw.c1[e] = w13.c1[e];
    tw.s1[e] = w13.s1[e];
    tw.c3[e] = w13.c3[e];
    tw.s3[e] = w13.s3[e];
  }
  for (std::int32_t j = 0; j < count; ++j) {
    const float c = w13.c1[2 * j], sn = w13.s1[2 * j];
    const float c2 = c * c - sn * sn, s2 = 2.0f * c * sn;
    tw.c2[2 * j] = tw.c2[2 * j + 1] = c2;
    tw.s2[2 * j] = s2;
    tw.s2[2 * j + 1] = -s2;
  }
}

template <bool Inverse>
inline void mulTwiddle(float& re, float& im, float c, float sn) {
  const float r = re, i = im;
  if constexpr (!Inverse) {
    re = r * c + i * sn;
    im = i * c - r * sn;
  } else {
    re = r * c - i * sn;
    im = i * c + r * sn;
  }
}

// One butterfly of a level in each form: p points at x[k], q the quarter of
// the block, j the offset's index in its twiddle run. The generic steps take
// one offset, the AVX2 steps four.

template <bool Inverse>
inline void difStepGeneric(float* pa, std::int32_t q, const Radix4Run& tw, std::int32_t j) {
  float* pb = pa + 2 * q;
  float* pc = pb + 2 * q;
  float* pd = pc + 2 * q;
  const float t0r = pa[0] + pc[0], t0i = pa[1] + pc[1];
  const float t1r = pa[0] - pc[0], t1i = pa[1] - pc[1];
  const float t2r = pb[0] + pd[0], t2i = pb[1] + pd[1];
  const float t3r = pb[0] - pd[0], t3i = pb[1] - pd[1];
  pa[0] = t0r + t2r;
  pa[1] = t0i + t2i;
  float y2r = t0r - t2r, y2i = t0i - t2i;
  // forward: y1 = t1 - i t3, y3 = t1 + i t3; inverse the other way round
  float y1r = Inverse ? t1r - t3i : t1r + t3i;
  float y1i = Inverse ? t1i + t3r : t1i - t3r;
  float y3r = Inverse ? t1r + t3i : t1r - t3i;
  float y3i = Inverse ? t1i - t3r : t1i + t3r;
  mulTwiddle<Inverse>(y2r, y2i, tw.c2[2 * j], tw.s2[2 * j]);
  mulTwiddle<Inverse>(y1r, y1i, tw.c1[2 * j], tw.s1[2 * j]);
  mulTwiddle<Inverse>(y3r, y3i, tw.c3[2 * j], tw.s3[2 * j]);
  pb[0] = y2r;
  pb[1] = y2i;
  pc[0] = y1r;
  pc[1] = y1i;
  pd[0] = y3r;
  pd[1] = y3i;
}

// Decimation in time from bit-reversed input: the radix-4 passes transposed
// and in reverse order (the transform's matrix is symmetric, so the transposed
// passes compute the same transform from the permuted input). Per pass the
// twiddles come first, then the butterfly:
//   z0 = x[k], z2 = x[k+q] w2, z1 = x[k+2q] w1, z3 = x[k+3q] w3
//   x[k] = (z0 + z2) + (z1 + z3)     x[k+2q] = (z0 + z2) - (z1 + z3)
//   x[k+q] = (z0 - z2) -+ i (z1 - z3)  x[k+3q] = (z0 - z2) +- i (z1 - z3)

template <bool Inverse>
inline void ditStepGeneric(float* pa, std::int32_t q, const Radix4Run& tw, std::int32_t j) {
  float* pb = pa + 2 * q;
  float* pc = pb + 2 * q;
  float* pd = pc + 2 * q;
  float z2r = pb[0], z2i = pb[1], z1r = pc[0], z1i = pc[1], z3r = pd[0], z3i = pd[1];
  mulTwiddle<Inverse>(z2r, z2i, tw.c2[2 * j], tw.s2[2 * j]);
  mulTwiddle<Inverse>(z1r, z1i, tw.c1[2 * j], tw.s1[2 * j]);
  mulTwiddle<Inverse>(z3r, z3i, tw.c3[2 * j], tw.s3[2 * j]);
  const float s02r = pa[0] + z2r, s02i = pa[1] + z2i, d02r = pa[0] - z2r, d02i = pa[1] - z2i;
  const float s13r = z1r + z3r, s13i = z1i + z3i, d13r = z1r - z3r, d13i = z1i - z3i;
  pa[0] = s02r + s13r;
  pa[1] = s02i + s13i;
  pc[0] = s02r - s13r;
  pc[1] = s02i - s13i;
  // forward: b = d02 - i d13, d = d02 + i d13; inverse the other way round
  pb[0] = Inverse ? d02r - d13i : d02r + d13i;
  pb[1] = Inverse ? d02i + d13r : d02i - d13r;
  pd[0] = Inverse ? d02r + d13i : d02r - d13i;
  pd[1] = Inverse ? d02i - d13r : d02i + d13r;
}

#if TARN_SIMD_AVX2
using simd::v8;

// Four complex values of each quarter, and w1, w2, w3 of four offsets with
// the sign of the direction.
struct Quarters {
  v8 a, b, c, d;
};
struct Twiddles8 {
  v8 c1, s1, c2, s2, c3, s3;
};

TARN_TARGET_AVX2 inline Quarters loadQuarters(const float* pa, std::int32_t q) {
  return {simd::load8(pa), simd::load8(pa + 2 * q), simd::load8(pa + 4 * q),
          simd::load8(pa + 6 * q)};
}
TARN_TARGET_AVX2 inline void storeQuarters(float* pa, std::int32_t q, const Quarters& x) {
  simd::store8(pa, x.a);
  simd::store8(pa + 2 * q, x.b);
  simd::store8(pa + 4 * q, x.c);
  simd::store8(pa + 6 * q, x.d);
}
template <bool Inverse>
TARN_TARGET_AVX2 inline Twiddles8 loadTwiddles(const Radix4Run& tw, std::int32_t j) {
  Twiddles8 t{simd::load8(tw.c1 + 2 * j), simd::load8(tw.s1 + 2 * j),
              simd::load8(tw.c2 + 2 * j), simd::load8(tw.s2 + 2 * j),
              simd::load8(tw.c3 + 2 * j), simd::load8(tw.s3 + 2 * j)};
  if constexpr (Inverse) {
    t.s1 = -t.s1;
    t.s2 = -t.s2;
    t.s3 = -t.s3;
  }
  return t;
}
// z (c - i s) with c = (c, c) and s = (s, -s) per value: z c + swap(z) s.
TARN_TARGET_AVX2 inline v8 turn(v8 z, v8 c, v8 sn) { return z * c + TARN_SWAP_PAIRS8(z) * sn; }
// i z = (-zi, zr).
TARN_TARGET_AVX2 inline v8 timesI(v8 z) {
  const v8 negateRe = {-1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f};
  return TARN_SWAP_PAIRS8(z) * negateRe;
}

template <bool Inverse>
TARN_TARGET_AVX2 inline void difStepWide(float* pa, std::int32_t q, const Twiddles8& w) {
  const Quarters x = loadQuarters(pa, q);
  const v8 t0 = x.a + x.c, t1 = x.a - x.c, t2 = x.b + x.d, t3 = x.b - x.d;
  const v8 y0 = t0 + t2;
  const v8 y2 = t0 - t2;
  const v8 it3 = timesI(t3);
  const v8 y1 = Inverse ? t1 + it3 : t1 - it3;
  const v8 y3 = Inverse ? t1 - it3 : t1 + it3;
  const v8 r2 = turn(y2, w.c2, w.s2);
  const v8 r1 = turn(y1, w.c1, w.s1);
  const v8 r3 = turn(y3, w.c3, w.s3);
  storeQuarters(pa, q, {y0, r2, r1, r3});
}

template <bool Inverse>
TARN_TARGET_AVX2 inline void ditStepWide(float* pa, std::int32_t q, const Twiddles8& w) {
  const Quarters x = loadQuarters(pa, q);
  const v8 z2 = turn(x.b, w.c2, w.s2);
  const v8 z1 = turn(x.c, w.c1, w.s1);
  const v8 z3 = turn(x.d, w.c3, w.s3);
  const v8 s02 = x.a + z2, d02 = x.a - z2, s13 = z1 + z3, d13 = z1 - z3;
  const v8 id13 = timesI(d13);
  const v8 xb = Inverse ? d02 + id13 : d02 - id13;
  const v8 xd = Inverse ? d02 - id13 : d02 + id13;
  storeQuarters(pa, q, {s02 + s13, xb, s02 - s13, xd});
}
#endif

// The skeleton both directions share: the butterflies of the offsets k0 ..
// k0 + count - 1 of one run, in every block of m points. The loop over the
// blocks is inside, so that the small levels of many blocks cost no call per
// block.
template <bool InTime, bool Inverse>
void levelGeneric(float* a, std::int32_t n, std::int32_t m, std::int32_t k0, std::int32_t count,
                  std::int32_t q, const Radix4Run& tw) {
  for (std::int32_t b = 0; b < n; b += m) {
    for (std::int32_t j = 0; j < count; ++j) {
      if constexpr (InTime)
        ditStepGeneric<Inverse>(a + 2 * (b + k0 + j), q, tw, j);
      else
        difStepGeneric<Inverse>(a + 2 * (b + k0 + j), q, tw, j);
    }
  }
}

#if TARN_SIMD_AVX2
// One step of four offsets in either direction.
template <bool InTime, bool Inverse>
TARN_TARGET_AVX2 inline void stepWide(float* pa, std::int32_t q, const Twiddles8& w) {
  if constexpr (InTime)
    ditStepWide<Inverse>(pa, q, w);
  else
    difStepWide<Inverse>(pa, q, w);
}

// levelGeneric's work with four offsets per step; count is a multiple of 4. The small
// levels (blocks of up to 64 points, many blocks close together) take each
// offset's twiddles once for all blocks; the larger ones go block by block,
// since their blocks lie far apart in memory.
template <bool InTime, bool Inverse>
TARN_TARGET_AVX2 void levelWide(float* a, std::int32_t n, std::int32_t m, std::int32_t k0,
                                std::int32_t count, std::int32_t q, const Radix4Run& tw) {
  if (m <= 64) {
    for (std::int32_t j = 0; j < count; j += 4) {
      const Twiddles8 w = loadTwiddles<Inverse>(tw, j);
      for (std::int32_t b = 0; b < n; b += m)
        stepWide<InTime, Inverse>(a + 2 * (b + k0 + j), q, w);
    }
    return;
  }
  for (std::int32_t b = 0; b < n; b += m)
    for (std::int32_t j = 0; j < count; j += 4)
      stepWide<InTime, Inverse>(a + 2 * (b + k0 + j), q, loadTwiddles<Inverse>(tw, j));
}
#endif

// The pass without twiddles, blocks of 4 points: the last one in frequency,
// the first one in time.
template <bool Inverse>
void difLastGeneric(float* a, std::int32_t n) {
  for (std::int32_t b = 0; b < n; b += 4) {
    float* p = a + 2 * b;
    const float t0r = p[0] + p[4], t0i = p[1] + p[5], t1r = p[0] - p[4], t1i = p[1] - p[5];
    const float t2r = p[2] + p[6], t2i = p[3] + p[7], t3r = p[2] - p[6], t3i = p[3] - p[7];
    p[0] = t0r + t2r;
    p[1] = t0i + t2i;
    p[2] = t0r - t2r;
    p[3] = t0i - t2i;
    p[4] = Inverse ? t1r - t3i : t1r + t3i;
    p[5] = Inverse ? t1i + t3r : t1i - t3r;
    p[6] = Inverse ? t1r + t3i : t1r - t3i;
    p[7] = Inverse ? t1i - t3r : t1i + t3r;
  }
}

template <bool Inverse>
void ditFirstGeneric(float* a, std::int32_t n) {
  for (std::int32_t b = 0; b < n; b += 4) {
    float* p = a + 2 * b;
    const float s02r = p[0] + p[2], s02i = p[1] + p[3], d02r = p[0] - p[2], d02i = p[1] - p[3];
    const float s13r = p[4] + p[6], s13i = p[5] + p[7], d13r = p[4] - p[6], d13i = p[5] - p[7];
    p[0] = s02r + s13r;
    p[1] = s02i + s13i;
    p[4] = s02r - s13r;
    p[5] = s02i - s13i;
    p[2] = Inverse ? d02r - d13i : d02r + d13i;
    p[3] = Inverse ? d02i + d13r : d02i - d13r;
    p[6] = Inverse ? d02r + d13i : d02r - d13i;
    p[7] = Inverse ? d02i - d13r : d02i + d13r;
  }
}

#if TARN_SIMD_SSE
template <bool Inverse>
void difLastSse(float* a, std::int32_t n) {
  using simd::v4;
  const v4 signs = Inverse ? v4{-1.0f, 1.0f, 1.0f, -1.0f} : v4{1.0f, -1.0f, -1.0f, 1.0f};
  for (std::int32_t b = 0; b < n; b += 4) {
    float* p = a + 2 * b;
    const v4 lo = simd::load4(p), hi = simd::load4(p + 4);  // (a, b) and (c, d)
    const v4 s = lo + hi;                                    // (t0, t2)
    const v4 d = lo - hi;                                    // (t1, t3)
    const v4 sw = TARN_SHUFFLE4(s, s, 2, 3, 0, 1);
    const v4 y02 = TARN_SHUFFLE4(s + sw, s - sw, 0, 1, 4, 5);
    const v4 t1 = TARN_SHUFFLE4(d, d, 0, 1, 0, 1);
    const v4 t3 = TARN_SHUFFLE4(d, d, 3, 2, 3, 2);
    simd::store4(p, y02);
    simd::store4(p + 4, t1 + t3 * signs);
  }
}

template <bool Inverse>
void ditFirstSse(float* a, std::int32_t n) {
  using simd::v4;
  // (z0, z2) and (z1, z3) to (s02, d02) and (s13, i d13); then the outputs
  // (x0, x1) = (s02, d02) + (s13, -+i d13) and (x2, x3) = (s02, d02) - (s13, -+i d13).
  const v4 low = Inverse ? v4{1.0f, 1.0f, 1.0f, 1.0f} : v4{1.0f, 1.0f, -1.0f, -1.0f};
  const v4 rotate = {1.0f, 1.0f, -1.0f, 1.0f};
  for (std::int32_t b = 0; b < n; b += 4) {
    float* p = a + 2 * b;
    const v4 lo = simd::load4(p), hi = simd::load4(p + 4);
    const v4 slo = TARN_SHUFFLE4(lo, lo, 2, 3, 0, 1);
    const v4 shi = TARN_SHUFFLE4(hi, hi, 2, 3, 0, 1);
    const v4 sd02 = TARN_SHUFFLE4(lo + slo, lo - slo, 0, 1, 4, 5);
    const v4 sd13 = TARN_SHUFFLE4(hi + shi, hi - shi, 0, 1, 4, 5);
    const v4 turned = TARN_SHUFFLE4(sd13, sd13, 0, 1, 3, 2) * rotate;  // (s13, i d13)
    simd::store4(p, sd02 + turned * low);
    simd::store4(p + 4, sd02 - turned * low);
  }
}
#endif

#if TARN_SIMD_AVX2
// The same two passes, two blocks per step: the lower and the upper halves of
// two blocks gathered into one vector each, then the SSE steps lane by lane.
template <bool Inverse>
TARN_TARGET_AVX2 void difLastWide(float* a, std::int32_t n) {
  const __m256 signs = Inverse ? _mm256_setr_ps(-1.0f, 1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, -1.0f)
                               : _mm256_setr_ps(1.0f, -1.0f, -1.0f, 1.0f, 1.0f, -1.0f, -1.0f, 1.0f);
  for (std::int32_t b = 0; b < n; b += 8) {
    float* p = a + 2 * b;
    const __m256 x0 = _mm256_loadu_ps(p), x1 = _mm256_loadu_ps(p + 8);
    const __m256 lo = _mm256_permute2f128_ps(x0, x1, 0x20);  // (a, b) of both blocks
    const __m256 hi = _mm256_permute2f128_ps(x0, x1, 0x31);  // (c, d)
    const __m256 sum = _mm256_add_ps(lo, hi);                // (t0, t2)
    const __m256 dif = _mm256_sub_ps(lo, hi);                // (t1, t3)
    const __m256 sw = _mm256_permute_ps(sum, 0x4E);          // 2, 3, 0, 1
    const __m256 y02 = _mm256_shuffle_ps(_mm256_add_ps(sum, sw), _mm256_sub_ps(sum, sw), 0x44);
    const __m256 t1 = _mm256_permute_ps(dif, 0x44);          // 0, 1, 0, 1
    const __m256 t3 = _mm256_permute_ps(dif, 0xBB);          // 3, 2, 3, 2
    const __m256 r = _mm256_add_ps(t1, _mm256_mul_ps(t3, signs));
    _mm256_storeu_ps(p, _mm256_permute2f128_ps(y02, r, 0x20));
    _mm256_storeu_ps(p + 8, _mm256_permute2f128_ps(y02, r, 0x31));
  }
}

template <bool Inverse>
TARN_TARGET_AVX2 void ditFirstWide(float* a, std::int32_t n) {
  const __m256 low = Inverse ? _mm256_set1_ps(1.0f)
                             : _mm256_setr_ps(1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, -1.0f, -1.0f);
  const __m256 rotate = _mm256_setr_ps(1.0f, 1.0f, -1.0f, 1.0f, 1.0f, 1.0f, -1.0f, 1.0f);
  for (std::int32_t b = 0; b < n; b += 8) {
    float* p = a + 2 * b;
    const __m256 x0 = _mm256_loadu_ps(p), x1 = _mm256_loadu_ps(p + 8);
    const __m256 lo = _mm256_permute2f128_ps(x0, x1, 0x20);  // (z0, z2) of both blocks
    const __m256 hi = _mm256_permute2f128_ps(x0, x1, 0x31);  // (z1, z3)
    const __m256 slo = _mm256_permute_ps(lo, 0x4E), shi = _mm256_permute_ps(hi, 0x4E);
    const __m256 sd02 = _mm256_shuffle_ps(_mm256_add_ps(lo, slo), _mm256_sub_ps(lo, slo), 0x44);
    const __m256 sd13 = _mm256_shuffle_ps(_mm256_add_ps(hi, shi), _mm256_sub_ps(hi, shi), 0x44);
    const __m256 turned = _mm256_mul_ps(_mm256_permute_ps(sd13, 0xB4), rotate);  // 0, 1, 3, 2
    const __m256 t = _mm256_mul_ps(turned, low);
    const __m256 outLo = _mm256_add_ps(sd02, t), outHi = _mm256_sub_ps(sd02, t);
    _mm256_storeu_ps(p, _mm256_permute2f128_ps(outLo, outHi, 0x20));
    _mm256_storeu_ps(p + 8, _mm256_permute2f128_ps(outLo, outHi, 0x31));
  }
}
#endif

template <bool InTime, bool Inverse>
void plainPass(float* a, std::int32_t n) {
#if TARN_SIMD_AVX2
  if (simd::UseAvx2() && n % 8 == 0) {
    if constexpr (InTime)
      ditFirstWide<Inverse>(a, n);
    else
      difLastWide<Inverse>(a, n);
    return;
  }
#endif
#if TARN_SIMD_SSE
  if (simd::UseSse()) {
    if constexpr (InTime)
      ditFirstSse<Inverse>(a, n);
    else
      difLastSse<Inverse>(a, n);
    return;
  }
#endif
  if constexpr (InTime)
    ditFirstGeneric<Inverse>(a, n);
  else
    difLastGeneric<Inverse>(a, n);
}

// The twiddle runs of every level of the 16384-point transform's table
// (levels of m = 16, 64, .. 16384 points), computed once.
constexpr std::int32_t kTableTwiddles = layout::kTransformPoints / 2;  // nw of that table
constexpr int kLevels = 6;
constexpr std::int32_t kStages = 8;

struct Radix4Runs {
  std::vector<Radix4Run> runs;
  std::int32_t first[kLevels + 1] = {};
  Radix4Runs() {
    std::vector<std::int32_t> ip(layout::kTableSize, 0);
    std::vector<float> w(layout::kTableSize, 0.0f);
    makewt(kTableTwiddles, ip.data(), w.data());
    for (int level = 0; level < kLevels; ++level) {
      const std::int32_t m = 16 << (2 * level);
      const std::int32_t q = m >> 2;
      first[level] = static_cast<std::int32_t>(runs.size());
      const TwiddleSlice slice{w.data() + (kTableTwiddles - m / 2), m};
      for (std::int32_t k0 = 0; k0 < q; k0 += kRun) {
        runs.emplace_back();
        fillRadix4Run(slice, k0, q - k0 < kRun ? q - k0 : kRun, runs.back());
      }
    }
    first[kLevels] = static_cast<std::int32_t>(runs.size());
  }
  const Radix4Run* level(std::int32_t m) const {
    int level = 0;
    while ((16 << (2 * level)) < m) ++level;
    return runs.data() + first[level];
  }
};

const Radix4Run* storedRuns(std::int32_t m, std::int32_t nw) {
  if (nw != kTableTwiddles || m > layout::kTransformPoints) return nullptr;
  static const Radix4Runs stored;
  return stored.level(m);
}

constexpr std::int32_t kOneBlockAtATime = 4096;  // points: quarters 8 KB apart

// One level of blocks of m points: per run of offsets its twiddles, then the
// butterflies over every block; the offsets kBegin .. kEnd - 1 (kEnd < 0: all).
template <bool InTime, bool Inverse>
void twiddlePass(float* a, std::int32_t n, std::int32_t m, const float* w, std::int32_t nw,
                 std::int32_t kBegin = 0, std::int32_t kEnd = -1) {
  const std::int32_t q = m >> 2;
  if (kEnd < 0) kEnd = q;
  const Radix4Run* stored = storedRuns(m, nw);
  const TwiddleSlice slice{w + (nw - m / 2), m};
  // Large blocks with stored twiddles go one at a time: their quarters lie a
  // multiple of the nearest cache's way size apart, and the quarters of all
  // blocks at once would be more streams than that cache's sets have ways.
  if (stored && n > m && m >= kOneBlockAtATime) {
    for (std::int32_t b = 0; b < n; b += m)
      twiddlePass<InTime, Inverse>(a + 2 * b, m, m, w, nw, kBegin, kEnd);
    return;
  }
  const simd::Path path = simd::Active();
  Radix4Run filled;
  for (std::int32_t k0 = kBegin; k0 < kEnd; k0 += kRun) {
    const std::int32_t count = kEnd - k0 < kRun ? kEnd - k0 : kRun;
    const Radix4Run* tw = stored ? stored + k0 / kRun : &filled;
    if (!stored) fillRadix4Run(slice, k0, count, filled);
#if TARN_SIMD_AVX2
    if (path == simd::Path::kAvx2 && (count & 3) == 0) {
      levelWide<InTime, Inverse>(a, n, m, k0, count, q, *tw);
      continue;
    }
#endif
    levelGeneric<InTime, Inverse>(a, n, m, k0, count, q, *tw);
  }
  (void)path;
}

template <bool InTime, bool Inverse>
void pass(float* a, std::int32_t n, std::int32_t p, const float* w, std::int32_t nw) {
  // In frequency the levels run from n points down to 16, then the plain pass;
  // in time the plain pass first, then the levels from 16 points up.
  const std::int32_t levels = radix4PassCount(n) - 1;
  if (InTime ? p == 0 : p == levels) {
    plainPass<InTime, Inverse>(a, n);
    return;
  }
  const std::int32_t m = InTime ? 16 << (2 * (p - 1)) : n >> (2 * p);
  twiddlePass<InTime, Inverse>(a, n, m, w, nw);
}

template <bool InTime, bool Inverse>
void wholeTransform(float* a, std::int32_t m, const float* w, std::int32_t nw) {
  const std::int32_t passes = radix4PassCount(m);
  for (std::int32_t p = 0; p < passes; ++p) pass<InTime, Inverse>(a, m, p, w, nw);
}

// The transforms of the `count` consecutive blocks of m points at a, level by
// level across all of them: the same butterflies as one block after the
// other, in fewer and longer sweeps (for blocks small enough that all of them
// stay in the nearest cache together).
template <bool InTime, bool Inverse>
void blockTransforms(float* a, std::int32_t m, std::int32_t count, const float* w,
                     std::int32_t nw) {
  const std::int32_t n = m * count;
  const std::int32_t levels = radix4PassCount(m) - 1;
  if (InTime) plainPass<InTime, Inverse>(a, n);
  for (std::int32_t p = 0; p < levels; ++p) {
    const std::int32_t level = InTime ? levels - 1 - p : p;
    twiddlePass<InTime, Inverse>(a, n, m >> (2 * level), w, nw);
  }
  if (!InTime) plainPass<InTime, Inverse>(a, n);
}
// Blocks up to this size go through blockTransforms.
constexpr std::int32_t kSweptBlock = 1024;

// Stages, in frequency: the level of m points in two halves of its offsets,
// the level of m/4 points in two halves of its blocks, then the sixteen
// blocks of m/16 points, four a stage, each transformed whole while it stays
// in the nearest cache; in time the same backwards.
template <bool InTime, bool Inverse>
void stage(float* a, std::int32_t m, std::int32_t st, const float* w, std::int32_t nw) {
  if (m < 64) {
    wholeTransform<InTime, Inverse>(a, m, w, nw);
    return;
  }
  const std::int32_t part = InTime ? kStages - 1 - st : st;
  if (part < 2) {
    // Halves only in whole runs of twiddles; a level too small for that goes
    // whole in the first half.
    const std::int32_t q = m >> 2;
    if ((q / 2) % kRun == 0)
      twiddlePass<InTime, Inverse>(a, m, m, w, nw, part * (q / 2), (part + 1) * (q / 2));
    else if (part == 0)
      twiddlePass<InTime, Inverse>(a, m, m, w, nw);
    return;
  }
  if (part < 4) {
    const std::int32_t half = m / 2;
    twiddlePass<InTime, Inverse>(a + 2 * (part - 2) * half, half, m / 4, w, nw);
    return;
  }
  const std::int32_t sub = m / 16;
  const std::int32_t firstBlock = 4 * (part - 4);
  if (sub <= kSweptBlock) {
    blockTransforms<InTime, Inverse>(a + 2 * firstBlock * sub, sub, 4, w, nw);
    return;
  }
  for (std::int32_t k = firstBlock; k < firstBlock + 4; ++k)
    wholeTransform<InTime, Inverse>(a + 2 * k * sub, sub, w, nw);
}

}  // namespace

std::int32_t radix4StageCount(std::int32_t m) { return m >= 64 ? kStages : 1; }

void radix4Whole(float* a, std::int32_t m, bool inverse, bool inTime, const float* w,
                 std::int32_t nw) {
  if (inTime) {
    if (inverse)
      blockTransforms<true, true>(a, m, 1, w, nw);
    else
      blockTransforms<true, false>(a, m, 1, w, nw);
  } else if (inverse) {
    blockTransforms<false, true>(a, m, 1, w, nw);
  } else {
    blockTransforms<false, false>(a, m, 1, w, nw);
  }
}

void radix4Stage(float* a, std::int32_t m, bool inverse, bool inTime, std::int32_t st,
                 const float* w, std::int32_t nw) {
  if (inTime) {
    if (inverse)
      stage<true, true>(a, m, st, w, nw);
    else
      stage<true, false>(a, m, st, w, nw);
  } else if (inverse) {
    stage<false, true>(a, m, st, w, nw);
  } else {
    stage<false, false>(a, m, st, w, nw);
  }
}

bool isPowerOfFour(std::int32_t m) {
  return m >= 16 && (m & (m - 1)) == 0 && (m & 0x55555555) != 0;
}

std::int32_t radix4PassCount(std::int32_t m) {
  std::int32_t count = 0;
  while (m > 1) {
    m >>= 2;
    ++count;
  }
  return count;
}

}  // namespace fftdetail
