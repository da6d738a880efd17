// Drawing the response views: the waveform of a full-length stereo response
// (960000 frames: every sample is visited), its envelope preview, and the file
// list of the longest folder.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/bench_support.h"
#include "dsp/wavfile.h"
#include "editor/response_views.h"
#include "wavio/file_selector.h"

namespace {

std::unique_ptr<TWAVfile> fullResponse() {
  auto store = benchsupport::fullResponseStore();
  store->rawIR[0][960000] = 0.25f;  // every index up to 960000 in use
  // Shaping in force, so that the curves are drawn too.
  const float eq[16] = {};
  store->Prepare(eq, 0.2f, 0.5f, 0.6f, 0.9f, 1.0f);
  return store;
}

// The editor's waveform box is 527 x 85.
void BM_DrawResponseFull(benchmark::State& state) {
  const auto store = fullResponse();
  gfx::Bitmap bitmap(527, 85);
  for (auto _ : state) {
    bitmap.fill(0x402010);
    response_views::DrawResponse(*store->LockView(), bitmap);
    benchmark::DoNotOptimize(bitmap.data());
  }
  state.counters["samples/s"] =
      benchmark::Counter(2.0 * 960001.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DrawResponseFull)->Unit(benchmark::kMillisecond);

void BM_DrawEnvelopePreview(benchmark::State& state) {
  const auto store = fullResponse();
  gfx::Bitmap bitmap(527, 85);
  for (auto _ : state) {
    bitmap.fill(0x402010);
    response_views::DrawEnvelopePreview(*store->LockView(), bitmap, 1.0f, 0.7f, 0.5f, 0.3f, 0.4f);
    benchmark::DoNotOptimize(bitmap.data());
  }
}
BENCHMARK(BM_DrawEnvelopePreview)->Unit(benchmark::kMicrosecond);

// 501 entries drawn whole into the control's bitmap, and into a view of 150
// rows of pixels scrolled to the middle.
void BM_DrawFileList(benchmark::State& state) {
  TGFileselector selector;
  selector.EntryCount = TGFileselector::kMaxEntries;
  for (std::int32_t i = 0; i < selector.EntryCount; ++i)
    selector.Entries[static_cast<std::size_t>(i)] = "impulse response " + std::to_string(1000 + i) + ".wav";
  const bool whole = state.range(0) != 0;
  gfx::Bitmap bitmap(170, whole ? selector.ListHeight() : 150);
  const gfx::Point origin{0, whole ? 0 : -4200};
  std::int32_t selectedY = 0;
  for (auto _ : state) {
    gfx::Canvas canvas(bitmap);
    selector.DrawList(canvas, origin, 170, "/ir/impulse response 1250.wav", selectedY);
    benchmark::DoNotOptimize(bitmap.data());
  }
}
BENCHMARK(BM_DrawFileList)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
