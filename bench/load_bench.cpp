// Loading an impulse response: a 960000-frame stereo 24-bit file at 48 kHz read
// and mapped into a store at 44.1 kHz, and the file read alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "dsp/wavfile.h"
#include "wavio/wavereader.h"

namespace {

// Times a full load into a store and a bare read of the same file, so that the two results can be
// compared. The file is written on the first call, which each benchmark makes ahead of its timed
// loop, and later calls reuse it.
const benchsupport::ResponseFile& responseFile() {
  static const benchsupport::ResponseFile file(48000);
  return file;
}

void BM_LoadIntoStore(benchmark::State& state) {
  const std::string& path = responseFile().path();
  // One store serves all iterations, so its construction stays out of the timing.
  auto store = std::make_unique<TWAVfile>();
  for (auto _ : state) {
    bool cut = false;
    bool clip = false;
    if (!store->LoadFromFile(path, 44100, cut, clip)) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(store->rawIR[0][1000]);
  }
  // Six bytes a frame (two channels of 24 bits) give 5760000 bytes per iteration, the 44-byte
  // header left out.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 960000 * 6);
}
BENCHMARK(BM_LoadIntoStore)->Unit(benchmark::kMillisecond);

void BM_ReadWaveFile(benchmark::State& state) {
  const std::string& path = responseFile().path();
  for (auto _ : state) {
    std::uint32_t rate = 0;
    std::int32_t channels = 0;
    std::int32_t count = 0;
    // The vector is released at the end of each pass, so freeing it is timed too.
    std::vector<float> samples = ReadWaveFile(path, rate, channels, count);
    benchmark::DoNotOptimize(samples.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 960000 * 6);
}
BENCHMARK(BM_ReadWaveFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
