// The signals the format suites compare their plug-ins with the VST 2 build on: a
// stereo response of decaying noise, different on the two sides, and an input of noise
// bursts and two clicks, long enough for the fixed latency and two blocks after it.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/wav_builder.h"

namespace testsupport {

// Writes the response as a 32-bit float WAV file in `dir`; returns its path, "" when it
// could not be written.
inline std::string writeDecayingNoise(const TempDir& dir, const std::string& name,
                                      std::uint32_t rate = 44100, std::size_t frames = 12000,
                                      std::uint32_t seed = 7) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  std::vector<float> samples;
  for (std::size_t i = 0; i < frames; ++i) {
    const float decay = std::exp(-static_cast<float>(i) / 2500.0f);
    samples.push_back(0.8f * decay * noise(rng));
    samples.push_back(0.6f * decay * noise(rng));
  }
  const std::string path = dir.file(name);
  return wavtest::writeFile(path, wavtest::float32(samples, 2, rate)) ? path : std::string();
}

// Two channels of `frames` samples.
inline std::vector<std::vector<float>> burstsAndClicks(std::size_t frames = 16384 + 3 * 8192) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
  std::vector<std::vector<float>> in(2, std::vector<float>(frames, 0.0f));
  for (std::size_t i = 0; i < frames; ++i) {
    const bool burst = (i / 3000) % 3 == 0;
    in[0][i] = burst ? noise(rng) : 0.0f;
    in[1][i] = burst ? noise(rng) : 0.0f;
  }
  in[0][100] = 0.9f;
  in[1][5000] = -0.9f;
  return in;
}

}  // namespace testsupport
