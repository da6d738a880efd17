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

std::atomic<int> forced{static_cast<int>(Path::kAvx2)};

}  // namespace

Path Available() {
  static const Path path = detect();
  return path;
}

Path Active() {
  const int limit = forced.load(std::memory_order_relaxed);
  const int available = static_cast<int>(Available());
  return static_cast<Path>(limit < available ? limit : available);
}

void ForcePath(Path path) { forced.store(static_cast<int>(path), std::memory_order_relaxed); }

const char* Name(Path path) {
  switch (path) {
    case Path::kGeneric: return "generic";
    case Path::kSse: return "sse";
    default: return "avx2";
  }
}

}  // namespace simd
