// The engines' CPU cost per second of 44.1 kHz stereo audio at four response
// lengths (0.5 s, 2 s, 5 s and the full 21.8 s = 960000 frames), in 64-frame
// host calls, side by side with zita-convolver computing the same convolution
// in the calling thread (quantum and partitions 8192, FFTW measured plans,
// vector mode, left to left and right to right); the zero-latency engine in
// 64-, 32- and 16-frame calls beside zita-convolver's low-latency
// configurations (quantum 64, partitions from 64 up to 1024, 2048, 4096 or
// 8192, its threads' CPU time counted); and eight engines of either kind in one
// process on one core, called in turn with 64 frames each as a host with eight
// instances does, with the total, the mean, the 99.9th percentile and the
// worst 64-frame period; and, for those worst figures, the machine's own
// floor: calls of fixed arithmetic timed the same way.
//
// The counter "cpu_per_audio_s" is the processing time per second of audio;
// the ratio of the engine's to the peer's at one length is the figure to
// report, and the program prints those ratios at its end (the zero-latency
// engine against the cheapest of the peer's low-latency configurations at
// each length). Run pinned to one core, with repetitions interleaved (the
// shared machine's figures move between runs; ratios within one run hold
// better): bench/engine-ratios.sh does it, or
//   taskset -c N engine_bench --benchmark_repetitions=5
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dsp/engine.h"
#include "dsp/layout.h"
#include "dsp/wavfile.h"

#if TARN_HAVE_ZITA
#include <zita-convolver.h>
#endif

namespace {

constexpr double kRate = 44100.0;
constexpr std::int32_t kCall = 64;                     // host block
constexpr std::int32_t kFramesPerIteration = 6 * 8192;  // 1.1 s of audio
constexpr double kPeriodUs = 1e6 * kCall / kRate;       // 1451 us

std::vector<float> decayingNoise(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i)
    v[i] = dist(gen) * 0.05f *
           static_cast<float>(std::exp(-3.0 * static_cast<double>(i) / static_cast<double>(n)));
  return v;
}

std::vector<float> inputNoise(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-0.3f, 0.3f);
  std::vector<float> v(n);
  for (float& x : v) x = dist(gen);
  return v;
}

// The response lengths, in frames: 0.5 s, 2 s, 5 s, 21.8 s.
const std::vector<std::int64_t> kLengths = {22050, 88200, 220500, 960000};

// Iterations run before the measured ones: enough for the input to reach the
// whole response, so that no ring slot is still silent (a silent slot is
// skipped) and every partition multiplies real spectra from the first
// measured iteration on.
int warmUpIterations(std::int64_t responseFrames) {
  return static_cast<int>((responseFrames + layout::kLatency) / kFramesPerIteration) + 2;
}

struct EngineRig {
  EngineInputs inputs;
  std::unique_ptr<TWAVfile> store;
  std::unique_ptr<TConvolutionEngine> engine;

  explicit EngineRig(std::int32_t frames, unsigned seed = 1, EngineKind kind = EngineKind::Uniform)
      : store(std::make_unique<TWAVfile>(kind)) {
    const auto l = decayingNoise(static_cast<std::size_t>(frames), seed);
    const auto r = decayingNoise(static_cast<std::size_t>(frames), seed + 1);
    std::copy(l.begin(), l.end(), store->rawIR[0]);
    std::copy(r.begin(), r.end(), store->rawIR[1]);
    store->sampleRate = static_cast<float>(kRate);
    store->maxAttackSamples = static_cast<float>(kRate * 0.3);
    store->number_of_Stereo_Samples = frames - 1;
    store->loaded.store(true);
    const float eq[16] = {};
    store->Prepare(eq, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f);
    inputs.autogainFactor.store(1.0f);
    engine = std::make_unique<TConvolutionEngine>(inputs, *store, 44100, kind);
    engine->resetGainsNow();
  }
};

struct Signal {
  std::vector<float> l = inputNoise(kFramesPerIteration, 3), r = inputNoise(kFramesPerIteration, 4);
};

