// The cost of the cross-fade period when one response replaces another while
// audio plays, in both engines at two response lengths (2 s and the full
// 21.8 s), in 64-frame calls of 44.1 kHz stereo noise: the processing time per
// second of audio and the slowest call, over four blocks of 8192 frames from
// the replacement on (the wait for the engine's next take, the blocks it
// computes with both responses and the fade), against the same four blocks
// with no replacement. The reading and preparing of the new response happen
// off the timed calls, as they happen off the audio thread.
//   response_change_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dsp/engine.h"
#include "dsp/wavfile.h"

namespace {

constexpr std::int32_t kCall = 64;
constexpr std::int32_t kSpan = 4 * 8192;

std::vector<float> decayingNoise(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i)
    v[i] = dist(gen) * 0.05f *
           static_cast<float>(std::exp(-3.0 * static_cast<double>(i) / static_cast<double>(n)));
  return v;
}

struct Bench {
  EngineInputs inputs;
  std::unique_ptr<TWAVfile> store;
  std::unique_ptr<TConvolutionEngine> engine;
  std::vector<float> responses[2][2];
  std::vector<float> in, out[2];
  int next = 1;

  Bench(EngineKind kind, std::int32_t frames) : store(std::make_unique<TWAVfile>(kind)) {
    for (int k = 0; k < 2; ++k)
      for (int c = 0; c < 2; ++c)
        responses[k][c] = decayingNoise(static_cast<std::size_t>(frames),
                                        static_cast<unsigned>(2 * k + c + 1));
    inputs.autogainFactor.store(1.0f);
    engine = std::make_unique<TConvolutionEngine>(inputs, *store, 44100, kind, 0);
    load(0);
    in = decayingNoise(kSpan, 9);
    for (auto& o : out) o.assign(kSpan, 0.0f);
    run();  // the pipeline full
    run();
  }
  void load(int k) {
    store->FillRawResponse(
        {static_cast<std::int32_t>(responses[k][0].size()) - 1, 44100.0f, 44100.0f, 2, ""},
        [&](float* l, float* r) {
          std::copy(responses[k][0].begin(), responses[k][0].end(), l);
          std::copy(responses[k][1].begin(), responses[k][1].end(), r);
        });
    const float eq[16] = {};
    store->Prepare(eq, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f);
  }
  void replace() {
    inputs.replacements.fetch_add(1);
    inputs.replacing.store(true);
    inputs.loading.store(true);
    load(next);
    next ^= 1;
    inputs.loading.store(false);
    inputs.replacing.store(false);
  }
  // The processing time of the span in seconds, and its slowest call.
  double run(double* slowest = nullptr) {
    double total = 0.0;
    for (std::int32_t pos = 0; pos < kSpan; pos += kCall) {
      const float* inputs2[2] = {in.data() + pos, in.data() + pos};
      float* outputs[2] = {out[0].data() + pos, out[1].data() + pos};
      const auto t0 = std::chrono::steady_clock::now();
      engine->process(inputs2, outputs, kCall, true);
      const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      total += t;
      if (slowest) *slowest = std::max(*slowest, t);
    }
    return total;
  }
};

void BM_ResponseChange(benchmark::State& state) {
  const auto kind = state.range(0) != 0 ? EngineKind::Zero : EngineKind::Uniform;
  const bool change = state.range(2) != 0;
  Bench bench(kind, static_cast<std::int32_t>(state.range(1)));
  double total = 0.0, slowest = 0.0;
  for (auto _ : state) {
    if (change) bench.replace();
    const double t = bench.run(&slowest);
    total += t;
    state.SetIterationTime(t);
  }
  const double audio = static_cast<double>(state.iterations()) * kSpan / 44100.0;
  state.counters["cpu_per_audio_s"] = total / audio;
  state.counters["slowest_call_us"] = 1e6 * slowest;
  state.SetLabel(std::string(kind == EngineKind::Zero ? "zero latency" : "fixed latency") +
                 (change ? ", response replaced" : ", steady"));
}
BENCHMARK(BM_ResponseChange)
    ->ArgNames({"zero", "frames", "replaced"})
    ->ArgsProduct({{0, 1}, {88200, 960000}, {0, 1}})
    ->Iterations(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
