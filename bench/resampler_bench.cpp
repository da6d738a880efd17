// The band-limited rate converter on a 20-second stereo response of noise: the filter's
// design and the conversion, as a load does both, for common pairs of rates (exact tables),
// a pair without a small common measure (interpolated rows) and the widest downward ratio
// the store meets. The figure is per conversion; a load on the work thread pays it once.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "dsp/resampler.h"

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

}  // namespace

BENCHMARK_MAIN();
