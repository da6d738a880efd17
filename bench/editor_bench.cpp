// The editor's drawing costs: a slider repaint in both layouts, the timer's worst case
// (every slider of the window moved, both level pairs changed) composed and presented
// through the headless back end, short texts, and the background picture.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>

#include "editor/background.h"
#include "editor/editor_window.h"
#include "editor/platform/headless_backend.h"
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

// One timer tick in which all nine sliders move and both level pairs change.
void BM_TimerTickAllSlidersMoved(benchmark::State& state) {
  platform::HeadlessBackend backend;
  TPluginEditorWindow window(backend, nullptr);
  struct Place {
    int x, y, w, h;
    bool strip;
  };
  const Place places[9] = {{66, 184, 331, 19, true},  {66, 208, 149, 19, true},
                           {248, 208, 149, 19, true}, {66, 232, 331, 19, true},
                           {66, 256, 331, 19, true},  {66, 280, 331, 19, true},
                           {66, 304, 331, 19, true},  {428, 196, 47, 209, false},
                           {486, 196, 47, 209, false}};
  std::array<std::unique_ptr<Tvelto_blue_slider>, 9> sliders;
  for (std::size_t i = 0; i < 9; ++i) {
    sliders[i] = std::make_unique<Tvelto_blue_slider>();
    editorColours(*sliders[i]);
    sliders[i]->SetVertical(places[i].strip);
    sliders[i]->SetLog(!places[i].strip);
    sliders[i]->SetBounds(places[i].x, places[i].y, places[i].w, places[i].h);
    window.InsertControl(*sliders[i]);
  }
  window.Show();
  float v = 0.0f;
  for (auto _ : state) {
    v = v > 0.98f ? 0.0f : v + 0.01f;
    for (auto& s : sliders) s->SetValueSilent(v);
    sliders[7]->set_vu(v, v * 0.5f);
    sliders[8]->set_vu(v * 0.5f, v);
    benchmark::DoNotOptimize(window.Frame().data());
  }
}
BENCHMARK(BM_TimerTickAllSlidersMoved)->Unit(benchmark::kMicrosecond);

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
