// The one home of the vector code's building blocks: the vector types, loads,
// stores and shuffles, and the single run-time check of the processor's vector
// units that every kernel dispatches on.
//
// Three paths: generic (plain scalar code), SSE (four floats per vector, the
// compiler's vector extensions; on every x86 target, since the 32-bit build
// also asks for SSE2) and AVX2 (eight floats per vector with fused
// multiply-add, in functions compiled for it and chosen at run time). Every
// kernel has the generic form; the wider forms are taken when available.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>

#if defined(__GNUC__) && (defined(__SSE2__) || defined(__x86_64__))
#define TARN_SIMD_SSE 1
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TARN_SIMD_AVX2 1
#define TARN_TARGET_AVX2 __attribute__((target("avx2,fma")))
#endif

namespace simd {

enum class Path { kGeneric = 0, kSse = 1, kAvx2 = 2 };

// Any thread: the widest path this processor offers (checked once).
Path Available();
namespace detail {
// The path Active() answers (-1 until the first question), kept by ForcePath.
extern std::atomic<int> active;
Path firstActive();
}  // namespace detail

// Any thread: the path the kernels take: Available(), or less after ForcePath.
inline Path Active() {
  const int path = detail::active.load(std::memory_order_relaxed);
  return path >= 0 ? static_cast<Path>(path) : detail::firstActive();
}
// Tests only, while no other thread runs a kernel: the kernels take `path`, or
// the widest available path below it. ForcePath(Path::kAvx2) undoes it.
void ForcePath(Path path);
// Any thread: "generic", "sse" or "avx2".
const char* Name(Path path);

inline bool UseAvx2() { return Active() == Path::kAvx2; }
inline bool UseSse() { return Active() != Path::kGeneric; }

#if TARN_SIMD_SSE
typedef float v4 __attribute__((vector_size(16)));
typedef int v4i __attribute__((vector_size(16)));

inline v4 load4(const float* p) {
  v4 v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}
inline void store4(float* p, v4 v) { __builtin_memcpy(p, &v, sizeof v); }

// Elements picked from a (0..3) and b (4..7).
#if defined(__clang__)
#define TARN_SHUFFLE4(a, b, i0, i1, i2, i3) __builtin_shufflevector(a, b, i0, i1, i2, i3)
#else
#define TARN_SHUFFLE4(a, b, i0, i1, i2, i3) __builtin_shuffle(a, b, ::simd::v4i{i0, i1, i2, i3})
#endif
// (re, im) pairs exchanged: (im, re).
inline v4 swapPairs(v4 v) { return TARN_SHUFFLE4(v, v, 1, 0, 3, 2); }

inline v4 splat(float f) { return v4{f, f, f, f}; }
// Per element: a where the mask (a comparison's result) is set, otherwise b;
// with the processor's float logic, so that no value crosses to the integer
// units and back.
inline v4 select(v4i mask, v4 a, v4 b) {
  const __m128 m = _mm_castsi128_ps(reinterpret_cast<__m128i>(mask));
  return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b));
}
// Per element: the value without its sign.
inline v4 magnitude(v4 v) {
  const v4i bits = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
  return std::bit_cast<v4>(std::bit_cast<v4i>(v) & bits);
}
#endif

#if TARN_SIMD_AVX2
typedef float v8 __attribute__((vector_size(32)));
typedef int v8i __attribute__((vector_size(32)));

TARN_TARGET_AVX2 inline v8 load8(const float* p) {
  v8 v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}
TARN_TARGET_AVX2 inline void store8(float* p, v8 v) { __builtin_memcpy(p, &v, sizeof v); }
// load8, store8 and the shuffle only inside TARN_TARGET_AVX2 functions.
#if defined(__clang__)
#define TARN_SWAP_PAIRS8(v) __builtin_shufflevector(v, v, 1, 0, 3, 2, 5, 4, 7, 6)
#else
#define TARN_SWAP_PAIRS8(v) __builtin_shuffle(v, ::simd::v8i{1, 0, 3, 2, 5, 4, 7, 6})
#endif
#endif

}  // namespace simd
