// Loading an impulse response: a 960000-frame stereo 24-bit file at 48 kHz read
// and mapped into a store at 44.1 kHz, and the file read alone.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dsp/wavfile.h"
#include "wavio/wavereader.h"

namespace {

void put(std::vector<std::uint8_t>& b, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A decaying noise burst, written once per run and removed at exit.
class ResponseFile {
 public:
  ResponseFile() {
    std::random_device seed;
    path_ = (std::filesystem::temp_directory_path() /
             ("tarn_load_bench_" + std::to_string(seed()) + ".wav"))
                .string();
    const std::uint32_t frames = 960000;
    const std::uint32_t dataBytes = frames * 6;
    std::vector<std::uint8_t> b;
    b.reserve(44 + dataBytes);
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    put(b, 36 + dataBytes, 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(b, 16, 4);
    put(b, 1, 2);
    put(b, 2, 2);
    put(b, 48000, 4);
    put(b, 48000 * 6, 4);
    put(b, 6, 2);
    put(b, 24, 2);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put(b, dataBytes, 4);
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    for (std::uint32_t i = 0; i < frames; ++i) {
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
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

const ResponseFile& responseFile() {
  static const ResponseFile file;
  return file;
}

void BM_LoadIntoStore(benchmark::State& state) {
  const std::string& path = responseFile().path();
  auto store = std::make_unique<TWAVfile>();
  for (auto _ : state) {
    bool cut = false;
    bool clip = false;
    if (!store->LoadFromFile(path, 44100, cut, clip)) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(store->rawIR[0][1000]);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 960000 * 6);
}
BENCHMARK(BM_LoadIntoStore)->Unit(benchmark::kMillisecond);

void BM_ReadWaveFile(benchmark::State& state) {
  const std::string& path = responseFile().path();
  for (auto _ : state) {
    std::uint32_t rate = 0;
    std::int32_t channels = 0;
    std::int32_t count = 0;
    std::vector<float> samples = ReadWaveFile(path, rate, channels, count);
    benchmark::DoNotOptimize(samples.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 960000 * 6);
}
BENCHMARK(BM_ReadWaveFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
