#include "dsp/spectrum_kernels.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TARN_X86_DISPATCH 1
#include <immintrin.h>
#endif

namespace spectrum {

void SplitPacked(const float* packed, float* half, std::int32_t stride) {
  float* lr = half;
  float* li = half + stride;
  float* rr = half + 2 * stride;
  float* ri = half + 3 * stride;
  for (std::int32_t k = 0; k < kHalfBins; ++k) {
    const std::int32_t mirror = (kSize - k) & (kSize - 1);
    const float a = packed[2 * k], b = packed[2 * k + 1];
    const float c = packed[2 * mirror], d = packed[2 * mirror + 1];
    // X[k] = L[k] + i R[k] and conj(X[-k]) = L[k] - i R[k]
    lr[k] = (a + c) * 0.5f;
    li[k] = (b - d) * 0.5f;
    rr[k] = (b + d) * 0.5f;
    ri[k] = (c - a) * 0.5f;
  }
}

void BuildPacked(const float* half, float* packed, std::int32_t stride) {
  const float* lr = half;
  const float* li = half + stride;
  const float* rr = half + 2 * stride;
  const float* ri = half + 3 * stride;
  for (std::int32_t k = 0; k < kHalfBins; ++k) {
    packed[2 * k] = lr[k] - ri[k];
    packed[2 * k + 1] = li[k] + rr[k];
  }
  for (std::int32_t k = 1; k < kHalfBins - 1; ++k) {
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

const char* MultiplyAccumulatePath() {
#if TARN_X86_DISPATCH
  if (haveAvx2()) return "avx2+fma";
#endif
  return "generic";
}

}  // namespace spectrum
