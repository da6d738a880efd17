#include "dsp/fft.h"

#include <algorithm>
#include <cmath>
#include <utility>

// Twiddle table layout. For a transform of M complex points (M >= 8) the slice
// t = w + nw - M/2 holds, with r = cos(pi/4):
//   t[0] = 1, t[1] = r,
//   M = 16: t[2], t[3] = cos, sin of 2 pi/16;
//   M >= 32: t[2] = 0.5/cos(2 pi/M), t[3] = 0.5/cos(6 pi/M), and for m = 1 ..
//   M/16 - 1 the four values cos(a), sin(a), cos(3a), -sin(3a) at t[4m], a = 2 pi (2m)/M.
// The odd twiddles lie halfway between two stored angles and follow from
// cos((x+y)/2) = (cos x + cos y) / (2 cos((y-x)/2)) (and the same for sin);
// angles beyond pi/4 follow from the symmetry about pi/4.

namespace {
void fftInitProcessorCheck();
}

void makeipt(std::int32_t nw, std::int32_t* ip) {
  ip[2] = 0;
  ip[3] = 16;
  std::int32_t m = 2;
  for (std::int32_t l = nw; l > 32; l >>= 2) {
    const std::int32_t m2 = m << 1;
    const std::int32_t q = m2 << 3;
    for (std::int32_t j = m; j < m2; ++j) {
      const std::int32_t p = ip[j] << 2;
      ip[m + j] = p;
      ip[m2 + j] = p + q;
    }
    m = m2;
  }
}

void makewt(std::int32_t nw, std::int32_t* ip, float* w) {
  fftInitProcessorCheck();
  ip[0] = nw;
  ip[1] = 1;
  if (nw <= 2) return;
  std::int32_t nwh = nw >> 1;
  const auto delta = static_cast<float>(std::atan(1.0) / nwh);
  const double d = delta;
  w[0] = 1.0f;
  w[1] = static_cast<float>(std::cos(d * nwh));
  if (nwh == 4) {
    w[2] = static_cast<float>(std::cos(d * 2));
    w[3] = static_cast<float>(std::sin(d * 2));
  } else if (nwh > 4) {
    makeipt(nw, ip);
    w[2] = static_cast<float>(0.5 / std::cos(d * 2));
    w[3] = static_cast<float>(0.5 / std::cos(d * 6));
    for (std::int32_t j = 4; j < nwh; j += 4) {
      w[j] = static_cast<float>(std::cos(d * j));
      w[j + 1] = static_cast<float>(std::sin(d * j));
      w[j + 2] = static_cast<float>(std::cos(3 * d * j));
      w[j + 3] = static_cast<float>(-std::sin(3 * d * j));
    }
  }
  std::int32_t nw0 = 0;
  while (nwh > 2) {
    const std::int32_t nw1 = nw0 + nwh;
    nwh >>= 1;
    w[nw1] = 1.0f;
    w[nw1 + 1] = w[1];
    if (nwh == 4) {
      w[nw1 + 2] = w[nw0 + 4];
      w[nw1 + 3] = w[nw0 + 5];
    } else if (nwh > 4) {
      w[nw1 + 2] = 0.5f / w[nw0 + 4];
      w[nw1 + 3] = 0.5f / w[nw0 + 6];
      for (std::int32_t j = 4; j < nwh; j += 4) {
        w[nw1 + j] = w[nw0 + 2 * j];
        w[nw1 + j + 1] = w[nw0 + 2 * j + 1];
        w[nw1 + j + 2] = w[nw0 + 2 * j + 2];
        w[nw1 + j + 3] = w[nw0 + 2 * j + 3];
      }
    }
    nw0 = nw1;
  }
}

