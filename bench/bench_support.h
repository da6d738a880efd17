// What several benchmarks start from: a store holding a full-length stereo
// response of noise (960000 frames at 44100 Hz), loaded as a file would leave it,
// and a full-length response file (960000 frames of decaying stereo noise as a
// 24-bit WAV file at a given rate, written once per run and removed at exit).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "dsp/wavfile.h"

namespace benchsupport {

inline std::unique_ptr<TWAVfile> fullResponseStore(EngineKind kind = EngineKind::Uniform) {
  auto store = std::make_unique<TWAVfile>(kind);
  std::mt19937 gen(1);
  std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
  store->FillRawResponse({TWAVfile::kMaxIndex, 44100.0f, 44100.0f, 2, "/ir/full.wav"},
                         [&](float* left, float* right) {
                           for (float* channel : {left, right})
                             std::generate(channel, channel + 960000, [&] { return dist(gen); });
                         });
  return store;
}

inline void put(std::vector<std::uint8_t>& b, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

class ResponseFile {
 public:
  static constexpr std::uint32_t kFrames = 960000;

  explicit ResponseFile(std::uint32_t rate) {
    std::random_device seed;
    path_ = (std::filesystem::temp_directory_path() /
             ("tarn_bench_response_" + std::to_string(seed()) + ".wav"))
                .string();
    const std::uint32_t dataBytes = kFrames * 6;
    std::vector<std::uint8_t> b;
    b.reserve(44 + dataBytes);
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    put(b, 36 + dataBytes, 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(b, 16, 4);
    put(b, 1, 2);
    put(b, 2, 2);
    put(b, rate, 4);
    put(b, rate * 6, 4);
    put(b, 6, 2);
    put(b, 24, 2);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put(b, dataBytes, 4);
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    for (std::uint32_t i = 0; i < kFrames; ++i) {
      const double envelope = std::exp(-static_cast<double>(i) / 96000.0) * 8388607.0;
      for (int c = 0; c < 2; ++c)
        put(b, static_cast<std::uint32_t>(static_cast<std::int32_t>(noise(rng) * envelope)), 3);
    }
    std::FILE* f = std::fopen(path_.c_str(), "wb");
    if (f) {
      std::fwrite(b.data(), 1, b.size(), f);
      std::fclose(f);
    }
  }
  ~ResponseFile() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  ResponseFile(const ResponseFile&) = delete;
  ResponseFile& operator=(const ResponseFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace benchsupport
