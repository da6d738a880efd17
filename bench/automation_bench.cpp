// A host automating Length from its audio thread with a 21.8 s response
// (960000 frames at 44.1 kHz) in blocks of 64 frames: the worst processing
// call, the worst set, and the worst host block (the set and the processing
// call of one block together), with the preparation on the plug-in's worker
// (the host plays in real time) and, for comparison, in the set itself (the
// host renders offline).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "dsp/wavfile.h"
#include "formats/vst2/aplugin.h"
#include "formats/vst2/filename_codec.h"
#include "plugin/parameters.h"

namespace {

std::atomic<vst2::intptr> hostLevel{vst2::kVstProcessLevelRealtime};

vst2::intptr VST2_CALL benchHost(vst2::AEffect*, vst2::int32 opcode, vst2::int32, vst2::intptr,
                                 void*, float) {
  if (opcode == vst2::audioMasterVersion) return 2400;
  if (opcode == vst2::audioMasterGetCurrentProcessLevel) return hostLevel.load();
  return 0;
}

const benchsupport::ResponseFile& responseFile() {
  static const benchsupport::ResponseFile file(44100);  // 21.8 s
  return file;
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// state.range(0): 1 = the host plays in real time (the worker prepares),
// 0 = it renders offline (the set prepares).
void BM_AutomateLengthOnTheAudioThread(benchmark::State& state) {
  const bool realtime = state.range(0) == 1;
  hostLevel.store(realtime ? vst2::kVstProcessLevelRealtime : vst2::kVstProcessLevelOffline);
  auto plugin = std::make_unique<APlugin>(benchHost);
  const std::string& path = responseFile().path();
  plugin->setParameter(tarn::param::CheckSum, tarn::fileNameChecksum(tarn::padFileName(path)));
  const auto cells = tarn::encodeFileName(path);
  for (std::size_t k = 0; k < tarn::kFileNameCells; ++k)
    plugin->setParameter(tarn::param::FirstFileName + static_cast<std::int32_t>(k), cells[k]);
  if (plugin->wavFile().number_of_Stereo_Samples < 959000) {
    state.SkipWithError("the response did not load");
    return;
  }
  plugin->resume();

  constexpr std::int32_t kFrames = 64;
  constexpr int kBlocksPerSet = 32;  // one automation step every 46 ms
  constexpr int kSets = 120;
  std::vector<float> inL(kFrames), inR(kFrames), outL(kFrames), outR(kFrames);
  std::mt19937 rng(2);
  std::uniform_real_distribution<float> noise(-0.25f, 0.25f);
  float* in[2] = {inL.data(), inR.data()};
  float* out[2] = {outL.data(), outR.data()};

  // The blocks come at the pace of real time, as from a sound card, so that
  // the worker has the time between two automation steps that it would have.
  const auto blockPeriod = std::chrono::microseconds(1000000 * kFrames / 44100);
  plugin->processReplacing(in, out, kFrames);  // this thread is the one that processes
  double worstProcess = 0.0, worstSet = 0.0, worstBlock = 0.0;
  const int preparedBefore = plugin->wavFile().preparationCount.load();
  for (auto _ : state) {
    auto deadline = std::chrono::steady_clock::now();
    for (int set = 0; set < kSets; ++set) {
      for (int block = 0; block < kBlocksPerSet; ++block) {
        deadline += blockPeriod;
        std::this_thread::sleep_until(deadline);
        for (std::int32_t i = 0; i < kFrames; ++i) {
          inL[static_cast<std::size_t>(i)] = noise(rng);
          inR[static_cast<std::size_t>(i)] = noise(rng);
        }
        double setTime = 0.0;
        const auto start = std::chrono::steady_clock::now();
        if (block == 0) {
          plugin->setParameter(tarn::param::Length, 0.5f + 0.5f * static_cast<float>(set % 2) -
                                                        0.001f * static_cast<float>(set));
          setTime = millisecondsSince(start);
        }
        const auto processStart = std::chrono::steady_clock::now();
        plugin->processReplacing(in, out, kFrames);
        const double processTime = millisecondsSince(processStart);
        benchmark::DoNotOptimize(outL.data());
        worstProcess = std::max(worstProcess, processTime);
        worstSet = std::max(worstSet, setTime);
        worstBlock = std::max(worstBlock, setTime + processTime);
      }
    }
  }
  plugin->finishPendingWork();
  state.counters["worst_process_ms"] = worstProcess;
  state.counters["worst_set_ms"] = worstSet;
  state.counters["worst_block_ms"] = worstBlock;
  state.counters["block_budget_ms"] = 1000.0 * kFrames / 44100.0;
  state.counters["preparations"] =
      static_cast<double>(plugin->wavFile().preparationCount.load() - preparedBefore);
}
BENCHMARK(BM_AutomateLengthOnTheAudioThread)
    ->ArgName("realtime")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
