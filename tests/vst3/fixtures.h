// What the VST 3 suites play: a response file, an input with bursts and clicks, and the
// comparison of two renders.
#pragma once

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/wav_builder.h"
#include "vst3_test_host.h"

namespace vst3test {

// A stereo response: decaying noise, different on the two sides.
inline std::string writeResponse(const testsupport::TempDir& dir, const std::string& name,
                                 std::uint32_t rate = 44100, std::size_t frames = 12000) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  std::vector<float> samples;
  for (std::size_t i = 0; i < frames; ++i) {
    const float decay = std::exp(-static_cast<float>(i) / 2500.0f);
    samples.push_back(0.8f * decay * noise(rng));
    samples.push_back(0.6f * decay * noise(rng));
  }
  const std::string path = dir.file(name);
  wavtest::writeFile(path, wavtest::float32(samples, 2, rate));
  return path;
}

// Noise bursts and two clicks, long enough for the latency and two blocks after it.
inline Channels input(std::size_t frames = 16384 + 3 * 8192) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
  Channels in(2, std::vector<float>(frames, 0.0f));
  for (std::size_t i = 0; i < frames; ++i) {
    const bool burst = (i / 3000) % 3 == 0;
    in[0][i] = burst ? noise(rng) : 0.0f;
    in[1][i] = burst ? noise(rng) : 0.0f;
  }
  in[0][100] = 0.9f;
  in[1][5000] = -0.9f;
  return in;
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
