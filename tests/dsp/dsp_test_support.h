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

// Writes the response into the raw arrays the way a successful load does.
inline void loadResponse(TWAVfile& store, const std::vector<float>& left,
                         const std::vector<float>& right, float rate = 44100.0f) {
  const std::size_t frames = std::max(left.size(), right.size());
  std::fill(store.rawIR[0], store.rawIR[0] + TWAVfile::kArrayLength, 0.0f);
  std::fill(store.rawIR[1], store.rawIR[1] + TWAVfile::kArrayLength, 0.0f);
  std::copy(left.begin(), left.end(), store.rawIR[0]);
  std::copy(right.begin(), right.end(), store.rawIR[1]);
  store.sampleRate = rate;
  store.maxAttackSamples = rate * 300.0f / 1000.0f;
  store.channels = 2;
  store.number_of_Stereo_Samples = static_cast<std::int32_t>(frames) - 1;
  store.recalcNeeded = true;
  store.ready.store(false);
  store.loaded.store(true);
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
