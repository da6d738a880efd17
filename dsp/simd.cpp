/*
 * Detects the widest vector path once and caches the active choice in one atomic, which tests can
 * lower but not raise past the detected path.
 */
#include "dsp/simd.h"

#include <atomic>

namespace simd {

namespace {

Path detect() {
#if TARN_SIMD_AVX2
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return Path::kAvx2;
#endif
#if TARN_SIMD_SSE
  return Path::kSse;
#else
  return Path::kGeneric;
#endif
}

}  // namespace

Path Available() {
  static const Path path = detect();
  return path;
}

namespace detail {
constinit std::atomic<int> active{-1};

Path firstActive() {
  int expected = -1;
  // Replaces only -1, so a path ForcePath stored meanwhile survives and the load returns it.
  active.compare_exchange_strong(expected, static_cast<int>(Available()),
                                 std::memory_order_relaxed);
  return static_cast<Path>(active.load(std::memory_order_relaxed));
}
}  // namespace detail

void ForcePath(Path path) {
  const int limit = static_cast<int>(path);
  const int available = static_cast<int>(Available());
  // Enum values ascend with width: kAvx2 (2) where only kSse (1) is available stores 1.
  detail::active.store(limit < available ? limit : available, std::memory_order_relaxed);
}

const char* Name(Path path) {
  switch (path) {
    case Path::kGeneric: return "generic";
    case Path::kSse: return "sse";
    default: return "avx2";
  }
}

}  // namespace simd
