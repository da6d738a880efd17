// Helpers for the engine and store tests: a store filled directly with a
// response, as a load would leave it, and its preparation with neutral shaping.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include "dsp/engine.h"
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

// The same for a four-path response, its paths in the file's order: left to
// left, left to right, right to left, right to right (of one length).
inline void loadPaths(TWAVfile& store, const std::vector<float>* const (&paths)[4],
                      float rate = 44100.0f) {
  if (!store.EnsureCrossPair()) throw std::bad_alloc();
  store.FillRawResponse({static_cast<std::int32_t>(paths[0]->size()) - 1, rate, rate, 4, ""},
                        [&](float* l, float* r) {
                          std::copy(paths[0]->begin(), paths[0]->end(), l);
                          std::copy(paths[3]->begin(), paths[3]->end(), r);
                          std::copy(paths[2]->begin(), paths[2]->end(), store.rawIR[2]);
                          std::copy(paths[1]->begin(), paths[1]->end(), store.rawIR[3]);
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

// An engine with its own store and inputs: wet only at unity gain unless a
// test says otherwise.
struct Rig {
  EngineInputs inputs;
  std::unique_ptr<TWAVfile> store;
  std::unique_ptr<TConvolutionEngine> engine;

  explicit Rig(float dry = 0.0f, float wet = 1.0f, EngineKind kind = EngineKind::Uniform,
               std::int32_t offset = 0)
      : store(std::make_unique<TWAVfile>(kind)) {
    inputs.dry.store(dry);
    inputs.wet.store(wet);
    inputs.autogainFactor.store(1.0f);
    engine = std::make_unique<TConvolutionEngine>(inputs, *store, 44100, kind, offset);
    engine->resetGainsNow();
  }

  // Runs the whole signal through the engine in calls of the given sizes
  // (cycled), replacing the outputs.
  void run(const std::vector<float>& l, const std::vector<float>& r, std::vector<float>& outL,
           std::vector<float>& outR, const std::vector<std::int32_t>& sizes = {4096}) {
    outL.assign(l.size(), 0.0f);
    outR.assign(l.size(), 0.0f);
    runCalls(l, r, outL, outR, sizes, [](std::size_t) { return true; });
  }
  // The same into outputs of the signal's size, with before(k) called before
  // call k (1, 2, ...): it may post requests or change inputs, and returns
  // whether the call replaces the outputs or adds to them.
  template <typename Before>
  void runCalls(const std::vector<float>& l, const std::vector<float>& r,
                std::vector<float>& outL, std::vector<float>& outR,
                const std::vector<std::int32_t>& sizes, Before before) {
    std::size_t pos = 0, k = 0;
    while (pos < l.size()) {
      const auto n = static_cast<std::int32_t>(std::min<std::size_t>(
          static_cast<std::size_t>(sizes[k++ % sizes.size()]), l.size() - pos));
      const float* in[2] = {l.data() + pos, r.data() + pos};
      float* out[2] = {outL.data() + pos, outR.data() + pos};
      const bool replacing = before(k);
      engine->process(in, out, n, replacing);
      pos += static_cast<std::size_t>(n);
    }
  }
};

inline std::vector<float> impulse(std::size_t n, std::size_t at, float value = 1.0f) {
  std::vector<float> v(n, 0.0f);
  v[at] = value;
  return v;
}

// Host block sizes from 1 to `largest`, the same for the same seed.
inline std::vector<std::int32_t> randomSizes(unsigned seed, int count,
                                             std::int32_t largest = 4096) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<std::int32_t> dist(1, largest);
  std::vector<std::int32_t> sizes(static_cast<std::size_t>(count));
  for (auto& s : sizes) s = dist(gen);
  return sizes;
}

}  // namespace dsptest
