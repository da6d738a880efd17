// The engine's CPU cost per second of 44.1 kHz stereo audio with a full-length
// response (960000 frames, N = 117) and a 2 s response (N = 10), side by side
// with zita-convolver computing the same convolution in the calling thread
// (quantum and partitions 8192, vector mode, left to left and right to right),
// plus the worst single processing call of 64 frames against the mean.
//
// The counter "cpu_per_audio_s" is the processing time per second of audio;
// the ratio of the engine's to the peer's at one length is the figure to report.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "dsp/engine.h"
#include "dsp/wavfile.h"

#if TARN_HAVE_ZITA
#include <zita-convolver.h>
#endif

namespace {

constexpr double kRate = 44100.0;
constexpr std::int32_t kFramesPerIteration = 6 * 8192;

std::vector<float> decayingNoise(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i)
    v[i] = dist(gen) * 0.05f * static_cast<float>(std::exp(-3.0 * static_cast<double>(i) / static_cast<double>(n)));
  return v;
}

std::vector<float> inputNoise(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-0.3f, 0.3f);
  std::vector<float> v(n);
  for (float& x : v) x = dist(gen);
  return v;
}

std::int32_t responseFrames(std::int64_t which) { return which == 117 ? 960000 : 88200; }

struct EngineRig {
  EngineInputs inputs;
  std::unique_ptr<TWAVfile> store = std::make_unique<TWAVfile>();
  std::unique_ptr<TConvolutionEngine> engine;

  explicit EngineRig(std::int32_t frames) {
    const auto l = decayingNoise(static_cast<std::size_t>(frames), 1);
    const auto r = decayingNoise(static_cast<std::size_t>(frames), 2);
    std::copy(l.begin(), l.end(), store->rawIR[0]);
    std::copy(r.begin(), r.end(), store->rawIR[1]);
    store->sampleRate = static_cast<float>(kRate);
    store->maxAttackSamples = static_cast<float>(kRate * 0.3);
    store->number_of_Stereo_Samples = frames - 1;
    store->loaded.store(true);
    const float eq[16] = {};
    store->Prepare(eq, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f);
    inputs.autogainFactor.store(1.0f);
    engine = std::make_unique<TConvolutionEngine>(inputs, *store, 44100);
    engine->resetGainsNow();
  }
};

void BM_Engine(benchmark::State& state) {
  EngineRig rig(responseFrames(state.range(0)));
  const std::int32_t call = static_cast<std::int32_t>(state.range(1));
  const auto l = inputNoise(kFramesPerIteration, 3), r = inputNoise(kFramesPerIteration, 4);
  std::vector<float> outL(kFramesPerIteration), outR(kFramesPerIteration);
  // Fill the ring first, so that every partition multiplies real spectra.
  for (int k = 0; k < 3; ++k) {
    const float* in[2] = {l.data(), r.data()};
    float* out[2] = {outL.data(), outR.data()};
    rig.engine->process(in, out, kFramesPerIteration, true);
  }
  for (auto _ : state) {
    for (std::int32_t pos = 0; pos < kFramesPerIteration; pos += call) {
      const float* in[2] = {l.data() + pos, r.data() + pos};
      float* out[2] = {outL.data() + pos, outR.data() + pos};
      rig.engine->process(in, out, std::min(call, kFramesPerIteration - pos), true);
    }
    benchmark::DoNotOptimize(outL.data());
  }
  state.counters["N"] = static_cast<double>(rig.store->noOfusedFFTBuffers.load());
  state.counters["cpu_per_audio_s"] = benchmark::Counter(
      kFramesPerIteration / kRate,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Engine)->ArgsProduct({{117, 10}, {512}})->ArgNames({"N", "call"})->Unit(benchmark::kMillisecond);

// The worst single call of 64 frames against the mean call, over 20 s of audio.
void BM_EngineWorstCall(benchmark::State& state) {
  EngineRig rig(responseFrames(state.range(0)));
  constexpr std::int32_t call = 64;
  const auto l = inputNoise(kFramesPerIteration, 3), r = inputNoise(kFramesPerIteration, 4);
  std::vector<float> outL(call), outR(call);
  double worst = 0, total = 0;
  std::int64_t calls = 0;
  for (auto _ : state) {
    for (int rep = 0; rep < 18; ++rep) {
      for (std::int32_t pos = 0; pos < kFramesPerIteration; pos += call) {
        const float* in[2] = {l.data() + pos, r.data() + pos};
        float* out[2] = {outL.data(), outR.data()};
        const auto t0 = std::chrono::steady_clock::now();
        rig.engine->process(in, out, call, true);
        const double us =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
        worst = std::max(worst, us);
        total += us;
        ++calls;
      }
    }
  }
  state.counters["worst_call_us"] = worst;
  state.counters["mean_call_us"] = total / static_cast<double>(calls);
  state.counters["worst_over_mean"] = worst / (total / static_cast<double>(calls));
}
BENCHMARK(BM_EngineWorstCall)->Arg(117)->Arg(10)->ArgName("N")->Iterations(1)->Unit(benchmark::kMillisecond);

#if TARN_HAVE_ZITA
void BM_ZitaConvolver(benchmark::State& state) {
  const std::int32_t frames = responseFrames(state.range(0));
  auto l = decayingNoise(static_cast<std::size_t>(frames), 1);
  auto r = decayingNoise(static_cast<std::size_t>(frames), 2);
  Convproc conv;
  conv.set_options(Convproc::OPT_VECTOR_MODE);
  if (conv.configure(2, 2, static_cast<uint32_t>(frames), 8192, 8192, 8192, 0.0f) != 0) {
    state.SkipWithError("configure failed");
    return;
  }
  conv.impdata_create(0, 0, 1, l.data(), 0, frames);
  conv.impdata_create(1, 1, 1, r.data(), 0, frames);
  if (conv.start_process(0, 0) != 0) {
    state.SkipWithError("start_process failed");
    return;
  }
  const auto inL = inputNoise(kFramesPerIteration, 3), inR = inputNoise(kFramesPerIteration, 4);
  std::vector<float> outL(kFramesPerIteration), outR(kFramesPerIteration);
  auto runIteration = [&] {
    for (std::int32_t pos = 0; pos < kFramesPerIteration; pos += 8192) {
      std::memcpy(conv.inpdata(0), inL.data() + pos, 8192 * sizeof(float));
      std::memcpy(conv.inpdata(1), inR.data() + pos, 8192 * sizeof(float));
      conv.process(false);
      std::memcpy(outL.data() + pos, conv.outdata(0), 8192 * sizeof(float));
      std::memcpy(outR.data() + pos, conv.outdata(1), 8192 * sizeof(float));
    }
  };
  for (int k = 0; k < 3; ++k) runIteration();
  for (auto _ : state) {
    runIteration();
    benchmark::DoNotOptimize(outL.data());
  }
  conv.stop_process();
  conv.cleanup();
  state.counters["cpu_per_audio_s"] = benchmark::Counter(
      kFramesPerIteration / kRate,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ZitaConvolver)->Arg(117)->Arg(10)->ArgName("N")->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
