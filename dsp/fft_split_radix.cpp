// The split-radix transform for sizes that are not powers of four: a block of
// m points takes one radix-2 and one radix-4 step (children m/2, m/4, m/4).
// Large blocks run level by level, with the twiddles of a run of offsets
// computed once for all blocks of that size; blocks of up to eight points run
// unrolled. The result stands in bit-reversed order.
#include "dsp/fft_internal.h"
#include "dsp/simd.h"

namespace fftdetail {
namespace {

// Scalar split-radix step for small blocks, fully unrolled through templates.

template <bool Inverse>
inline void lButterfly(float* a, std::int32_t k, std::int32_t q, const Twiddle& w) {
  float* pa = a + 2 * k;
  float* pb = pa + 2 * q;
  float* pc = pb + 2 * q;
  float* pd = pc + 2 * q;
  const float ar = pa[0], ai = pa[1], br = pb[0], bi = pb[1];
  const float cr = pc[0], ci = pc[1], dr = pd[0], di = pd[1];
  pa[0] = ar + cr;
  pa[1] = ai + ci;
  pb[0] = br + dr;
  pb[1] = bi + di;
  const float ur = ar - cr, ui = ai - ci, vr = br - dr, vi = bi - di;
  if constexpr (!Inverse) {
    // z1 = u - i v and z3 = u + i v, times (c - i s)
    const float z1r = ur + vi, z1i = ui - vr;
    const float z3r = ur - vi, z3i = ui + vr;
    pc[0] = z1r * w.c1 + z1i * w.s1;
    pc[1] = z1i * w.c1 - z1r * w.s1;
    pd[0] = z3r * w.c3 + z3i * w.s3;
    pd[1] = z3i * w.c3 - z3r * w.s3;
  } else {
    // z1 = u + i v and z3 = u - i v, times (c + i s)
    const float z1r = ur - vi, z1i = ui + vr;
    const float z3r = ur + vi, z3i = ui - vr;
    pc[0] = z1r * w.c1 - z1i * w.s1;
    pc[1] = z1i * w.c1 + z1r * w.s1;
    pd[0] = z3r * w.c3 - z3i * w.s3;
    pd[1] = z3i * w.c3 + z3r * w.s3;
  }
}

template <bool Inverse, std::int32_t M>
inline void smallBlock(float* a, const float* w, std::int32_t nw) {
  if constexpr (M == 1) {
    (void)a, (void)w, (void)nw;
  } else if constexpr (M == 2) {
    (void)w, (void)nw;
    const float xr = a[0] - a[2], xi = a[1] - a[3];
    a[0] += a[2];
    a[1] += a[3];
    a[2] = xr;
    a[3] = xi;
  } else {
    constexpr std::int32_t q = M / 4;
    if constexpr (M == 4) {
      lButterfly<Inverse>(a, 0, q, Twiddle{1.0f, 0.0f, 1.0f, 0.0f});
    } else {
      const TwiddleSlice slice{w + (nw - M / 2), M};
      for (std::int32_t k = 0; k < q; ++k) lButterfly<Inverse>(a, k, q, slice.at(k));
    }
    smallBlock<Inverse, M / 2>(a, w, nw);
    smallBlock<Inverse, M / 4>(a + M, w, nw);
    smallBlock<Inverse, M / 4>(a + M + 2 * q, w, nw);
  }
}

constexpr std::int32_t kSmall = 8;  // blocks up to this size run unrolled

template <bool Inverse>
void smallDispatch(float* a, std::int32_t m, const float* w, std::int32_t nw) {
  switch (m) {
    case 1: smallBlock<Inverse, 1>(a, w, nw); break;
    case 2: smallBlock<Inverse, 2>(a, w, nw); break;
    case 4: smallBlock<Inverse, 4>(a, w, nw); break;
    case 8: smallBlock<Inverse, 8>(a, w, nw); break;
    case 16: smallBlock<Inverse, 16>(a, w, nw); break;
    default: smallBlock<Inverse, 32>(a, w, nw); break;
  }
}

// Large blocks: the step over a run of offsets, for every vector width.
template <bool Inverse>
inline void runButterfliesGeneric(float* a, std::int32_t k0, std::int32_t count, std::int32_t q,
                                  const TwiddleRun& tw) {
  for (std::int32_t j = 0; j < count; ++j)
    lButterfly<Inverse>(a, k0 + j, q, Twiddle{tw.c1[2 * j], tw.s1[2 * j], tw.c3[2 * j], tw.s3[2 * j]});
}

#if TARN_SIMD_SSE
// Two complex values per vector; count is even.
template <bool Inverse>
inline void runButterfliesSse(float* a, std::int32_t k0, std::int32_t count, std::int32_t q,
                           const TwiddleRun& tw) {
  const simd::v4 flip = {1.0f, -1.0f, 1.0f, -1.0f};  // (re, im) -> (re, -im) after a swap
  for (std::int32_t j = 0; j < count; j += 2) {
    float* pa = a + 2 * (k0 + j);
    float* pb = pa + 2 * q;
    float* pc = pb + 2 * q;
    float* pd = pc + 2 * q;
    using simd::load4;
    using simd::store4;
    using simd::swapPairs;
    using simd::v4;
    const v4 va = load4(pa), vb = load4(pb), vc = load4(pc), vd = load4(pd);
    store4(pa, va + vc);
    store4(pb, vb + vd);
    const v4 u = va - vc, v = vb - vd;
    // i v = (-vi, vr): swap to (vi, vr), then negate the real slot.
    const v4 iv = swapPairs(v) * -flip;
    v4 z1, z3;
    if constexpr (!Inverse) {
      z1 = u - iv;
      z3 = u + iv;
    } else {
      z1 = u + iv;
      z3 = u - iv;
    }
    const v4 c1 = load4(tw.c1 + 2 * j), s1 = load4(tw.s1 + 2 * j);
    const v4 c3 = load4(tw.c3 + 2 * j), s3 = load4(tw.s3 + 2 * j);
    // z (c - i s) = (zr c + zi s, zi c - zr s) = z c + swap(z) (s, -s);
    // the inverse multiplies by (c + i s): the sign of s flips.
    if constexpr (!Inverse) {
      store4(pc, z1 * c1 + swapPairs(z1) * s1);
      store4(pd, z3 * c3 + swapPairs(z3) * s3);
    } else {
      store4(pc, z1 * c1 - swapPairs(z1) * s1);
      store4(pd, z3 * c3 - swapPairs(z3) * s3);
    }
  }
}
#endif

#if TARN_SIMD_AVX2
// The same step with four complex values per vector, for processors with AVX2
// and FMA (checked at run time). count is a multiple of 4.
template <bool Inverse>
TARN_TARGET_AVX2 void runButterfliesWide(float* a, std::int32_t k0,
                                                            std::int32_t count, std::int32_t q,
                                                            const TwiddleRun& tw) {
  using simd::v8;
  const v8 negateRe = {-1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f};
  for (std::int32_t j = 0; j < count; j += 4) {
    float* pa = a + 2 * (k0 + j);
    float* pb = pa + 2 * q;
    float* pc = pb + 2 * q;
    float* pd = pc + 2 * q;
    v8 va, vb, vc, vd;
    __builtin_memcpy(&va, pa, sizeof va);
    __builtin_memcpy(&vb, pb, sizeof vb);
    __builtin_memcpy(&vc, pc, sizeof vc);
    __builtin_memcpy(&vd, pd, sizeof vd);
    const v8 sa = va + vc, sb = vb + vd;
    __builtin_memcpy(pa, &sa, sizeof sa);
    __builtin_memcpy(pb, &sb, sizeof sb);
    const v8 u = va - vc, v = vb - vd;
    const v8 iv = TARN_SWAP_PAIRS8(v) * negateRe;
    const v8 z1 = Inverse ? u + iv : u - iv;
    const v8 z3 = Inverse ? u - iv : u + iv;
    v8 c1, s1, c3, s3;
    __builtin_memcpy(&c1, tw.c1 + 2 * j, sizeof c1);
    __builtin_memcpy(&s1, tw.s1 + 2 * j, sizeof s1);
    __builtin_memcpy(&c3, tw.c3 + 2 * j, sizeof c3);
    __builtin_memcpy(&s3, tw.s3 + 2 * j, sizeof s3);
    if constexpr (Inverse) {
      s1 = -s1;
      s3 = -s3;
    }
    const v8 r1 = z1 * c1 + TARN_SWAP_PAIRS8(z1) * s1;
    const v8 r3 = z3 * c3 + TARN_SWAP_PAIRS8(z3) * s3;
    __builtin_memcpy(pc, &r1, sizeof r1);
    __builtin_memcpy(pd, &r3, sizeof r3);
  }
}
#endif

// Calls f(pos) for the start of every block of exactly `size` points in the
// split-radix tree of a block of m points at pos.
template <typename F>
void forEachBlock(std::int32_t pos, std::int32_t m, std::int32_t size, F& f) {
  if (m == size) {
    f(pos);
    return;
  }
  if (m < size) return;
  forEachBlock(pos, m >> 1, size, f);
  forEachBlock(pos + (m >> 1), m >> 2, size, f);
  forEachBlock(pos + (m >> 1) + (m >> 2), m >> 2, size, f);
}

template <typename F>
void forEachSmallBlock(std::int32_t pos, std::int32_t m, F& f) {
  if (m <= kSmall) {
    f(pos, m);
    return;
  }
  forEachSmallBlock(pos, m >> 1, f);
  forEachSmallBlock(pos + (m >> 1), m >> 2, f);
  forEachSmallBlock(pos + (m >> 1) + (m >> 2), m >> 2, f);
}

template <bool Inverse>
void splitRadixLevels(float* a, std::int32_t n, const float* w, std::int32_t nw) {
  if (n <= kSmall) {
    smallDispatch<Inverse>(a, n, w, nw);
    return;
  }
  TwiddleRun tw;
  const simd::Path path = simd::Active();
  for (std::int32_t m = n; m > kSmall; m >>= 1) {
    const TwiddleSlice slice{w + (nw - m / 2), m};
    const std::int32_t q = m >> 2;
    for (std::int32_t k0 = 0; k0 < q; k0 += kRun) {
      const std::int32_t count = q - k0 < kRun ? q - k0 : kRun;
      fillRun(slice, k0, count, tw);
      auto generic = [&](std::int32_t pos) {
        runButterfliesGeneric<Inverse>(a + 2 * pos, k0, count, q, tw);
      };
#if TARN_SIMD_AVX2
      if (path == simd::Path::kAvx2 && (count & 3) == 0) {
        auto apply = [&](std::int32_t pos) {
          runButterfliesWide<Inverse>(a + 2 * pos, k0, count, q, tw);
        };
        forEachBlock(0, n, m, apply);
        continue;
      }
#endif
#if TARN_SIMD_SSE
      if (path != simd::Path::kGeneric) {
        auto apply = [&](std::int32_t pos) {
          runButterfliesSse<Inverse>(a + 2 * pos, k0, count, q, tw);
        };
        forEachBlock(0, n, m, apply);
        continue;
      }
#endif
      forEachBlock(0, n, m, generic);
    }
  }
  auto leaf = [&](std::int32_t pos, std::int32_t m) { smallDispatch<Inverse>(a + 2 * pos, m, w, nw); };
  forEachSmallBlock(0, n, leaf);
}

}  // namespace

void splitRadix(float* a, std::int32_t m, bool inverse, const float* w, std::int32_t nw) {
  if (inverse)
    splitRadixLevels<true>(a, m, w, nw);
  else
    splitRadixLevels<false>(a, m, w, nw);
}

}  // namespace fftdetail
