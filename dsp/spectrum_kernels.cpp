#include "dsp/spectrum_kernels.h"

#include <cstddef>

#include "dsp/layout.h"
#include "dsp/simd.h"

#if TARN_SIMD_AVX2
#include <immintrin.h>
#endif

namespace spectrum {

namespace {

// Splits the values at positions pos + r (r = 0 .. count-1), whose mirrors
// stand at mirrorEnd - r, into entries h + r of the four planes.
// X[k] = L[k] + i R[k] and conj(X[-k]) = L[k] - i R[k].
void splitRange(const float* packed, float* lr, float* li, float* rr, float* ri, std::int32_t h,
                std::int32_t pos, std::int32_t mirrorEnd, std::int32_t count) {
  std::int32_t r = 0;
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
  float* lr = half;
  float* li = half + stride;
  float* rr = half + 2 * stride;
  float* ri = half + 3 * stride;
  splitRange(packed, lr, li, rr, ri, 0, 0, 0, 1);
  splitRange(packed, lr, li, rr, ri, 1, 1, 1, 1);
  for (int m = 1; m < kBits; ++m) {
    const std::int32_t base = 1 << m, halfLen = base >> 1;
    splitRange(packed, lr, li, rr, ri, halfLen + 1, base, 2 * base - 1, halfLen);
  }
}

void BuildPackedBitReversed(const float* half, float* packed, std::int32_t stride) {
  const float* lr = half;
  const float* li = half + stride;
  const float* rr = half + 2 * stride;
  const float* ri = half + 3 * stride;
  buildRange(lr, li, rr, ri, packed, 0, 0, 0, 1, false);
  buildRange(lr, li, rr, ri, packed, 1, 1, 1, 1, false);
  for (int m = 1; m < kBits; ++m) {
    const std::int32_t base = 1 << m, halfLen = base >> 1;
    buildRange(lr, li, rr, ri, packed, halfLen + 1, base, 2 * base - 1, halfLen, true);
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

// acc = x0 * h0 (Accumulate false: the first product of a block) or
// acc += x0 * h0, and with Pair x1 * h1 added after it: plane by plane, the
// products added in that order, so that a pair has the roundings of two
// single calls.
template <bool Accumulate, bool Pair>
inline void productPlanes(float* __restrict accR, float* __restrict accI,
                          const float* __restrict xr0, const float* __restrict xi0,
                          const float* __restrict hr0, const float* __restrict hi0,
                          const float* __restrict xr1, const float* __restrict xi1,
                          const float* __restrict hr1, const float* __restrict hi1,
                          std::int32_t n) {
  for (std::int32_t k = 0; k < n; ++k) {
    const float pr0 = xr0[k] * hr0[k] - xi0[k] * hi0[k];
    const float pi0 = xr0[k] * hi0[k] + xi0[k] * hr0[k];
    float sr = Accumulate ? accR[k] + pr0 : pr0;
    float si = Accumulate ? accI[k] + pi0 : pi0;
    if constexpr (Pair) {
      sr = sr + (xr1[k] * hr1[k] - xi1[k] * hi1[k]);
      si = si + (xr1[k] * hi1[k] + xi1[k] * hr1[k]);
    }
    accR[k] = sr;
    accI[k] = si;
  }
}

// The two halves (the first and the second signal), each a real and an
// imaginary plane.
template <bool Accumulate, bool Pair>
void productsGeneric(float* acc, const float* x0, const float* h0, const float* x1,
                     const float* h1, std::int32_t stride) {
  for (int half = 0; half < 2; ++half) {
    const std::ptrdiff_t o = 2 * half * static_cast<std::ptrdiff_t>(stride);
    productPlanes<Accumulate, Pair>(acc + o, acc + o + stride, x0 + o, x0 + o + stride, h0 + o,
                                    h0 + o + stride, x1 + o, x1 + o + stride, h1 + o,
                                    h1 + o + stride, stride);
  }
}

#if TARN_SIMD_AVX2
// The same eight bins at a time with fused multiply-adds; a pair's second
// product is added in registers.
template <bool Accumulate, bool Pair>
TARN_TARGET_AVX2 void productsAvx2(float* acc, const float* x0, const float* h0, const float* x1,
                                   const float* h1, std::int32_t stride) {
  for (int half = 0; half < 2; ++half) {
    const std::ptrdiff_t o = 2 * half * static_cast<std::ptrdiff_t>(stride);
    float* ar = acc + o;
    float* ai = ar + stride;
    const float* xr0 = x0 + o;
    const float* xi0 = xr0 + stride;
    const float* hr0 = h0 + o;
    const float* hi0 = hr0 + stride;
    const float* xr1 = x1 + o;
    const float* xi1 = xr1 + stride;
    const float* hr1 = h1 + o;
    const float* hi1 = hr1 + stride;
    std::int32_t k = 0;
    for (; k + 8 <= stride; k += 8) {
      const __m256 vxr0 = _mm256_loadu_ps(xr0 + k), vxi0 = _mm256_loadu_ps(xi0 + k);
      const __m256 vhr0 = _mm256_loadu_ps(hr0 + k), vhi0 = _mm256_loadu_ps(hi0 + k);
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
      if constexpr (Pair) {
        const __m256 vxr1 = _mm256_loadu_ps(xr1 + k), vxi1 = _mm256_loadu_ps(xi1 + k);
        const __m256 vhr1 = _mm256_loadu_ps(hr1 + k), vhi1 = _mm256_loadu_ps(hi1 + k);
        vr = _mm256_fnmadd_ps(vxi1, vhi1, _mm256_fmadd_ps(vxr1, vhr1, vr));
        vi = _mm256_fmadd_ps(vxi1, vhr1, _mm256_fmadd_ps(vxr1, vhi1, vi));
      }
      _mm256_storeu_ps(ar + k, vr);
      _mm256_storeu_ps(ai + k, vi);
    }
    // The rest (none for the engine's stride) in scalar code, one partition at
    // a time as the vector loop adds them.
    productPlanes<Accumulate, false>(ar + k, ai + k, xr0 + k, xi0 + k, hr0 + k, hi0 + k, xr0 + k,
                                     xi0 + k, hr0 + k, hi0 + k, stride - k);
    if constexpr (Pair)
      productPlanes<true, false>(ar + k, ai + k, xr1 + k, xi1 + k, hr1 + k, hi1 + k, xr1 + k,
                                 xi1 + k, hr1 + k, hi1 + k, stride - k);
  }
}
#endif

template <bool Accumulate, bool Pair>
void products(float* acc, const float* x0, const float* h0, const float* x1, const float* h1,
              std::int32_t stride) {
#if TARN_SIMD_AVX2
  if (simd::UseAvx2()) {
    productsAvx2<Accumulate, Pair>(acc, x0, h0, x1, h1, stride);
    return;
  }
#endif
  productsGeneric<Accumulate, Pair>(acc, x0, h0, x1, h1, stride);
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

void MultiplyPair(float* acc, const float* x0, const float* h0, const float* x1, const float* h1,
                  std::int32_t stride, bool accumulate) {
  if (accumulate)
    products<true, true>(acc, x0, h0, x1, h1, stride);
  else
    products<false, true>(acc, x0, h0, x1, h1, stride);
}

void MultiplyAccumulate(float* acc, const float* x, const float* h, std::int32_t stride) {
  products<true, false>(acc, x, h, x, h, stride);
}

void Multiply(float* acc, const float* x, const float* h, std::int32_t stride) {
  products<false, false>(acc, x, h, x, h, stride);
}

const char* MultiplyAccumulatePath() { return simd::UseAvx2() ? "avx2+fma" : "generic"; }

}  // namespace spectrum
