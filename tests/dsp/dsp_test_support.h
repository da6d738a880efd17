// Helpers for the engine and store tests: a store filled directly with a
// response, as a load would leave it, and its preparation with neutral shaping.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "dsp/wavfile.h"

namespace dsptest {

// Uniform noise in [-scale, scale), the same for the same seed.
inline std::vector<float> noise(std::size_t n, unsigned seed, float scale = 0.5f) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-scale, scale);
  std::vector<float> v(n);
  for (float& x : v) x = dist(gen);
  return v;
}

inline std::unique_ptr<TWAVfile> makeStore() { return std::make_unique<TWAVfile>(); }

// Makes the response the store's raw response the way a successful load does.
inline void loadResponse(TWAVfile& store, const std::vector<float>& left,
                         const std::vector<float>& right, float rate = 44100.0f) {
  const std::size_t frames = std::max(left.size(), right.size());
  store.FillRawResponse({static_cast<std::int32_t>(frames) - 1, rate, rate, 2, ""},
                        [&](float* l, float* r) {
                          std::copy(left.begin(), left.end(), l);
                          std::copy(right.begin(), right.end(), r);
                        });
}

struct Shaping {
  float attackLevel = 0.0f;
  float attackTime = 0.0f;
  float envelope = 0.0f;
  float length = 1.0f;
  float stereo = 1.0f;
  float eq[16] = {};
};

inline bool prepare(TWAVfile& store, const Shaping& s = {}) {
  return store.Prepare(s.eq, s.attackLevel, s.attackTime, s.envelope, s.length, s.stereo);
}

// A response of single taps: (index, left value, right value).
struct Tap {
  std::int32_t index;
  float left, right;
};
inline void loadTaps(TWAVfile& store, const std::vector<Tap>& taps, std::int32_t frames) {
  std::vector<float> l(static_cast<std::size_t>(frames), 0.0f), r(l);
  for (const Tap& t : taps) {
    l[static_cast<std::size_t>(t.index)] = t.left;
    r[static_cast<std::size_t>(t.index)] = t.right;
  }
  loadResponse(store, l, r);
}

}  // namespace dsptest
