// Prepare of a full-length stereo response (960000 frames, 118 partitions),
// for the uniform engine and for the zero-latency engine (which builds the
// prepared response in the time domain and its own spectra from it as well).
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"
#include "dsp/wavfile.h"

namespace {

void BM_PrepareFullResponse(benchmark::State& state) {
  auto store = benchsupport::fullResponseStore(state.range(0) != 0 ? EngineKind::Zero
                                                                   : EngineKind::Uniform);
  // A shaping that exercises every pass: attack, decay, cut, width and EQ.
  const float eq[16] = {0.3f, 0.8f, 0.7f, 0.4f};
  for (auto _ : state) {
    store->recalcNeeded = true;
    benchmark::DoNotOptimize(store->Prepare(eq, 0.2f, 0.5f, 0.6f, 1.0f, 0.7f));
  }
  state.counters["N"] = static_cast<double>(store->noOfusedFFTBuffers.load());
}
BENCHMARK(BM_PrepareFullResponse)->Arg(0)->Arg(1)->ArgNames({"zero"})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
