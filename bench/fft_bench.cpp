// One 16384-point complex transform, our own against FFTW's single-precision
// complex transform when it is installed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "dsp/fft.h"

#if TARN_HAVE_FFTW
#include <fftw3.h>
#endif

namespace {

std::vector<float> noise(std::size_t n) {
  std::mt19937 gen(1);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> v(n);
  for (float& x : v) x = dist(gen);
  return v;
}

void BM_Cdft16384(benchmark::State& state) {
  const std::int32_t sign = static_cast<std::int32_t>(state.range(0));
  std::vector<std::int32_t> ip(8193, 0);
  std::vector<float> w(8193, 0.0f);
  std::vector<float> a = noise(32768);
  cdft(32768, sign, a.data(), ip.data(), w.data());
  const std::vector<float> input = noise(32768);
  for (auto _ : state) {
    state.PauseTiming();
    a = input;
    state.ResumeTiming();
    cdft(32768, sign, a.data(), ip.data(), w.data());
    benchmark::DoNotOptimize(a.data());
  }
}
BENCHMARK(BM_Cdft16384)->Arg(-1)->Arg(1)->ArgName("isgn");

// Alternating directions on the same buffer keep the values bounded without a
// copy in the timed loop.
void BM_Cdft16384RoundTrip(benchmark::State& state) {
  std::vector<std::int32_t> ip(8193, 0);
  std::vector<float> w(8193, 0.0f);
  std::vector<float> a = noise(32768);
  for (auto _ : state) {
    cdft(32768, -1, a.data(), ip.data(), w.data());
    cdft(32768, 1, a.data(), ip.data(), w.data());
    for (float& v : a) v *= 1.0f / 16384.0f;
    benchmark::DoNotOptimize(a.data());
  }
  // Seconds per single transform.
  state.counters["per_transform"] = benchmark::Counter(
      2, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Cdft16384RoundTrip);

#if TARN_HAVE_FFTW
void BM_Fftwf16384(benchmark::State& state) {
  const int sign = state.range(0) < 0 ? FFTW_FORWARD : FFTW_BACKWARD;
  auto* a = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * 16384));
  fftwf_plan plan = fftwf_plan_dft_1d(16384, a, a, sign, FFTW_MEASURE);
  const std::vector<float> input = noise(32768);
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(input.begin(), input.end(), reinterpret_cast<float*>(a));
    state.ResumeTiming();
    fftwf_execute(plan);
    benchmark::DoNotOptimize(a);
  }
  fftwf_destroy_plan(plan);
  fftwf_free(a);
}
BENCHMARK(BM_Fftwf16384)->Arg(-1)->Arg(1)->ArgName("isgn");
#endif

}  // namespace

BENCHMARK_MAIN();
