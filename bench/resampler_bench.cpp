// The band-limited rate converter on a 20-second stereo response of noise: the filter's
// design and the conversion, as a load does both, for common pairs of rates (exact tables),
// a pair without a small common measure (interpolated rows) and the widest downward ratio
// the store meets. The figure is per conversion; a load on the work thread pays it once.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "bench/bench_support.h"
#include "dsp/resampler.h"
#include "dsp/wavfile.h"

namespace {

void BM_ConvertTwentySeconds(benchmark::State& state) {
  const auto from = static_cast<std::uint32_t>(state.range(0));
  const auto to = static_cast<std::uint32_t>(state.range(1));
  const std::int64_t frames = 20 * static_cast<std::int64_t>(from);
  std::vector<float> in(static_cast<std::size_t>(2 * frames));
  std::mt19937 gen(1);
  std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
  for (float& v : in) v = dist(gen);
  const std::int64_t count = resample::ConvertedLength(frames, from, to);
  std::vector<float> left(static_cast<std::size_t>(count)), right(left.size());
  float* out[2] = {left.data(), right.data()};
  for (auto _ : state) {
    const resample::TResampler converter(from, to);
    converter.Convert(in.data(), 2, frames, out, count);
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
  }
  state.counters["taps"] = resample::TResampler(from, to).Taps();
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ConvertTwentySeconds)
    ->Args({48000, 44100})
    ->Args({44100, 48000})
    ->Args({44100, 96000})
    ->Args({96000, 48000})
    ->Args({192000, 44100})
    ->Args({44100, 47999})
    ->Unit(benchmark::kMillisecond);

// The design alone: the part of the figure above that does not grow with the response.
void BM_Design(benchmark::State& state) {
  for (auto _ : state) {
    const resample::TResampler converter(static_cast<std::uint32_t>(state.range(0)),
                                         static_cast<std::uint32_t>(state.range(1)));
    benchmark::DoNotOptimize(converter.Row(0));
  }
}
BENCHMARK(BM_Design)
    ->Args({48000, 44100})
    ->Args({192000, 44100})
    ->Args({44100, 47999})
    ->Unit(benchmark::kMillisecond);

// A whole load as the products other than TARN do it: a 20-second stereo 24-bit file at
// 48 kHz read, converted into a store at 44.1 kHz (the nearest-frame load beside it is
// load_bench's BM_LoadIntoStore).
void BM_LoadIntoStoreBandLimited(benchmark::State& state) {
  static const benchsupport::ResponseFile file(48000);
  auto store = std::make_unique<TWAVfile>();
  for (auto _ : state) {
    bool cut = false;
    bool clip = false;
    if (!store->LoadFromFile(file.path(), 44100, cut, clip, RateConversion::BandLimited))
      state.SkipWithError("load failed");
    benchmark::DoNotOptimize(store->rawIR[0][1000]);
  }
}
BENCHMARK(BM_LoadIntoStoreBandLimited)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
