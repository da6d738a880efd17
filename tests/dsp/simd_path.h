// The vector path of the test programs. TARN_SIMD_PATH=generic or =sse in the
// environment forces the kernels onto that path for the whole run (ctest runs
// the FFT and spectrum-kernel tests so on every path); a test may force a path
// for its own duration with PathGuard.
#pragma once

#include <vector>

#include "dsp/simd.h"

namespace dsptest {

// The paths this processor can take, narrowest first.
inline std::vector<simd::Path> availablePaths() {
  std::vector<simd::Path> paths;
  for (simd::Path p : {simd::Path::kGeneric, simd::Path::kSse, simd::Path::kAvx2})
    if (static_cast<int>(p) <= static_cast<int>(simd::Available())) paths.push_back(p);
  return paths;
}

class PathGuard {
 public:
  explicit PathGuard(simd::Path path) : saved_(simd::Active()) { simd::ForcePath(path); }
  ~PathGuard() { simd::ForcePath(saved_); }
  PathGuard(const PathGuard&) = delete;
  PathGuard& operator=(const PathGuard&) = delete;

 private:
  simd::Path saved_;
};

}  // namespace dsptest