// The value below which the share q of the samples lies. On a shared machine
// the worst period also holds the times the process was not running; the
// 99.9th percentile shows the engines' own worst.
double percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0.0;
  const auto k = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
  return v[k];
}

void setAudioCounter(benchmark::State& state) {
  state.counters["cpu_per_audio_s"] = benchmark::Counter(
      kFramesPerIteration / kRate,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// One engine of `kind` in host calls of `call` frames.
void runEngine(benchmark::State& state, EngineKind kind, std::int32_t call) {
  EngineRig rig(static_cast<std::int32_t>(state.range(0)), 1, kind);
  const Signal in;
  std::vector<float> outL(kFramesPerIteration), outR(kFramesPerIteration);
  auto runIteration = [&] {
    for (std::int32_t pos = 0; pos < kFramesPerIteration; pos += call) {
      const float* ins[2] = {in.l.data() + pos, in.r.data() + pos};
      float* outs[2] = {outL.data() + pos, outR.data() + pos};
      rig.engine->process(ins, outs, call, true);
    }
  };
  for (int k = 0; k < warmUpIterations(state.range(0)); ++k) runIteration();
  for (auto _ : state) {
    runIteration();
    benchmark::DoNotOptimize(outL.data());
  }
  state.counters["N"] = static_cast<double>(rig.store->noOfusedFFTBuffers.load());
  setAudioCounter(state);
}

void BM_Engine(benchmark::State& state) { runEngine(state, EngineKind::Uniform, kCall); }
double smallest(const std::vector<double>& v) {
  return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

BENCHMARK(BM_Engine)
    ->ArgsProduct({kLengths})
    ->ArgNames({"frames"})
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", smallest);

// The zero-latency engine in host calls of 64, 32 and 16 frames.
void BM_ZeroEngine(benchmark::State& state) {
  runEngine(state, EngineKind::Zero, static_cast<std::int32_t>(state.range(1)));
}
BENCHMARK(BM_ZeroEngine)
    ->ArgsProduct({kLengths, {64, 32, 16}})
    ->ArgNames({"frames", "call"})
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", smallest);

constexpr int kInstances = 8;

// Eight instances called in turn, 64 frames each: a period is the eight calls,
// `call(k, pos)` the call of instance k at stream position pos. Reports the
// worst and the 99.9th percentile period (also against the 1451 us a period
// lasts), the mean period, and the first instance's worst, 99.9th percentile
// and worst-position call against its mean call.
template <typename Call>
void runEightInTurn(benchmark::State& state, Call call) {
  double worstPeriod = 0, total = 0, worstCall = 0, firstTotal = 0;
  std::int64_t periods = 0;
  std::vector<double> all, firstAll;
  all.reserve(1 << 20);
  firstAll.reserve(1 << 20);
  auto since = [](std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
  };
  auto runIteration = [&](bool measure) {
    for (std::int32_t pos = 0; pos < kFramesPerIteration; pos += kCall) {
      const auto t0 = std::chrono::steady_clock::now();
      call(0, pos);
      const double first = since(t0);
      for (int k = 1; k < kInstances; ++k) call(k, pos);
      const double us = since(t0);
      if (!measure) continue;
      worstCall = std::max(worstCall, first);
      firstTotal += first;
      worstPeriod = std::max(worstPeriod, us);
      total += us;
      ++periods;
      if (all.size() < all.capacity()) all.push_back(us);
      if (firstAll.size() < firstAll.capacity()) firstAll.push_back(first);
    }
  };
  for (int k = 0; k < warmUpIterations(state.range(0)); ++k) runIteration(false);
  for (auto _ : state) runIteration(true);
  const double p999 = percentile(all, 0.999);
  const double firstMean = firstTotal / static_cast<double>(periods);
  state.counters["worst_period_us"] = worstPeriod;
  state.counters["worst_period_share"] = worstPeriod / kPeriodUs;
  state.counters["p999_period_us"] = p999;
  state.counters["p999_period_share"] = p999 / kPeriodUs;
  state.counters["mean_period_us"] = total / static_cast<double>(periods);
  state.counters["one_worst_over_mean"] = worstCall / firstMean;
  state.counters["one_p999_over_mean"] = percentile(firstAll, 0.999) / firstMean;
  // The schedule's own worst: per position of a call in the 8192-frame block
  // the median of the first instance's calls there, the highest of these
  // against its mean call. Random delays (interrupts, other processes) drop
  // out; work that piles up at some positions shows.
  constexpr std::size_t kPositions = 8192 / kCall;
  std::vector<std::vector<double>> byPosition(kPositions);
  for (std::size_t i = 0; i < firstAll.size(); ++i)
    byPosition[i % kPositions].push_back(firstAll[i]);
  double worstPosition = 0;
  for (const auto& times : byPosition)
    worstPosition = std::max(worstPosition, percentile(times, 0.5));
  state.counters["one_position_worst_over_mean"] = worstPosition / firstMean;
  // The same for the whole period: the schedules' worst period, the eight
  // instances' steps that meet in one call included, without the machine's
  // random delays.
  std::vector<std::vector<double>> periodsByPosition(kPositions);
  for (std::size_t i = 0; i < all.size(); ++i) periodsByPosition[i % kPositions].push_back(all[i]);
  double worstPositionPeriod = 0;
  for (const auto& times : periodsByPosition)
    worstPositionPeriod = std::max(worstPositionPeriod, percentile(times, 0.5));
  state.counters["position_worst_period_share"] = worstPositionPeriod / kPeriodUs;
  setAudioCounter(state);
}

void runEightEngines(benchmark::State& state, EngineKind kind) {
  std::vector<std::unique_ptr<EngineRig>> rigs;
  for (int k = 0; k < kInstances; ++k)
    rigs.push_back(std::make_unique<EngineRig>(static_cast<std::int32_t>(state.range(0)),
                                               static_cast<unsigned>(1 + 2 * k), kind));
  const Signal in;
  std::vector<float> outL(kCall), outR(kCall);
  runEightInTurn(state, [&](int k, std::int32_t pos) {
    const float* ins[2] = {in.l.data() + pos, in.r.data() + pos};
    float* outs[2] = {outL.data(), outR.data()};
    rigs[static_cast<std::size_t>(k)]->engine->process(ins, outs, kCall, true);
  });
}

void BM_EightEngines(benchmark::State& state) { runEightEngines(state, EngineKind::Uniform); }
BENCHMARK(BM_EightEngines)
    ->ArgsProduct({kLengths})
    ->ArgNames({"frames"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

void BM_EightZeroEngines(benchmark::State& state) { runEightEngines(state, EngineKind::Zero); }
BENCHMARK(BM_EightZeroEngines)
    ->ArgsProduct({kLengths})
    ->ArgNames({"frames"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// The machine's own floor for the figures above: eight calls in turn that
// each do the same fixed arithmetic for about `us` microseconds (the engine's
// mean call at 21.8 s is about 14 us here), touching no memory. Whatever their
// worst call and period show beyond their mean is the machine's (interrupts,
// the hypervisor, other processes), not the engine's; the engines' worst
// against its mean reads against this one's.
void BM_NoiseFloor(benchmark::State& state) {
  // The chain carries on from call to call, so that no call can be skipped.
  double x = 1.0;
  auto spin = [&x](std::int64_t rounds) {
    for (std::int64_t k = 0; k < rounds; ++k) x = x * 0.9999999 + 1e-7;
    benchmark::DoNotOptimize(x);
  };
  // Calibrate: the rounds that 100 calls take 100 times `us` for.
  auto hundredCalls = [&spin](std::int64_t rounds) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < 100; ++k) spin(rounds);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  const double wanted = 100e-6 * static_cast<double>(state.range(0));
  std::int64_t rounds = 1000;
  while (hundredCalls(rounds) < wanted) rounds *= 2;
  for (int k = 0; k < 3; ++k) {
    const double scaled = static_cast<double>(rounds) * wanted / hundredCalls(rounds);
    rounds = std::max<std::int64_t>(1, static_cast<std::int64_t>(scaled));
  }
  runEightInTurn(state, [&](int, std::int32_t) { spin(rounds); });
}
BENCHMARK(BM_NoiseFloor)->Arg(14)->ArgNames({"us"})->Unit(benchmark::kMillisecond)->MinTime(2.0);

#if TARN_HAVE_ZITA
// zita-convolver with partitions of `quantum` to `largest` samples, left to
// left and right to right. Quantum 8192: one level, computed in the calling
// thread. Quantum 64: a low-latency configuration, whose larger partitions
// its own threads compute (the benchmarks of it measure the process's CPU
// time, so that those threads count).
struct Peer {
  Convproc conv;
  std::int32_t quantum;
  bool ok = false;
  Peer(std::int32_t frames, std::int32_t quantumFrames, unsigned seed = 1,
       std::int32_t largest = 8192)
      : quantum(quantumFrames) {
    auto l = decayingNoise(static_cast<std::size_t>(frames), seed);
    auto r = decayingNoise(static_cast<std::size_t>(frames), seed + 1);
    conv.set_options(Convproc::OPT_VECTOR_MODE | Convproc::OPT_FFTW_MEASURE);
    const auto q = static_cast<uint32_t>(quantum);
    const auto maxPart = static_cast<uint32_t>(largest);
    if (conv.configure(2, 2, static_cast<uint32_t>(frames), q, q, maxPart, 0.0f) != 0) return;
    conv.impdata_create(0, 0, 1, l.data(), 0, frames);
    conv.impdata_create(1, 1, 1, r.data(), 0, frames);
    ok = conv.start_process(0, 0) == 0;
  }
  ~Peer() {
    if (ok) conv.stop_process();
    conv.cleanup();
  }
  // One host call at stream position pos: the input goes into the quantum, a
  // full quantum is processed, the output comes from the last one processed.
  // The low-latency configuration runs synchronously: the call waits for the
  // threads whose results are due, as a host's audio thread keeping pace
  // with real time would find them done (offline, unsynchronised calls
  // outrun the threads, and the convolver then stops processing).
  void call(const float* l, const float* r, float* outL, float* outR, std::int32_t pos) {
    const std::int32_t at = pos % quantum;
    std::memcpy(conv.inpdata(0) + at, l, kCall * sizeof(float));
    std::memcpy(conv.inpdata(1) + at, r, kCall * sizeof(float));
    if (at + kCall == quantum) conv.process(quantum < 8192);
    std::memcpy(outL, conv.outdata(0) + at, kCall * sizeof(float));
    std::memcpy(outR, conv.outdata(1) + at, kCall * sizeof(float));
  }
};

// One peer with the given quantum and largest partition in 64-frame calls.
void runPeer(benchmark::State& state, std::int32_t quantum, std::int32_t largest = 8192) {
  Peer peer(static_cast<std::int32_t>(state.range(0)), quantum, 1, largest);
  if (!peer.ok) {
    state.SkipWithError("configure failed");
    return;
  }
  const Signal in;
  std::vector<float> outL(kFramesPerIteration), outR(kFramesPerIteration);
  auto runIteration = [&] {
    for (std::int32_t pos = 0; pos < kFramesPerIteration; pos += kCall)
      peer.call(in.l.data() + pos, in.r.data() + pos, outL.data() + pos, outR.data() + pos, pos);
  };
  for (int k = 0; k < warmUpIterations(state.range(0)); ++k) runIteration();
  for (auto _ : state) {
    runIteration();
    benchmark::DoNotOptimize(outL.data());
  }
  setAudioCounter(state);
}

// The low-latency configurations: partitions from 64 up to `largest`. Which
// is cheapest depends on the response's length.
void BM_PeerLowLatency(benchmark::State& state) {
  runPeer(state, kCall, static_cast<std::int32_t>(state.range(1)));
}
BENCHMARK(BM_PeerLowLatency)
    ->ArgsProduct({kLengths, {1024, 2048, 4096, 8192}})
    ->ArgNames({"frames", "largest"})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->ComputeStatistics("min", smallest);

void BM_Peer(benchmark::State& state) { runPeer(state, 8192); }
BENCHMARK(BM_Peer)
    ->ArgsProduct({kLengths})
    ->ArgNames({"frames"})
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", smallest);

// Eight peers in turn, each processing its quantum inside the call that
// completes it.
void BM_EightPeers(benchmark::State& state) {
  std::vector<std::unique_ptr<Peer>> peers;
  for (int k = 0; k < kInstances; ++k)
    peers.push_back(std::make_unique<Peer>(static_cast<std::int32_t>(state.range(0)), 8192,
                                           static_cast<unsigned>(1 + 2 * k)));
  const Signal in;
  std::vector<float> outL(kCall), outR(kCall);
  runEightInTurn(state, [&](int k, std::int32_t pos) {
    peers[static_cast<std::size_t>(k)]->call(in.l.data() + pos, in.r.data() + pos, outL.data(),
                                             outR.data(), pos);
  });
}
BENCHMARK(BM_EightPeers)
    ->ArgsProduct({kLengths})
    ->ArgNames({"frames"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
#endif

// The ratios: every run's cpu_per_audio_s kept by benchmark and arguments,
// with its median and minimum over the repetitions (a single run stands for
// both), printed as a table once every benchmark has run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const auto counter = run.counters.find("cpu_per_audio_s");
      if (counter == run.counters.end() || run.error_occurred) continue;
      Figures& f = figures_[run.run_name.function_name + "/" + run.run_name.args];
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") f.median = counter->second.value;
        if (run.aggregate_name == "min") f.min = counter->second.value;
      } else {
        f.single.push_back(counter->second.value);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void printRatios() {
    std::printf("\nRatios of CPU time per second of audio, median (minimum):\n");
    std::printf("%-9s %-15s %-19s %-15s %-15s %-15s %-15s\n", "response", "TARN/peer 8192",
                "peer's cheapest", "Zero 64/cheap.", "Zero 32/cheap.", "Zero 16/cheap.",
                "Zero 64/64..8192");
    for (const std::int64_t frames : kLengths) {
      const std::string at = "frames:" + std::to_string(frames);
      // The cheapest low-latency configuration by its median.
      Figures cheapest;
      std::int32_t cheapestLargest = 0;
      for (const std::int32_t largest : {1024, 2048, 4096, 8192}) {
        const Figures* f = find("BM_PeerLowLatency/" + at + "/largest:" + std::to_string(largest));
        if (f != nullptr && (cheapestLargest == 0 || f->med() < cheapest.med())) {
          cheapest = *f;
          cheapestLargest = largest;
        }
      }
      std::printf("%-9s %-15s %-19s", seconds(frames).c_str(),
                  ratio(find("BM_Engine/" + at), find("BM_Peer/" + at)).c_str(),
                  cheapestLargest > 0 ? ("64.." + std::to_string(cheapestLargest)).c_str() : "-");
      for (const int call : {64, 32, 16})
        std::printf(" %-15s",
                    ratio(find("BM_ZeroEngine/" + at + "/call:" + std::to_string(call)),
                          cheapestLargest > 0 ? &cheapest : nullptr)
                        .c_str());
      std::printf(" %-15s\n", ratio(find("BM_ZeroEngine/" + at + "/call:64"),
                                     find("BM_PeerLowLatency/" + at + "/largest:8192"))
                                   .c_str());
    }
  }

 private:
  struct Figures {
    double median = -1, min = -1;
    std::vector<double> single;
    double med() const {
      if (median >= 0 || single.empty()) return median;
      std::vector<double> v = single;
      std::sort(v.begin(), v.end());
      return v[v.size() / 2];
    }
    double least() const {
      if (min >= 0 || single.empty()) return min;
      return *std::min_element(single.begin(), single.end());
    }
  };
  const Figures* find(const std::string& key) const {
    const auto it = figures_.find(key);
    return it == figures_.end() || it->second.med() < 0 ? nullptr : &it->second;
  }
  static std::string ratio(const Figures* a, const Figures* b) {
    if (a == nullptr || b == nullptr || b->med() <= 0 || b->least() <= 0) return "-";
    char text[40];
    std::snprintf(text, sizeof text, "%.2f (%.2f)", a->med() / b->med(), a->least() / b->least());
    return text;
  }
  static std::string seconds(std::int64_t frames) {
    char text[16];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(frames) / kRate);
    return text;
  }
  std::map<std::string, Figures> figures_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
  return 0;
}
