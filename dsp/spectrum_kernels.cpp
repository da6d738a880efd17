#include "dsp/spectrum_kernels.h"

#include <cstddef>

#include "dsp/layout.h"
#include "dsp/simd.h"

#if TARN_SIMD_AVX2
#include <immintrin.h>
#endif

namespace spectrum {

namespace {

#if TARN_SIMD_AVX2
// The wide forms of splitRange and buildRange below and of UnpackScaled:
// eight entries a step, the same arithmetic; each returns how many entries it
// did.

// The real and the imaginary parts of eight interleaved values (in the order
// of `order` after the in-lane shuffle).
TARN_TARGET_AVX2 inline void deinterleave(const float* p, __m256i order, __m256& re,
                                          __m256& im) {
  const __m256 lo = _mm256_loadu_ps(p), hi = _mm256_loadu_ps(p + 8);
  re = _mm256_permutevar8x32_ps(_mm256_shuffle_ps(lo, hi, 0x88), order);
  im = _mm256_permutevar8x32_ps(_mm256_shuffle_ps(lo, hi, 0xDD), order);
}
// Eight values from their parts, interleaved again.
TARN_TARGET_AVX2 inline void interleave(float* p, __m256 re, __m256 im) {
  const __m256 lo = _mm256_unpacklo_ps(re, im), hi = _mm256_unpackhi_ps(re, im);
  _mm256_storeu_ps(p, _mm256_permute2f128_ps(lo, hi, 0x20));
  _mm256_storeu_ps(p + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
}
// After the in-lane shuffles, values 0 1 4 5 | 2 3 6 7: in order, and reversed.
TARN_TARGET_AVX2 inline __m256i forwardOrder() { return _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7); }
TARN_TARGET_AVX2 inline __m256i reversedOrder() {
  return _mm256_setr_epi32(7, 6, 3, 2, 5, 4, 1, 0);
}

TARN_TARGET_AVX2 std::int32_t splitWide(const float* packed, float* lr, float* li, float* rr,
                                        float* ri, std::int32_t h, std::int32_t pos,
                                        std::int32_t mirrorEnd, std::int32_t count) {
  const __m256 half = _mm256_set1_ps(0.5f);
  std::int32_t r = 0;
  for (; r + 8 <= count; r += 8) {
    __m256 a, b, c, d;
    deinterleave(packed + 2 * (pos + r), forwardOrder(), a, b);
    deinterleave(packed + 2 * (mirrorEnd - r - 7), reversedOrder(), c, d);
    _mm256_storeu_ps(lr + h + r, _mm256_mul_ps(_mm256_add_ps(a, c), half));
    _mm256_storeu_ps(li + h + r, _mm256_mul_ps(_mm256_sub_ps(b, d), half));
    _mm256_storeu_ps(rr + h + r, _mm256_mul_ps(_mm256_add_ps(b, d), half));
    _mm256_storeu_ps(ri + h + r, _mm256_mul_ps(_mm256_sub_ps(c, a), half));
  }
  return r;
}

TARN_TARGET_AVX2 std::int32_t buildWide(const float* lr, const float* li, const float* rr,
                                        const float* ri, float* packed, std::int32_t h,
                                        std::int32_t pos, std::int32_t mirrorEnd,
                                        std::int32_t count, bool mirrored) {
  const __m256i reverse = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
  std::int32_t r = 0;
  for (; r + 8 <= count; r += 8) {
    const __m256 l_r = _mm256_loadu_ps(lr + h + r), l_i = _mm256_loadu_ps(li + h + r);
    const __m256 r_r = _mm256_loadu_ps(rr + h + r), r_i = _mm256_loadu_ps(ri + h + r);
    interleave(packed + 2 * (pos + r), _mm256_sub_ps(l_r, r_i), _mm256_add_ps(l_i, r_r));
    if (mirrored) {
      const __m256 mre = _mm256_add_ps(l_r, r_i), mim = _mm256_sub_ps(r_r, l_i);
      interleave(packed + 2 * (mirrorEnd - r - 7), _mm256_permutevar8x32_ps(mre, reverse),
                 _mm256_permutevar8x32_ps(mim, reverse));
    }
  }
  return r;
}

TARN_TARGET_AVX2 std::int32_t unpackWide(const float* packed, float* first, float* second,
                                         std::int32_t count, float scale) {
  const __m256 s = _mm256_set1_ps(scale);
  std::int32_t k = 0;
  for (; k + 8 <= count; k += 8) {
    __m256 re, im;
    deinterleave(packed + 2 * k, forwardOrder(), re, im);
    _mm256_storeu_ps(first + k, _mm256_mul_ps(re, s));
    _mm256_storeu_ps(second + k, _mm256_mul_ps(im, s));
  }
  return k;
}
#endif

// Splits the values at positions pos + r (r = 0 .. count-1), whose mirrors
// stand at mirrorEnd - r, into entries h + r of the four planes.
// X[k] = L[k] + i R[k] and conj(X[-k]) = L[k] - i R[k].
void splitRange(const float* packed, float* lr, float* li, float* rr, float* ri, std::int32_t h,
                std::int32_t pos, std::int32_t mirrorEnd, std::int32_t count) {
  std::int32_t r = 0;
#if TARN_SIMD_AVX2
  if (simd::UseAvx2()) r = splitWide(packed, lr, li, rr, ri, h, pos, mirrorEnd, count);
#endif
#if TARN_SIMD_SSE
  // Positions pos+r .. pos+r+3 against mirrors that lie reversed in the two
  // vectors loaded from mirrorEnd - r - 3 on.
  using simd::load4;
  using simd::store4;
  using simd::v4;
  const v4 halfV = {0.5f, 0.5f, 0.5f, 0.5f};
  const std::int32_t vectors = simd::UseSse() ? count - 3 : 0;
  for (; r < vectors; r += 4) {
    const float* x = packed + 2 * (pos + r);
    const float* mp = packed + 2 * (mirrorEnd - r - 3);
    const v4 x0 = load4(x), x1 = load4(x + 4);
    const v4 m0 = load4(mp), m1 = load4(mp + 4);
    const v4 a = TARN_SHUFFLE4(x0, x1, 0, 2, 4, 6), b = TARN_SHUFFLE4(x0, x1, 1, 3, 5, 7);
    const v4 c = TARN_SHUFFLE4(m1, m0, 2, 0, 6, 4), d = TARN_SHUFFLE4(m1, m0, 3, 1, 7, 5);
    store4(lr + h + r, (a + c) * halfV);
    store4(li + h + r, (b - d) * halfV);
    store4(rr + h + r, (b + d) * halfV);
    store4(ri + h + r, (c - a) * halfV);
  }
#endif
  const float* x = packed + 2 * static_cast<std::ptrdiff_t>(pos + r);
  const float* mp = packed + 2 * static_cast<std::ptrdiff_t>(mirrorEnd - r);
  float* olr = lr + (h + r);
  float* oli = li + (h + r);
  float* orr = rr + (h + r);
  float* ori = ri + (h + r);
  for (std::int32_t left = count - r; left > 0; --left) {
    const float a = x[0], b = x[1], c = mp[0], d = mp[1];
    *olr++ = (a + c) * 0.5f;
    *oli++ = (b - d) * 0.5f;
    *orr++ = (b + d) * 0.5f;
    *ori++ = (c - a) * 0.5f;
    x += 2;
    mp -= 2;
  }
}

// Writes entries h + r as the packed value at pos + r and, when `mirrored`,
// its mirror value at mirrorEnd - r.
void buildRange(const float* lr, const float* li, const float* rr, const float* ri, float* packed,
                std::int32_t h, std::int32_t pos, std::int32_t mirrorEnd, std::int32_t count,
                bool mirrored) {
  std::int32_t r = 0;
#if TARN_SIMD_AVX2
  if (simd::UseAvx2()) r = buildWide(lr, li, rr, ri, packed, h, pos, mirrorEnd, count, mirrored);
#endif
#if TARN_SIMD_SSE
  using simd::load4;
  using simd::store4;
  using simd::v4;
  const std::int32_t vectors = simd::UseSse() ? count - 3 : 0;
  for (; r < vectors; r += 4) {
    const v4 l_r = load4(lr + h + r), l_i = load4(li + h + r);
    const v4 r_r = load4(rr + h + r), r_i = load4(ri + h + r);
    const v4 re = l_r - r_i, im = l_i + r_r;
    float* x = packed + 2 * (pos + r);
    store4(x, TARN_SHUFFLE4(re, im, 0, 4, 1, 5));
    store4(x + 4, TARN_SHUFFLE4(re, im, 2, 6, 3, 7));
    if (mirrored) {
      const v4 mre = l_r + r_i, mim = r_r - l_i;
      float* mp = packed + 2 * (mirrorEnd - r - 3);
      store4(mp, TARN_SHUFFLE4(mre, mim, 3, 7, 2, 6));
      store4(mp + 4, TARN_SHUFFLE4(mre, mim, 1, 5, 0, 4));
    }
  }
#endif
  float* x = packed + 2 * static_cast<std::ptrdiff_t>(pos + r);
  float* mp = packed + 2 * static_cast<std::ptrdiff_t>(mirrorEnd - r);
  const float* ilr = lr + (h + r);
  const float* ili = li + (h + r);
  const float* irr = rr + (h + r);
  const float* iri = ri + (h + r);
  for (std::int32_t left = count - r; left > 0; --left) {
    x[0] = *ilr - *iri;
    x[1] = *ili + *irr;
    if (mirrored) {
      mp[0] = *ilr + *iri;
      mp[1] = *irr - *ili;
    }
    ++ilr, ++ili, ++irr, ++iri;
    x += 2;
    mp -= 2;
  }
}

constexpr int kBits = layout::kTransformBits;

}  // namespace

void SplitPacked(const float* packed, float* half, std::int32_t stride) {
  float* lr = half;
  float* li = half + stride;
  float* rr = half + 2 * stride;
  float* ri = half + 3 * stride;
  splitRange(packed, lr, li, rr, ri, 0, 0, 0, 1);               // bin 0 is its own mirror
  splitRange(packed, lr, li, rr, ri, 1, 1, kSize - 1, kHalfBins - 1);  // bins 1..8192
}

void BuildPacked(const float* half, float* packed, std::int32_t stride) {
  const float* lr = half;
  const float* li = half + stride;
  const float* rr = half + 2 * stride;
  const float* ri = half + 3 * stride;
  buildRange(lr, li, rr, ri, packed, 0, 0, 0, 1, false);
  buildRange(lr, li, rr, ri, packed, 1, 1, kSize - 1, kHalfBins - 2, true);  // bins 1..8191
  buildRange(lr, li, rr, ri, packed, kHalfBins - 1, kHalfBins - 1, 0, 1, false);  // bin 8192
}

// In bit-reversed order the mirror of a position in [2^m, 2^(m+1)) is
// 3 * 2^m - 1 - position, in the same range; positions 0 and 1 (bins 0 and
// 8192) are their own mirrors. Entry 0 is position 0, entry 1 position 1, and
// the first half of each range [2^m, 2^(m+1)) follows from entry 2^(m-1) + 1 on.
void SplitPackedBitReversed(const float* packed, float* half, std::int32_t stride) {
  SplitPackedBitReversed(packed, half, stride, kBits);
}

void SplitPackedBitReversed(const float* packed, float* half, std::int32_t stride, int bits) {
  float* lr = half;
  float* li = half + stride;
  float* rr = half + 2 * stride;
  float* ri = half + 3 * stride;
  splitRange(packed, lr, li, rr, ri, 0, 0, 0, 1);
  splitRange(packed, lr, li, rr, ri, 1, 1, 1, 1);
  for (int m = 1; m < bits; ++m) {
    const std::int32_t base = 1 << m, halfLen = base >> 1;
    splitRange(packed, lr, li, rr, ri, halfLen + 1, base, 2 * base - 1, halfLen);
  }
}

void BuildPackedBitReversed(const float* half, float* packed, std::int32_t stride) {
  BuildPackedBitReversed(half, packed, stride, kBits);
}

void BuildPackedBitReversed(const float* half, float* packed, std::int32_t stride, int bits) {
  const float* lr = half;
  const float* li = half + stride;
  const float* rr = half + 2 * stride;
  const float* ri = half + 3 * stride;
  buildRange(lr, li, rr, ri, packed, 0, 0, 0, 1, false);
  buildRange(lr, li, rr, ri, packed, 1, 1, 1, 1, false);
  for (int m = 1; m < bits; ++m) {
    const std::int32_t base = 1 << m, halfLen = base >> 1;
    buildRange(lr, li, rr, ri, packed, halfLen + 1, base, 2 * base - 1, halfLen, true);
  }
}

void UnpackScaled(const float* packed, float* first, float* second, std::int32_t count,
                  float scale) {
  std::int32_t k = 0;
#if TARN_SIMD_AVX2
  if (simd::UseAvx2()) k = unpackWide(packed, first, second, count, scale);
#endif
  for (; k < count; ++k) {
    first[k] = packed[2 * k] * scale;
    second[k] = packed[2 * k + 1] * scale;
  }
}

std::int32_t BitReversedEntryBin(std::int32_t h) {
  std::int32_t pos = h;
  if (h >= 2) {
    int m = 1;
    while (h > (1 << m)) ++m;  // entries 2^(m-1)+1 .. 2^m belong to range m
    pos = (1 << m) + (h - ((1 << (m - 1)) + 1));
  }
  std::int32_t bin = 0;
  for (int b = 0; b < kBits; ++b)
    if (pos & (1 << b)) bin |= 1 << (kBits - 1 - b);
  return bin;
}

namespace {

// acc = x[0] * h[0] (Accumulate false: the first product of a block) or
// acc += x[0] * h[0], then the products of the further Count - 1 partitions
// added after it: plane by plane, the products added in that order, so that
// a group has the roundings of as many single calls. o is the plane pair's
// offset in every spectrum.
template <bool Accumulate, int Count>
inline void productPlanes(float* __restrict accR, float* __restrict accI,
                          const float* const* x, const float* const* h, std::ptrdiff_t o,
                          std::int32_t stride, std::int32_t from, std::int32_t to) {
  const float* __restrict xr[Count];
  const float* __restrict xi[Count];
  const float* __restrict hr[Count];
  const float* __restrict hi[Count];
  for (int c = 0; c < Count; ++c) {
    xr[c] = x[c] + o;
    xi[c] = x[c] + o + stride;
    hr[c] = h[c] + o;
    hi[c] = h[c] + o + stride;
  }
  for (std::int32_t k = from; k < to; ++k) {
    float sr = xr[0][k] * hr[0][k] - xi[0][k] * hi[0][k];
    float si = xr[0][k] * hi[0][k] + xi[0][k] * hr[0][k];
    if constexpr (Accumulate) {
      sr = accR[k] + sr;
      si = accI[k] + si;
    }
    for (int c = 1; c < Count; ++c) {
      sr = sr + (xr[c][k] * hr[c][k] - xi[c][k] * hi[c][k]);
      si = si + (xr[c][k] * hi[c][k] + xi[c][k] * hr[c][k]);
    }
    accR[k] = sr;
    accI[k] = si;
  }
}

// The two halves (the first and the second signal), each a real and an
// imaginary plane, over the bins from .. to - 1.
template <bool Accumulate, int Count>
void productsGeneric(float* acc, const float* const* x, const float* const* h, std::int32_t stride,
                     std::int32_t from, std::int32_t to) {
  for (int half = 0; half < 2; ++half) {
    const std::ptrdiff_t o = 2 * half * static_cast<std::ptrdiff_t>(stride);
    productPlanes<Accumulate, Count>(acc + o, acc + o + stride, x, h, o, stride, from, to);
  }
}

#if TARN_SIMD_AVX2
constexpr std::int32_t kStreamedStride = 4096;  // floats: the 8192-sample partitions' planes
constexpr std::int32_t kStreamAhead = 256;       // floats: one kilobyte

// The same eight bins at a time with fused multiply-adds; the further
// partitions' products are added in registers.
template <bool Accumulate, int Count>
TARN_TARGET_AVX2 void productsAvx2(float* acc, const float* const* x, const float* const* h,
                                   std::int32_t stride, std::int32_t from, std::int32_t to) {
  for (int half = 0; half < 2; ++half) {
    const std::ptrdiff_t o = 2 * half * static_cast<std::ptrdiff_t>(stride);
    float* ar = acc + o;
    float* ai = ar + stride;
    const float* xr[Count];
    const float* xi[Count];
    const float* hr[Count];
    const float* hi[Count];
    for (int c = 0; c < Count; ++c) {
      xr[c] = x[c] + o;
      xi[c] = x[c] + o + stride;
      hr[c] = h[c] + o;
      hi[c] = h[c] + o + stride;
    }
    std::int32_t k = from;
    // The planes of the largest partitions come from memory, once per block:
    // each stream is fetched a kilobyte ahead with the non-temporal hint, so
    // that the many planes read at once wait less on each line and evict
    // less of what stays in cache (the smaller levels' spectra).
    const bool streamed = stride > kStreamedStride;
    for (; k + 8 <= to; k += 8) {
      if (streamed && (k & 15) == 0)
        for (int c = 0; c < Count; ++c) {
          _mm_prefetch(reinterpret_cast<const char*>(xr[c] + k + kStreamAhead), _MM_HINT_NTA);
          _mm_prefetch(reinterpret_cast<const char*>(xi[c] + k + kStreamAhead), _MM_HINT_NTA);
          _mm_prefetch(reinterpret_cast<const char*>(hr[c] + k + kStreamAhead), _MM_HINT_NTA);
          _mm_prefetch(reinterpret_cast<const char*>(hi[c] + k + kStreamAhead), _MM_HINT_NTA);
        }
      const __m256 vxr0 = _mm256_loadu_ps(xr[0] + k), vxi0 = _mm256_loadu_ps(xi[0] + k);
      const __m256 vhr0 = _mm256_loadu_ps(hr[0] + k), vhi0 = _mm256_loadu_ps(hi[0] + k);
      __m256 vr, vi;
      if constexpr (Accumulate) {
        vr = _mm256_fmadd_ps(vxr0, vhr0, _mm256_loadu_ps(ar + k));
        vi = _mm256_fmadd_ps(vxr0, vhi0, _mm256_loadu_ps(ai + k));
      } else {
        vr = _mm256_mul_ps(vxr0, vhr0);
        vi = _mm256_mul_ps(vxr0, vhi0);
      }
      vr = _mm256_fnmadd_ps(vxi0, vhi0, vr);
      vi = _mm256_fmadd_ps(vxi0, vhr0, vi);
      for (int c = 1; c < Count; ++c) {
        const __m256 vxr = _mm256_loadu_ps(xr[c] + k), vxi = _mm256_loadu_ps(xi[c] + k);
        const __m256 vhr = _mm256_loadu_ps(hr[c] + k), vhi = _mm256_loadu_ps(hi[c] + k);
        vr = _mm256_fnmadd_ps(vxi, vhi, _mm256_fmadd_ps(vxr, vhr, vr));
        vi = _mm256_fmadd_ps(vxi, vhr, _mm256_fmadd_ps(vxr, vhi, vi));
      }
      _mm256_storeu_ps(ar + k, vr);
      _mm256_storeu_ps(ai + k, vi);
    }
    // The rest (none for the engine's stride and parts) in scalar code, one
    // partition at a time as the vector loop adds them.
    productPlanes<Accumulate, 1>(ar, ai, x, h, o, stride, k, to);
    for (int c = 1; c < Count; ++c)
      productPlanes<true, 1>(ar, ai, x + c, h + c, o, stride, k, to);
  }
}
#endif

// Both signals over the bins from .. to - 1.
template <bool Accumulate, int Count>
void products(float* acc, const float* const* x, const float* const* h, std::int32_t stride,
              std::int32_t from, std::int32_t to) {
#if TARN_SIMD_AVX2
  if (simd::UseAvx2()) {
    productsAvx2<Accumulate, Count>(acc, x, h, stride, from, to);
    return;
  }
#endif
  productsGeneric<Accumulate, Count>(acc, x, h, stride, from, to);
}

template <int Count>
void products(float* acc, const float* const* x, const float* const* h, std::int32_t stride,
              bool accumulate, std::int32_t from, std::int32_t to) {
  if (accumulate)
    products<true, Count>(acc, x, h, stride, from, to);
  else
    products<false, Count>(acc, x, h, stride, from, to);
}

}  // namespace

void MultiplyAccumulatePlain(float* acc, const float* x, const float* h, std::int32_t stride) {
  for (int half = 0; half < 2; ++half) {
    float* ar = acc + 2 * half * stride;
    float* ai = ar + stride;
    const float* xr = x + 2 * half * stride;
    const float* xi = xr + stride;
    const float* hr = h + 2 * half * stride;
    const float* hi = hr + stride;
    for (std::int32_t k = 0; k < stride; ++k) {
      const float pr = xr[k] * hr[k] - xi[k] * hi[k];
      const float pi = xr[k] * hi[k] + xi[k] * hr[k];
      ar[k] += pr;
      ai[k] += pi;
    }
  }
}

void MultiplyGroup(float* acc, const float* const* x, const float* const* h, std::int32_t count,
                   std::int32_t stride, bool accumulate, std::int32_t from, std::int32_t to) {
  switch (count) {
    case 1: products<1>(acc, x, h, stride, accumulate, from, to); break;
    case 2: products<2>(acc, x, h, stride, accumulate, from, to); break;
    default: products<3>(acc, x, h, stride, accumulate, from, to); break;
  }
}

void MultiplyAccumulate(float* acc, const float* x, const float* h, std::int32_t stride) {
  products<true, 1>(acc, &x, &h, stride, 0, stride);
}

void Multiply(float* acc, const float* x, const float* h, std::int32_t stride) {
  products<false, 1>(acc, &x, &h, stride, 0, stride);
}

const char* MultiplyAccumulatePath() { return simd::UseAvx2() ? "avx2+fma" : "generic"; }

}  // namespace spectrum
