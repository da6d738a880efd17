#include "dsp/spectrum_kernels.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TARN_X86_DISPATCH 1
#include <immintrin.h>
#endif

namespace spectrum {

#if defined(__GNUC__) && (defined(__SSE2__) || defined(__x86_64__) || defined(__aarch64__))
#define TARN_SPECTRUM_VECTORS 1
typedef float v4 __attribute__((vector_size(16)));
typedef int v4i __attribute__((vector_size(16)));

namespace {
inline v4 load4(const float* p) {
  v4 v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}
inline void store4(float* p, v4 v) { __builtin_memcpy(p, &v, sizeof v); }
inline v4 pick(v4 a, v4 b, v4i mask) {
#if defined(__clang__)
  return __builtin_shufflevector(a, b, mask[0], mask[1], mask[2], mask[3]);
#else
  return __builtin_shuffle(a, b, mask);
#endif
}
}  // namespace
#endif

void SplitPacked(const float* packed, float* half, std::int32_t stride) {
  float* lr = half;
  float* li = half + stride;
  float* rr = half + 2 * stride;
  float* ri = half + 3 * stride;
  auto one = [&](std::int32_t k) {
    const std::int32_t mirror = (kSize - k) & (kSize - 1);
    const float a = packed[2 * k], b = packed[2 * k + 1];
    const float c = packed[2 * mirror], d = packed[2 * mirror + 1];
    // X[k] = L[k] + i R[k] and conj(X[-k]) = L[k] - i R[k]
    lr[k] = (a + c) * 0.5f;
    li[k] = (b - d) * 0.5f;
    rr[k] = (b + d) * 0.5f;
    ri[k] = (c - a) * 0.5f;
  };
  one(0);
#if TARN_SPECTRUM_VECTORS
  // Bins k .. k+3 against their mirrors 16384-k .. 16381-k, which lie
  // reversed in the two vectors loaded from 16381-k on.
  const v4 halfV = {0.5f, 0.5f, 0.5f, 0.5f};
  for (std::int32_t k = 1; k + 3 < kHalfBins; k += 4) {
    const v4 x0 = load4(packed + 2 * k), x1 = load4(packed + 2 * k + 4);
    const std::int32_t p = kSize - k - 3;
    const v4 m0 = load4(packed + 2 * p), m1 = load4(packed + 2 * p + 4);
    const v4 a = pick(x0, x1, v4i{0, 2, 4, 6}), b = pick(x0, x1, v4i{1, 3, 5, 7});
    const v4 c = pick(m1, m0, v4i{2, 0, 6, 4}), d = pick(m1, m0, v4i{3, 1, 7, 5});
    store4(lr + k, (a + c) * halfV);
    store4(li + k, (b - d) * halfV);
    store4(rr + k, (b + d) * halfV);
    store4(ri + k, (c - a) * halfV);
  }
#else
  for (std::int32_t k = 1; k < kHalfBins; ++k) one(k);
#endif
}

void BuildPacked(const float* half, float* packed, std::int32_t stride) {
  const float* lr = half;
  const float* li = half + stride;
  const float* rr = half + 2 * stride;
  const float* ri = half + 3 * stride;
  std::int32_t k = 0;
#if TARN_SPECTRUM_VECTORS
  for (; k + 4 <= kHalfBins - 1; k += 4) {
    const v4 re = load4(lr + k) - load4(ri + k);
    const v4 im = load4(li + k) + load4(rr + k);
    store4(packed + 2 * k, pick(re, im, v4i{0, 4, 1, 5}));
    store4(packed + 2 * k + 4, pick(re, im, v4i{2, 6, 3, 7}));
  }
#endif
  for (; k < kHalfBins; ++k) {
    packed[2 * k] = lr[k] - ri[k];
    packed[2 * k + 1] = li[k] + rr[k];
  }
  k = 1;
#if TARN_SPECTRUM_VECTORS
  // Bins 16384-k .. 16381-k, stored from 16381-k on in ascending order.
  for (; k + 3 < kHalfBins - 1; k += 4) {
    const v4 re = load4(lr + k) + load4(ri + k);
    const v4 im = load4(rr + k) - load4(li + k);
    const std::int32_t p = kSize - k - 3;
    store4(packed + 2 * p, pick(re, im, v4i{3, 7, 2, 6}));
    store4(packed + 2 * p + 4, pick(re, im, v4i{1, 5, 0, 4}));
  }
#endif
  for (; k < kHalfBins - 1; ++k) {
    const std::int32_t m = kSize - k;
    packed[2 * m] = lr[k] + ri[k];
    packed[2 * m + 1] = rr[k] - li[k];
  }
}

namespace {

inline void macPlanes(float* __restrict accR, float* __restrict accI, const float* __restrict xr,
                      const float* __restrict xi, const float* __restrict hr,
                      const float* __restrict hi, std::int32_t n) {
  for (std::int32_t k = 0; k < n; ++k) {
    accR[k] += xr[k] * hr[k] - xi[k] * hi[k];
    accI[k] += xr[k] * hi[k] + xi[k] * hr[k];
  }
}

inline void mulPlanes(float* __restrict accR, float* __restrict accI, const float* __restrict xr,
                      const float* __restrict xi, const float* __restrict hr,
                      const float* __restrict hi, std::int32_t n) {
  for (std::int32_t k = 0; k < n; ++k) {
    accR[k] = xr[k] * hr[k] - xi[k] * hi[k];
    accI[k] = xr[k] * hi[k] + xi[k] * hr[k];
  }
}

void mulGeneric(float* acc, const float* x, const float* h, std::int32_t stride) {
  mulPlanes(acc, acc + stride, x, x + stride, h, h + stride, stride);
  mulPlanes(acc + 2 * stride, acc + 3 * stride, x + 2 * stride, x + 3 * stride, h + 2 * stride,
            h + 3 * stride, stride);
}

void macGeneric(float* acc, const float* x, const float* h, std::int32_t stride) {
  macPlanes(acc, acc + stride, x, x + stride, h, h + stride, stride);
  macPlanes(acc + 2 * stride, acc + 3 * stride, x + 2 * stride, x + 3 * stride, h + 2 * stride,
            h + 3 * stride, stride);
}

#if TARN_X86_DISPATCH
__attribute__((target("avx2,fma"))) void macAvx2(float* acc, const float* x, const float* h,
                                                  std::int32_t stride) {
  for (int half = 0; half < 2; ++half) {
    float* ar = acc + 2 * half * stride;
    float* ai = ar + stride;
    const float* xr = x + 2 * half * stride;
    const float* xi = xr + stride;
    const float* hr = h + 2 * half * stride;
    const float* hi = hr + stride;
    std::int32_t k = 0;
    for (; k + 8 <= stride; k += 8) {
      const __m256 vxr = _mm256_loadu_ps(xr + k), vxi = _mm256_loadu_ps(xi + k);
      const __m256 vhr = _mm256_loadu_ps(hr + k), vhi = _mm256_loadu_ps(hi + k);
      __m256 vr = _mm256_loadu_ps(ar + k), vi = _mm256_loadu_ps(ai + k);
      vr = _mm256_fmadd_ps(vxr, vhr, vr);
      vr = _mm256_fnmadd_ps(vxi, vhi, vr);
      vi = _mm256_fmadd_ps(vxr, vhi, vi);
      vi = _mm256_fmadd_ps(vxi, vhr, vi);
      _mm256_storeu_ps(ar + k, vr);
      _mm256_storeu_ps(ai + k, vi);
    }
    for (; k < stride; ++k) {
      ar[k] += xr[k] * hr[k] - xi[k] * hi[k];
      ai[k] += xr[k] * hi[k] + xi[k] * hr[k];
    }
  }
}

__attribute__((target("avx2,fma"))) void mulAvx2(float* acc, const float* x, const float* h,
                                                  std::int32_t stride) {
  for (int half = 0; half < 2; ++half) {
    float* ar = acc + 2 * half * stride;
    float* ai = ar + stride;
    const float* xr = x + 2 * half * stride;
    const float* xi = xr + stride;
    const float* hr = h + 2 * half * stride;
    const float* hi = hr + stride;
    std::int32_t k = 0;
    for (; k + 8 <= stride; k += 8) {
      const __m256 vxr = _mm256_loadu_ps(xr + k), vxi = _mm256_loadu_ps(xi + k);
      const __m256 vhr = _mm256_loadu_ps(hr + k), vhi = _mm256_loadu_ps(hi + k);
      _mm256_storeu_ps(ar + k, _mm256_fnmadd_ps(vxi, vhi, _mm256_mul_ps(vxr, vhr)));
      _mm256_storeu_ps(ai + k, _mm256_fmadd_ps(vxi, vhr, _mm256_mul_ps(vxr, vhi)));
    }
    for (; k < stride; ++k) {
      ar[k] = xr[k] * hr[k] - xi[k] * hi[k];
      ai[k] = xr[k] * hi[k] + xi[k] * hr[k];
    }
  }
}

bool haveAvx2() {
  static const bool have = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  }();
  return have;
}
#endif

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

void MultiplyAccumulate(float* acc, const float* x, const float* h, std::int32_t stride) {
#if TARN_X86_DISPATCH
  if (haveAvx2()) {
    macAvx2(acc, x, h, stride);
    return;
  }
#endif
  macGeneric(acc, x, h, stride);
}

void Multiply(float* acc, const float* x, const float* h, std::int32_t stride) {
#if TARN_X86_DISPATCH
  if (haveAvx2()) {
    mulAvx2(acc, x, h, stride);
    return;
  }
#endif
  mulGeneric(acc, x, h, stride);
}

const char* MultiplyAccumulatePath() {
#if TARN_X86_DISPATCH
  if (haveAvx2()) return "avx2+fma";
#endif
  return "generic";
}

}  // namespace spectrum
