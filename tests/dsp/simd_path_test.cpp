/*
 * Reads the path request from the environment while the constants are initialised, forces that
 * path, and later tests that the active path agrees with it. It also tests that a guard puts back
 * whichever path was active before it.
 */
#include "tests/dsp/simd_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dsp/spectrum_kernels.h"

namespace {

// Read once at start-up, before any test runs.
const char* const kRequested = [] {
  const char* v = std::getenv("TARN_SIMD_PATH");
  if (v != nullptr && std::strcmp(v, "generic") == 0) simd::ForcePath(simd::Path::kGeneric);
  if (v != nullptr && std::strcmp(v, "sse") == 0) simd::ForcePath(simd::Path::kSse);
  return v;
}();

}  // namespace

TEST(SimdPath, TheRequestedPathIsTaken) {
  const std::string requested = kRequested != nullptr ? kRequested : "";
  if (requested == "generic") {
    EXPECT_EQ(simd::Active(), simd::Path::kGeneric);
    EXPECT_STREQ(spectrum::MultiplyAccumulatePath(), "generic");
  } else if (requested == "sse") {
    // A processor narrower than SSE stays on its own path, so the smaller of the two is expected.
    EXPECT_EQ(simd::Active(), std::min(simd::Path::kSse, simd::Available()));
  } else {
    EXPECT_EQ(simd::Active(), simd::Available());
  }
  const simd::Path before = simd::Active();
  {
    dsptest::PathGuard generic(simd::Path::kGeneric);
    EXPECT_EQ(simd::Active(), simd::Path::kGeneric);
    EXPECT_STREQ(simd::Name(simd::Active()), "generic");
  }
  EXPECT_EQ(simd::Active(), before);
}
