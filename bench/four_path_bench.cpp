// The cost of four-path responses against two: either engine with a 5-second
// response of two paths (left to left, right to right) and of four (with the
// cross paths), in 64-frame host calls. The counter "cpu_per_audio_s" is the
// processing time per second of 44.1 kHz audio; the program prints the ratio
// of four paths to two for each kind at its end. Run pinned to one core with
// repetitions interleaved, as the engine benchmark:
//   taskset -c N four_path_bench --benchmark_repetitions=5
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dsp/engine.h"
#include "dsp/layout.h"
#include "dsp/wavfile.h"

namespace {

constexpr double kRate = 44100.0;
constexpr std::int32_t kCall = 64;
constexpr std::int32_t kFramesPerIteration = 6 * 8192;
constexpr std::int32_t kResponse = 220500;  // 5 s

std::vector<float> noise(std::size_t n, unsigned seed, float scale, bool decaying) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-scale, scale);
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i)
    v[i] = dist(gen) * (decaying ? static_cast<float>(std::exp(-3.0 * static_cast<double>(i) /
                                                               static_cast<double>(n)))
                                 : 1.0f);
  return v;
}

struct Rig {
  EngineInputs inputs;
  std::unique_ptr<TWAVfile> store;
  std::unique_ptr<TConvolutionEngine> engine;

  Rig(EngineKind kind, bool four) : store(std::make_unique<TWAVfile>(kind)) {
    std::vector<float> paths[4];
    for (unsigned c = 0; c < 4; ++c) paths[c] = noise(kResponse, 1 + c, 0.05f, true);
    if (four && !store->EnsureCrossPair()) throw std::bad_alloc();
    store->FillRawResponse({kResponse - 1, static_cast<float>(kRate), static_cast<float>(kRate),
                            static_cast<std::uint8_t>(four ? 4 : 2), ""},
                           [&](float* l, float* r) {
                             std::copy(paths[0].begin(), paths[0].end(), l);
                             std::copy(paths[1].begin(), paths[1].end(), r);
                             if (!four) return;
                             std::copy(paths[2].begin(), paths[2].end(), store->rawIR[2]);
                             std::copy(paths[3].begin(), paths[3].end(), store->rawIR[3]);
                           });
    const float eq[16] = {};
    store->Prepare(eq, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f);
    inputs.autogainFactor.store(1.0f);
    engine = std::make_unique<TConvolutionEngine>(inputs, *store, 44100, kind);
    engine->resetGainsNow();
  }
};

void run(benchmark::State& state, EngineKind kind, bool four) {
  Rig rig(kind, four);
  const auto l = noise(kFramesPerIteration, 10, 0.3f, false);
  const auto r = noise(kFramesPerIteration, 11, 0.3f, false);
  std::vector<float> outL(kFramesPerIteration), outR(kFramesPerIteration);
  auto iteration = [&] {
    for (std::int32_t pos = 0; pos < kFramesPerIteration; pos += kCall) {
      const float* ins[2] = {l.data() + pos, r.data() + pos};
      float* outs[2] = {outL.data() + pos, outR.data() + pos};
      rig.engine->process(ins, outs, kCall, true);
    }
  };
  // Until the input reaches the whole response, so that no ring slot is silent.
  for (int k = 0; k < (kResponse + layout::kLatency) / kFramesPerIteration + 2; ++k) iteration();
  for (auto _ : state) {
    iteration();
    benchmark::DoNotOptimize(outL.data());
  }
  state.counters["cpu_per_audio_s"] = benchmark::Counter(
      kFramesPerIteration / kRate,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Uniform_TwoPaths(benchmark::State& s) { run(s, EngineKind::Uniform, false); }
void BM_Uniform_FourPaths(benchmark::State& s) { run(s, EngineKind::Uniform, true); }
void BM_Zero_TwoPaths(benchmark::State& s) { run(s, EngineKind::Zero, false); }
void BM_Zero_FourPaths(benchmark::State& s) { run(s, EngineKind::Zero, true); }
BENCHMARK(BM_Uniform_TwoPaths)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Uniform_FourPaths)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zero_TwoPaths)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zero_FourPaths)->Unit(benchmark::kMillisecond);

// The median (or the only) cpu_per_audio_s of each benchmark, for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      const auto it = run.counters.find("cpu_per_audio_s");
      if (it != run.counters.end()) cost_[run.run_name.function_name] = it->second.value;
    }
  }
  void Ratios() const {
    for (const char* kind : {"Uniform", "Zero"}) {
      const auto two = cost_.find(std::string("BM_") + kind + "_TwoPaths");
      const auto four = cost_.find(std::string("BM_") + kind + "_FourPaths");
      if (two == cost_.end() || four == cost_.end() || two->second <= 0.0) continue;
      std::printf("%s engine: four paths cost %.2f x two\n", kind, four->second / two->second);
    }
  }

 private:
  std::map<std::string, double> cost_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.Ratios();
  benchmark::Shutdown();
  return 0;
}
