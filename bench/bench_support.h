// What several benchmarks start from: a store holding a full-length stereo
// response of noise (960000 frames at 44100 Hz), loaded as a file would leave it.
#pragma once

#include <algorithm>
#include <memory>
#include <random>

#include "dsp/wavfile.h"

namespace benchsupport {

inline std::unique_ptr<TWAVfile> fullResponseStore() {
  auto store = std::make_unique<TWAVfile>();
  std::mt19937 gen(1);
  std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
  store->FillRawResponse({TWAVfile::kMaxIndex, 44100.0f, 44100.0f, 2, "/ir/full.wav"},
                         [&](float* left, float* right) {
                           for (float* channel : {left, right})
                             std::generate(channel, channel + 960000, [&] { return dist(gen); });
                         });
  return store;
}

}  // namespace benchsupport
