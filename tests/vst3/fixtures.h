// What the VST 3 suites play: a response file, an input with bursts and clicks, and the
// comparison of two renders.
#pragma once

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/reference_signals.h"
#include "tests/support/wav_builder.h"
#include "vst3_test_host.h"

namespace vst3test {

// A stereo response: decaying noise, different on the two sides.
inline std::string writeResponse(const testsupport::TempDir& dir, const std::string& name,
                                 std::uint32_t rate = 44100, std::size_t frames = 12000) {
  return testsupport::writeDecayingNoise(dir, name, rate, frames);
}

// Noise bursts and two clicks, long enough for the latency and two blocks after it.
inline Channels input(std::size_t frames = 16384 + 3 * 8192) {
  return testsupport::burstsAndClicks(frames);
}

// The first frame at which the two renders differ in any bit, or -1.
inline long firstDifference(const Channels& a, const Channels& b) {
  for (std::size_t c = 0; c < 2; ++c)
    for (std::size_t i = 0; i < a[c].size() && i < b[c].size(); ++i)
      if (std::memcmp(&a[c][i], &b[c][i], sizeof(float)) != 0) return static_cast<long>(i);
  return a[0].size() == b[0].size() ? -1 : static_cast<long>(std::min(a[0].size(), b[0].size()));
}

inline float peak(const Channels& x, std::size_t from) {
  float p = 0.0f;
  for (const auto& ch : x)
    for (std::size_t i = from; i < ch.size(); ++i) p = std::max(p, std::fabs(ch[i]));
  return p;
}

}  // namespace vst3test
