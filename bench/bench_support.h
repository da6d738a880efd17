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
  for (int c = 0; c < 2; ++c)
    std::generate(store->rawIR[c], store->rawIR[c] + 960000, [&] { return dist(gen); });
  store->sampleRate = 44100.0f;
  store->fileSampleRate = 44100.0f;
  store->maxAttackSamples = 13230.0f;
  store->number_of_Stereo_Samples = 960000;
  store->loaded.store(true);
  return store;
}

}  // namespace benchsupport