namespace {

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

// ---------------------------------------------------------------------------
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

// ---------------------------------------------------------------------------
// Large blocks, level by level: the blocks of one size are found by walking
// the split-radix tree (a block of m points has children m/2, m/4, m/4), and
// the twiddles of a run of offsets are computed once for all blocks of that
// size. Two complex values per vector.

constexpr std::int32_t kRun = 32;  // offsets per twiddle run

// Twiddles of a run, laid out for two complex values per vector:
// c = (c, c) per offset and s = (s, -s) per offset (the forward sign).
struct TwiddleRun {
  alignas(16) float c1[2 * kRun], s1[2 * kRun], c3[2 * kRun], s3[2 * kRun];
};

#if defined(__SSE2__) || defined(__x86_64__) || defined(__aarch64__) || defined(__ARM_NEON)
typedef float v4 __attribute__((vector_size(16)));

inline v4 load4(const float* p) {
  v4 v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}
inline void store4(float* p, v4 v) { __builtin_memcpy(p, &v, sizeof v); }
inline v4 swapPairs(v4 v) {
#if defined(__clang__)
  return __builtin_shufflevector(v, v, 1, 0, 3, 2);
#else
  typedef int v4i __attribute__((vector_size(16)));
  return __builtin_shuffle(v, v4i{1, 0, 3, 2});
#endif
}

template <bool Inverse>
inline void runButterflies(float* a, std::int32_t k0, std::int32_t count, std::int32_t q,
                           const TwiddleRun& tw) {
  const v4 flip = {1.0f, -1.0f, 1.0f, -1.0f};  // (re, im) -> (re, -im) after a swap
  for (std::int32_t j = 0; j < count; j += 2) {
    float* pa = a + 2 * (k0 + j);
    float* pb = pa + 2 * q;
    float* pc = pb + 2 * q;
    float* pd = pc + 2 * q;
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
#else
// Without a vector unit the runs take the scalar step.
template <bool Inverse>
inline void runButterflies(float* a, std::int32_t k0, std::int32_t count, std::int32_t q,
                           const TwiddleRun& tw) {
  for (std::int32_t j = 0; j < count; ++j)
    lButterfly<Inverse>(a, k0 + j, q, Twiddle{tw.c1[2 * j], tw.s1[2 * j], tw.c3[2 * j], tw.s3[2 * j]});
}
#endif

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TARN_FFT_WIDE 1
typedef float v8 __attribute__((vector_size(32)));
typedef int v8i __attribute__((vector_size(32)));

// The same step with four complex values per vector, for processors with AVX2
// and FMA (checked at run time). count is a multiple of 4.
template <bool Inverse>
__attribute__((target("avx2,fma"))) void runButterfliesWide(float* a, std::int32_t k0,
                                                            std::int32_t count, std::int32_t q,
                                                            const TwiddleRun& tw) {
  const v8i pairs = {1, 0, 3, 2, 5, 4, 7, 6};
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
    const v8 iv = __builtin_shuffle(v, pairs) * negateRe;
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
    const v8 r1 = z1 * c1 + __builtin_shuffle(z1, pairs) * s1;
    const v8 r3 = z3 * c3 + __builtin_shuffle(z3, pairs) * s3;
    __builtin_memcpy(pc, &r1, sizeof r1);
    __builtin_memcpy(pd, &r3, sizeof r3);
  }
}

bool haveWideUnits() {
  static const bool have = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  }();
  return have;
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

inline void putRun(TwiddleRun& tw, std::int32_t j, float c1, float s1, float c3, float s3) {
  tw.c1[2 * j] = tw.c1[2 * j + 1] = c1;
  tw.c3[2 * j] = tw.c3[2 * j + 1] = c3;
  tw.s1[2 * j] = s1;
  tw.s1[2 * j + 1] = -s1;
  tw.s3[2 * j] = s3;
  tw.s3[2 * j + 1] = -s3;
}

// Twiddles of the offsets k0 .. k0 + count - 1 of one level (count even, at
// most kRun). Runs that lie wholly below or wholly above the pi/4 offset m/8
// are computed without branches from a local copy of the table entries they
// need; the run around m/8 takes the general path.
void fillRun(const TwiddleSlice& slice, std::int32_t k0, std::int32_t count, TwiddleRun& tw) {
  const std::int32_t m = slice.m;
  const std::int32_t eighth = m >> 3;
  const std::int32_t q = m >> 2;
  const bool below = k0 >= 2 && k0 + count <= eighth;
  const bool above = k0 > eighth && (k0 & 1) == 0 && (count & 1) == 0;
  if (m < 64 || !(below || above)) {
    for (std::int32_t j = 0; j < count; ++j) {
      const Twiddle t = slice.at(k0 + j);
      putRun(tw, j, t.c1, t.s1, t.c3, t.s3);
    }
    return;
  }
  // The lower offsets whose twiddles the run needs: the run itself, or the
  // mirrors q - k of an upper run, from an even offset on (one spare value
  // in front for an upper run).
  const std::int32_t first = below ? k0 : q - k0 - count;
  const std::int32_t values = below ? count : count + 1;
  const std::int32_t e0 = first >> 1;
  const std::int32_t entryCount = values / 2 + 2;
  constexpr std::int32_t kMaxEntries = kRun / 2 + 2;
  float ent[4 * kMaxEntries];
  const std::int32_t lastEntry = m >> 4;
  const std::int32_t stored = std::min(entryCount, lastEntry - e0);  // entries e0 .. lastEntry - 1
  __builtin_memcpy(ent, slice.t + 4 * e0, sizeof(float) * 4 * static_cast<std::size_t>(stored));
  for (std::int32_t e = 0; e < stored; ++e) ent[4 * e + 3] = -ent[4 * e + 3];
  if (e0 == 0) {
    ent[0] = 1.0f, ent[1] = 0.0f, ent[2] = 1.0f, ent[3] = 0.0f;
  }
  if (stored < entryCount) {
    const float r = slice.t[1];
    float* p = ent + 4 * stored;  // the entry at pi/4
    p[0] = r, p[1] = r, p[2] = -r, p[3] = r;
  }
  const float h1 = slice.t[2], h3 = slice.t[3];
  float lc1[kRun + 2], ls1[kRun + 2], lc3[kRun + 2], ls3[kRun + 2];
  for (std::int32_t j = 0; j < values; j += 2) {
    const float* pe = ent + 2 * j;  // entry e0 + j/2
    const float* pn = pe + 4;
    lc1[j] = pe[0], ls1[j] = pe[1], lc3[j] = pe[2], ls3[j] = pe[3];
    lc1[j + 1] = h1 * (pe[0] + pn[0]);
    ls1[j + 1] = h1 * (pe[1] + pn[1]);
    lc3[j + 1] = h3 * (pe[2] + pn[2]);
    ls3[j + 1] = h3 * (pe[3] + pn[3]);
  }
  if (below) {
    for (std::int32_t j = 0; j < count; ++j) putRun(tw, j, lc1[j], ls1[j], lc3[j], ls3[j]);
  } else {
    // Offset k0 + j mirrors q - k0 - j = first + (count - j).
    for (std::int32_t j = 0; j < count; ++j) {
      const std::int32_t i = count - j;
      putRun(tw, j, ls1[i], lc1[i], -ls3[i], -lc3[i]);
    }
  }
}

template <bool Inverse>
void splitRadix(float* a, std::int32_t n, const float* w, std::int32_t nw) {
  if (n <= kSmall) {
    smallDispatch<Inverse>(a, n, w, nw);
    return;
  }
  TwiddleRun tw;
#if TARN_FFT_WIDE
  const bool wide = haveWideUnits();
#endif
  for (std::int32_t m = n; m > kSmall; m >>= 1) {
    const TwiddleSlice slice{w + (nw - m / 2), m};
    const std::int32_t q = m >> 2;
    for (std::int32_t k0 = 0; k0 < q; k0 += kRun) {
      const std::int32_t count = q - k0 < kRun ? q - k0 : kRun;
      fillRun(slice, k0, count, tw);
#if TARN_FFT_WIDE
      if (wide && (count & 3) == 0) {
        auto apply = [&](std::int32_t pos) {
          runButterfliesWide<Inverse>(a + 2 * pos, k0, count, q, tw);
        };
        forEachBlock(0, n, m, apply);
        continue;
      }
#endif
      auto apply = [&](std::int32_t pos) { runButterflies<Inverse>(a + 2 * pos, k0, count, q, tw); };
      forEachBlock(0, n, m, apply);
    }
  }
  auto leaf = [&](std::int32_t pos, std::int32_t m) { smallDispatch<Inverse>(a + 2 * pos, m, w, nw); };
  forEachSmallBlock(0, n, leaf);
}

// ---------------------------------------------------------------------------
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

struct TwiddleRun4 {
  TwiddleRun r;  // w1 and w3
  alignas(16) float c2[2 * kRun], s2[2 * kRun];
};

void fillRun4(const TwiddleSlice& slice, std::int32_t k0, std::int32_t count, TwiddleRun4& tw) {
  fillRun(slice, k0, count, tw.r);
  for (std::int32_t j = 0; j < count; ++j) {
    const float c = tw.r.c1[2 * j], sn = tw.r.s1[2 * j];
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

template <bool Inverse>
inline void radix4Scalar(float* a, std::int32_t k0, std::int32_t count, std::int32_t q,
                         const TwiddleRun4& tw) {
  for (std::int32_t j = 0; j < count; ++j) {
    float* pa = a + 2 * (k0 + j);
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
    mulTwiddle<Inverse>(y1r, y1i, tw.r.c1[2 * j], tw.r.s1[2 * j]);
    mulTwiddle<Inverse>(y3r, y3i, tw.r.c3[2 * j], tw.r.s3[2 * j]);
    pb[0] = y2r;
    pb[1] = y2i;
    pc[0] = y1r;
    pc[1] = y1i;
    pd[0] = y3r;
    pd[1] = y3i;
  }
}

#if TARN_FFT_WIDE
template <bool Inverse>
__attribute__((target("avx2,fma"))) void radix4Wide(float* a, std::int32_t k0, std::int32_t count,
                                                    std::int32_t q, const TwiddleRun4& tw) {
  const v8i pairs = {1, 0, 3, 2, 5, 4, 7, 6};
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
    const v8 t0 = va + vc, t1 = va - vc, t2 = vb + vd, t3 = vb - vd;
    const v8 y0 = t0 + t2;
    const v8 y2 = t0 - t2;
    const v8 it3 = __builtin_shuffle(t3, pairs) * negateRe;  // i t3
    const v8 y1 = Inverse ? t1 + it3 : t1 - it3;
    const v8 y3 = Inverse ? t1 - it3 : t1 + it3;
    v8 c1, s1, c2, s2, c3, s3;
    __builtin_memcpy(&c1, tw.r.c1 + 2 * j, sizeof c1);
    __builtin_memcpy(&s1, tw.r.s1 + 2 * j, sizeof s1);
    __builtin_memcpy(&c2, tw.c2 + 2 * j, sizeof c2);
    __builtin_memcpy(&s2, tw.s2 + 2 * j, sizeof s2);
    __builtin_memcpy(&c3, tw.r.c3 + 2 * j, sizeof c3);
    __builtin_memcpy(&s3, tw.r.s3 + 2 * j, sizeof s3);
    if constexpr (Inverse) {
      s1 = -s1;
      s2 = -s2;
      s3 = -s3;
    }
    const v8 r2 = y2 * c2 + __builtin_shuffle(y2, pairs) * s2;
    const v8 r1 = y1 * c1 + __builtin_shuffle(y1, pairs) * s1;
    const v8 r3 = y3 * c3 + __builtin_shuffle(y3, pairs) * s3;
    __builtin_memcpy(pa, &y0, sizeof y0);
    __builtin_memcpy(pb, &r2, sizeof r2);
    __builtin_memcpy(pc, &r1, sizeof r1);
    __builtin_memcpy(pd, &r3, sizeof r3);
  }
}
#endif

// The last pass, blocks of 4 points without twiddles.
template <bool Inverse>
void radix4Last(float* a, std::int32_t n) {
#if defined(__SSE2__) || defined(__x86_64__) || defined(__aarch64__) || defined(__ARM_NEON)
  typedef int v4i __attribute__((vector_size(16)));
  const v4 signs = Inverse ? v4{-1.0f, 1.0f, 1.0f, -1.0f} : v4{1.0f, -1.0f, -1.0f, 1.0f};
  for (std::int32_t b = 0; b < n; b += 4) {
    float* p = a + 2 * b;
    const v4 lo = load4(p), hi = load4(p + 4);  // (a, b) and (c, d)
    const v4 s = lo + hi;                        // (t0, t2)
    const v4 d = lo - hi;                        // (t1, t3)
#if defined(__clang__)
    const v4 sw = __builtin_shufflevector(s, s, 2, 3, 0, 1);
    const v4 y02 = __builtin_shufflevector(s + sw, s - sw, 0, 1, 4, 5);
    const v4 t1 = __builtin_shufflevector(d, d, 0, 1, 0, 1);
    const v4 t3 = __builtin_shufflevector(d, d, 3, 2, 3, 2);
#else
    const v4 sw = __builtin_shuffle(s, v4i{2, 3, 0, 1});
    const v4 y02 = __builtin_shuffle(s + sw, s - sw, v4i{0, 1, 4, 5});
    const v4 t1 = __builtin_shuffle(d, v4i{0, 1, 0, 1});
    const v4 t3 = __builtin_shuffle(d, v4i{3, 2, 3, 2});
#endif
    store4(p, y02);
    store4(p + 4, t1 + t3 * signs);
  }
#else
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
#endif
}

template <bool Inverse>
void radix4(float* a, std::int32_t n, const float* w, std::int32_t nw) {
#if TARN_FFT_WIDE
  const bool wide = haveWideUnits();
#endif
  TwiddleRun4 tw;
  for (std::int32_t m = n; m > 4; m >>= 2) {
    const TwiddleSlice slice{w + (nw - m / 2), m};
    const std::int32_t q = m >> 2;
    for (std::int32_t k0 = 0; k0 < q; k0 += kRun) {
      const std::int32_t count = q - k0 < kRun ? q - k0 : kRun;
      fillRun4(slice, k0, count, tw);
#if TARN_FFT_WIDE
      if (wide && (count & 3) == 0) {
        for (std::int32_t b = 0; b < n; b += m) radix4Wide<Inverse>(a + 2 * b, k0, count, q, tw);
        continue;
      }
#endif
      for (std::int32_t b = 0; b < n; b += m) radix4Scalar<Inverse>(a + 2 * b, k0, count, q, tw);
    }
  }
  radix4Last<Inverse>(a, n);
}

// ---------------------------------------------------------------------------
// Decimation in time from bit-reversed input: the radix-4 passes transposed
// and in reverse order (the transform's matrix is symmetric, so the transposed
// passes compute the same transform from the permuted input). Per pass the
// twiddles come first, then the butterfly:
//   z0 = x[k], z2 = x[k+q] w2, z1 = x[k+2q] w1, z3 = x[k+3q] w3
//   x[k] = (z0 + z2) + (z1 + z3)     x[k+2q] = (z0 + z2) - (z1 + z3)
//   x[k+q] = (z0 - z2) -+ i (z1 - z3)  x[k+3q] = (z0 - z2) +- i (z1 - z3)

template <bool Inverse>
inline void radix4DitScalar(float* a, std::int32_t k0, std::int32_t count, std::int32_t q,
                            const TwiddleRun4& tw) {
  for (std::int32_t j = 0; j < count; ++j) {
    float* pa = a + 2 * (k0 + j);
    float* pb = pa + 2 * q;
    float* pc = pb + 2 * q;
    float* pd = pc + 2 * q;
    float z2r = pb[0], z2i = pb[1], z1r = pc[0], z1i = pc[1], z3r = pd[0], z3i = pd[1];
    mulTwiddle<Inverse>(z2r, z2i, tw.c2[2 * j], tw.s2[2 * j]);
    mulTwiddle<Inverse>(z1r, z1i, tw.r.c1[2 * j], tw.r.s1[2 * j]);
    mulTwiddle<Inverse>(z3r, z3i, tw.r.c3[2 * j], tw.r.s3[2 * j]);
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
}

#if TARN_FFT_WIDE
template <bool Inverse>
__attribute__((target("avx2,fma"))) void radix4DitWide(float* a, std::int32_t k0,
                                                       std::int32_t count, std::int32_t q,
                                                       const TwiddleRun4& tw) {
  const v8i pairs = {1, 0, 3, 2, 5, 4, 7, 6};
  const v8 negateRe = {-1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f};
  for (std::int32_t j = 0; j < count; j += 4) {
    float* pa = a + 2 * (k0 + j);
    float* pb = pa + 2 * q;
    float* pc = pb + 2 * q;
    float* pd = pc + 2 * q;
    v8 z0, y2, y1, y3;
    __builtin_memcpy(&z0, pa, sizeof z0);
    __builtin_memcpy(&y2, pb, sizeof y2);
    __builtin_memcpy(&y1, pc, sizeof y1);
    __builtin_memcpy(&y3, pd, sizeof y3);
    v8 c1, s1, c2, s2, c3, s3;
    __builtin_memcpy(&c1, tw.r.c1 + 2 * j, sizeof c1);
    __builtin_memcpy(&s1, tw.r.s1 + 2 * j, sizeof s1);
    __builtin_memcpy(&c2, tw.c2 + 2 * j, sizeof c2);
    __builtin_memcpy(&s2, tw.s2 + 2 * j, sizeof s2);
    __builtin_memcpy(&c3, tw.r.c3 + 2 * j, sizeof c3);
    __builtin_memcpy(&s3, tw.r.s3 + 2 * j, sizeof s3);
    if constexpr (Inverse) {
      s1 = -s1;
      s2 = -s2;
      s3 = -s3;
    }
    const v8 z2 = y2 * c2 + __builtin_shuffle(y2, pairs) * s2;
    const v8 z1 = y1 * c1 + __builtin_shuffle(y1, pairs) * s1;
    const v8 z3 = y3 * c3 + __builtin_shuffle(y3, pairs) * s3;
    const v8 s02 = z0 + z2, d02 = z0 - z2, s13 = z1 + z3, d13 = z1 - z3;
    const v8 id13 = __builtin_shuffle(d13, pairs) * negateRe;  // i d13
    const v8 xa = s02 + s13, xc = s02 - s13;
    const v8 xb = Inverse ? d02 + id13 : d02 - id13;
    const v8 xd = Inverse ? d02 - id13 : d02 + id13;
    __builtin_memcpy(pa, &xa, sizeof xa);
    __builtin_memcpy(pb, &xb, sizeof xb);
    __builtin_memcpy(pc, &xc, sizeof xc);
    __builtin_memcpy(pd, &xd, sizeof xd);
  }
}
#endif

// The first pass, blocks of 4 points without twiddles.
template <bool Inverse>
void radix4DitFirst(float* a, std::int32_t n) {
#if defined(__SSE2__) || defined(__x86_64__) || defined(__aarch64__) || defined(__ARM_NEON)
  typedef int v4i __attribute__((vector_size(16)));
  // (z0, z2) and (z1, z3) to (s02, d02) and (s13, i d13); then the outputs
  // (x0, x1) = (s02, d02) + (s13, -+i d13) and (x2, x3) = (s02, d02) - (s13, -+i d13).
  const v4 low = Inverse ? v4{1.0f, 1.0f, 1.0f, 1.0f} : v4{1.0f, 1.0f, -1.0f, -1.0f};
  const v4 rotate = {1.0f, 1.0f, -1.0f, 1.0f};
  for (std::int32_t b = 0; b < n; b += 4) {
    float* p = a + 2 * b;
    const v4 lo = load4(p), hi = load4(p + 4);
#if defined(__clang__)
    const v4 slo = __builtin_shufflevector(lo, lo, 2, 3, 0, 1);
    const v4 shi = __builtin_shufflevector(hi, hi, 2, 3, 0, 1);
    const v4 sd02 = __builtin_shufflevector(lo + slo, lo - slo, 0, 1, 4, 5);
    const v4 sd13 = __builtin_shufflevector(hi + shi, hi - shi, 0, 1, 4, 5);
    const v4 turned = __builtin_shufflevector(sd13, sd13, 0, 1, 3, 2) * rotate;
#else
    const v4 slo = __builtin_shuffle(lo, v4i{2, 3, 0, 1});
    const v4 shi = __builtin_shuffle(hi, v4i{2, 3, 0, 1});
    const v4 sd02 = __builtin_shuffle(lo + slo, lo - slo, v4i{0, 1, 4, 5});
    const v4 sd13 = __builtin_shuffle(hi + shi, hi - shi, v4i{0, 1, 4, 5});
    const v4 turned = __builtin_shuffle(sd13, v4i{0, 1, 3, 2}) * rotate;  // (s13, i d13)
#endif
    store4(p, sd02 + turned * low);
    store4(p + 4, sd02 - turned * low);
  }
#else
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
#endif
}

template <bool Inverse>
void radix4Dit(float* a, std::int32_t n, const float* w, std::int32_t nw) {
#if TARN_FFT_WIDE
  const bool wide = haveWideUnits();
#endif
  radix4DitFirst<Inverse>(a, n);
  TwiddleRun4 tw;
  for (std::int32_t m = 16; m <= n; m <<= 2) {
    const TwiddleSlice slice{w + (nw - m / 2), m};
    const std::int32_t q = m >> 2;
    for (std::int32_t k0 = 0; k0 < q; k0 += kRun) {
      const std::int32_t count = q - k0 < kRun ? q - k0 : kRun;
      fillRun4(slice, k0, count, tw);
#if TARN_FFT_WIDE
      if (wide && (count & 3) == 0) {
        for (std::int32_t b = 0; b < n; b += m) radix4DitWide<Inverse>(a + 2 * b, k0, count, q, tw);
        continue;
      }
#endif
      for (std::int32_t b = 0; b < n; b += m) radix4DitScalar<Inverse>(a + 2 * b, k0, count, q, tw);
    }
  }
}

// Bit reversal of the order of m = 2^bits complex values, through a table of
// the reversed 8-bit values.
struct ReversedBytes {
  std::uint8_t v[256];
  constexpr ReversedBytes() : v() {
    for (int i = 0; i < 256; ++i) {
      int r = 0;
      for (int b = 0; b < 8; ++b)
        if (i & (1 << b)) r |= 1 << (7 - b);
      v[i] = static_cast<std::uint8_t>(r);
    }
  }
};
constexpr ReversedBytes kReversed;

inline std::uint32_t reverse32(std::uint32_t x) {
  return (static_cast<std::uint32_t>(kReversed.v[x & 0xFF]) << 24) |
         (static_cast<std::uint32_t>(kReversed.v[(x >> 8) & 0xFF]) << 16) |
         (static_cast<std::uint32_t>(kReversed.v[(x >> 16) & 0xFF]) << 8) |
         static_cast<std::uint32_t>(kReversed.v[x >> 24]);
}

inline void swapComplex(float* a, std::int32_t i, std::int32_t j) {
  float tmp[2];
  __builtin_memcpy(tmp, a + 2 * i, sizeof tmp);
  __builtin_memcpy(a + 2 * i, a + 2 * j, sizeof tmp);
  __builtin_memcpy(a + 2 * j, tmp, sizeof tmp);
}

// The index is split into (high 3 bits, middle bits, low 3 bits). Reversal
// maps the 64 values of a middle group g onto those of the group rev(g), with
// high and low parts exchanged and reversed; handling one pair of groups at a
// time touches only 16 cache lines instead of two random ones per exchange.
void bitReverse(float* a, std::int32_t m) {
  if (m < 4) return;
  int bits = 0;
  while ((1 << bits) < m) ++bits;
  if (bits < 8) {
    const int shift = 32 - bits;
    for (std::int32_t i = 1; i < m - 1; ++i) {
      const auto j = static_cast<std::int32_t>(reverse32(static_cast<std::uint32_t>(i)) >> shift);
      if (i < j) swapComplex(a, i, j);
    }
    return;
  }
  constexpr int kEdge = 3;
  constexpr std::int32_t kTile = 1 << kEdge;
  const int midBits = bits - 2 * kEdge;
  const int midShift = 32 - midBits;
  const int highShift = midBits + kEdge;
  for (std::int32_t g = 0; g < (1 << midBits); ++g) {
    const auto rg = static_cast<std::int32_t>(reverse32(static_cast<std::uint32_t>(g)) >> midShift);
    if (rg < g) continue;
    for (std::int32_t hi = 0; hi < kTile; ++hi) {
      const std::int32_t rhi = kReversed.v[hi] >> (8 - kEdge);
      for (std::int32_t lo = 0; lo < kTile; ++lo) {
        const std::int32_t rlo = kReversed.v[lo] >> (8 - kEdge);
        const std::int32_t i = (hi << highShift) | (g << kEdge) | lo;
        const std::int32_t j = (rlo << highShift) | (rg << kEdge) | rhi;
        if (g != rg || i < j) swapComplex(a, i, j);
      }
    }
  }
}

void fftInitProcessorCheck() {
#if TARN_FFT_WIDE
  (void)haveWideUnits();
#endif
}

}  // namespace

namespace {

std::int32_t ensureTables(std::int32_t n, std::int32_t* ip, float* w) {
  std::int32_t nw = ip[0];
  if (n > (nw << 2)) {
    nw = n >> 2;
    makewt(nw, ip, w);
  }
  return nw;
}

bool isPowerOfFour(std::int32_t m) {
  return m >= 16 && (m & (m - 1)) == 0 && (m & 0x55555555) != 0;
}

// The transform up to its final permutation: the result in bit-reversed order.
void transformToBitReversed(std::int32_t m, std::int32_t isgn, float* a, const float* w,
                            std::int32_t nw) {
  // Powers of 4 from 16 points on take the radix-4 passes, the others the
  // split-radix levels; both leave the result in bit-reversed order.
  if (isPowerOfFour(m)) {
    if (isgn >= 0)
      radix4<true>(a, m, w, nw);
    else
      radix4<false>(a, m, w, nw);
  } else if (isgn >= 0) {
    splitRadix<true>(a, m, w, nw);
  } else {
    splitRadix<false>(a, m, w, nw);
  }
}

}  // namespace

void cdft(std::int32_t n, std::int32_t isgn, float* a, std::int32_t* ip, float* w) {
  const std::int32_t nw = ensureTables(n, ip, w);
  const std::int32_t m = n >> 1;
  transformToBitReversed(m, isgn, a, w, nw);
  bitReverse(a, m);
}

void cdftToBitReversed(std::int32_t n, std::int32_t isgn, float* a, std::int32_t* ip, float* w) {
  const std::int32_t nw = ensureTables(n, ip, w);
  transformToBitReversed(n >> 1, isgn, a, w, nw);
}

void cdftFromBitReversed(std::int32_t n, std::int32_t isgn, float* a, std::int32_t* ip, float* w) {
  const std::int32_t nw = ensureTables(n, ip, w);
  const std::int32_t m = n >> 1;
  if (isPowerOfFour(m)) {
    if (isgn >= 0)
      radix4Dit<true>(a, m, w, nw);
    else
      radix4Dit<false>(a, m, w, nw);
    return;
  }
  bitReverse(a, m);
  transformToBitReversed(m, isgn, a, w, nw);
  bitReverse(a, m);
}

void bitReverseOrder(std::int32_t n, float* a) { bitReverse(a, n >> 1); }
