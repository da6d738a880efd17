// The editor's drawing costs: a slider repaint in both layouts, the timer's tick of an
// open editor when nothing changed and when every slider moved (both level pairs
// changed too), composed and presented through the headless back end, short texts, and
// the background picture.
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <vector>

#include "editor/background.h"
#include "editor/editor_window.h"
#include "editor/platform/headless_backend.h"
#include "formats/vst2/plugin_editor.h"
#include "formats/vst2/aplugin.h"
#include "editor/velto_blue_slider.h"
#include "gfx/canvas.h"

namespace {

void editorColours(Tvelto_blue_slider& s) {
  s.SetColor(0x712B2E);
  s.SetTextColor(gfx::clWhite);
  s.SetSliColor(0xC46200);
  s.SetScalColor(0xFFB2B8);
  s.SetScal(true);
}

void BM_SliderRepaintStrip(benchmark::State& state) {
  Tvelto_blue_slider s;
  editorColours(s);
  s.SetVertical(true);
  s.SetTime(true);
  s.SetBounds(0, 0, 331, 19);
  float v = 0.0f;
  for (auto _ : state) {
    v = v > 0.99f ? 0.0f : v + 0.01f;
    s.SetValueSilent(v);
    benchmark::DoNotOptimize(s.Surface().data());
  }
}
BENCHMARK(BM_SliderRepaintStrip);

void BM_SliderRepaintUprightWithLevels(benchmark::State& state) {
  Tvelto_blue_slider s;
  editorColours(s);
  s.SetLog(true);
  s.SetBounds(0, 0, 47, 209);
  float v = 0.0f;
  for (auto _ : state) {
    v = v > 0.99f ? 0.0f : v + 0.01f;
    s.set_vu(v, 1.0f - v);
    benchmark::DoNotOptimize(s.Surface().data());
  }
}
BENCHMARK(BM_SliderRepaintUprightWithLevels);

// The editor window of a real plug-in, opened on the headless back end, with its timer
// stepped by hand.
struct OpenEditor {
  static vst2::intptr host(vst2::AEffect*, std::int32_t opcode, std::int32_t, vst2::intptr,
                           void*, float) {
    return opcode == vst2::audioMasterVersion ? 2400 : 0;
  }
  OpenEditor()
      : plugin(host, [this](APlugin& p) {
          auto headless = std::make_unique<platform::HeadlessBackend>();
          backend = headless.get();
          bridge = new APluginEditor(p, std::move(headless));
          return bridge;
        }) {
    bridge->open(reinterpret_cast<void*>(0x1));
    // Past the first ticks, which draw everything once.
    for (int i = 0; i < 3; ++i) backend->window()->stepTimer();
  }
  APluginEditor* bridge = nullptr;
  platform::HeadlessBackend* backend = nullptr;
  APlugin plugin;
};

// A tick with nothing changed: the cost of the timer in an idle editor.
void BM_TimerTickIdle(benchmark::State& state) {
  OpenEditor e;
  platform::HeadlessWindow& native = *e.backend->window();
  for (auto _ : state) native.stepTimer();
  benchmark::DoNotOptimize(e.bridge->window()->Frame().data());
}
BENCHMARK(BM_TimerTickIdle)->Unit(benchmark::kMicrosecond);

// A tick after the host moved every slider's parameter (automation playing back), with
// both level pairs changed: nine slider repaints, two level bars, one composition.
void BM_TimerTickAllSlidersMoved(benchmark::State& state) {
  OpenEditor e;
  platform::HeadlessWindow& native = *e.backend->window();
  TPluginEditorWindow& window = *e.bridge->window();
  const std::int32_t bound[] = {tarn::param::Dry,      tarn::param::Wet,
                                tarn::param::Delay,    tarn::param::StereoRouting,
                                tarn::param::AttackLevel, tarn::param::AttackTime,
                                tarn::param::Envelope, tarn::param::Length,
                                tarn::param::Stereo};
  // Audio through the plug-in, so that the meters show levels and fall between ticks.
  std::vector<float> left(20000, 0.5f), right(20000, 0.25f), outL(20000), outR(20000);
  float* in[2] = {left.data(), right.data()};
  float* out[2] = {outL.data(), outR.data()};
  e.plugin.processReplacing(in, out, 20000);
  float v = 0.0f;
  for (auto _ : state) {
    state.PauseTiming();
    e.plugin.processReplacing(in, out, 64);
    state.ResumeTiming();
    v = v > 0.98f ? 0.0f : v + 0.01f;
    // What the bridge's update does for each write of the host.
    for (std::int32_t index : bound) window.ValueChanged(index, v);
    native.stepTimer();
  }
  benchmark::DoNotOptimize(e.bridge->window()->Frame().data());
}
BENCHMARK(BM_TimerTickAllSlidersMoved)->Unit(benchmark::kMicrosecond);

// A full redraw of the open editor at a scale (state.range(0) / 4): every control
// paints anew and the whole frame is composed and presented, as after a change of the
// scale or an uncovered window. At 2 it must stay well within the 100 ms timer (the
// goal: under 8 ms).
void BM_FullRedrawAtScale(benchmark::State& state) {
  OpenEditor e;
  TPluginEditorWindow& window = *e.bridge->window();
  window.ScaleChanged(static_cast<double>(state.range(0)) / 4.0);
  std::function<void(TPaintedControl&)> invalidateAll = [&](TPaintedControl& c) {
    c.Invalidate();
    if (auto* box = dynamic_cast<TContainerControl*>(&c))
      for (TPaintedControl* child : box->Children()) invalidateAll(*child);
  };
  for (auto _ : state) {
    invalidateAll(window.Root());
    window.ProcessPaints();
  }
  benchmark::DoNotOptimize(window.Frame().data());
}
BENCHMARK(BM_FullRedrawAtScale)->Arg(4)->Arg(6)->Arg(8)->Arg(12)->Unit(benchmark::kMillisecond);

void BM_ShortTextTransparent(benchmark::State& state) {
  gfx::Bitmap b(60, 20);
  gfx::Canvas c(b);
  c.font.name = "Small Fonts";
  c.font.size = 7;
  c.font.color = gfx::clWhite;
  c.brush.style = gfx::BrushStyle::clear;
  for (auto _ : state) {
    c.textRect(b.bounds(), 2, 4, "-19.6 dB");
    benchmark::DoNotOptimize(b.data());
  }
}
BENCHMARK(BM_ShortTextTransparent);

void BM_BackgroundPicture(benchmark::State& state) {
  gfx::Bitmap b;
  for (auto _ : state) {
    editor_art::PaintBackground(b);
    benchmark::DoNotOptimize(b.data());
  }
}
BENCHMARK(BM_BackgroundPicture)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
