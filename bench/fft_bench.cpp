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

// Every benchmark runs a forward and a backward transform per iteration on the
// same buffer and scales it back, so the values stay bounded without copies in
// the timed loop; the counter "per_transform" is the time of one transform.

void setTransformCounter(benchmark::State& state) {
  state.counters["per_transform"] = benchmark::Counter(
      2, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void scale(std::vector<float>& a) {
  for (float& v : a) v *= 1.0f / 16384.0f;
}

// The transform in natural order, as cdft gives it.
void BM_Cdft16384(benchmark::State& state) {
  std::vector<std::int32_t> ip(8193, 0);
  std::vector<float> w(8193, 0.0f);
  std::vector<float> a = noise(32768);
  for (auto _ : state) {
    cdft(32768, -1, a.data(), ip.data(), w.data());
    cdft(32768, 1, a.data(), ip.data(), w.data());
    scale(a);
    benchmark::DoNotOptimize(a.data());
  }
  setTransformCounter(state);
}
BENCHMARK(BM_Cdft16384);

// The pair the engine uses: forward into bit-reversed order, backward from it.
void BM_Cdft16384BitReversed(benchmark::State& state) {
  std::vector<std::int32_t> ip(8193, 0);
  std::vector<float> w(8193, 0.0f);
  std::vector<float> a = noise(32768);
  for (auto _ : state) {
    cdftToBitReversed(32768, -1, a.data(), ip.data(), w.data());
    cdftFromBitReversed(32768, 1, a.data(), ip.data(), w.data());
    scale(a);
    benchmark::DoNotOptimize(a.data());
  }
  setTransformCounter(state);
}
BENCHMARK(BM_Cdft16384BitReversed);

#if TARN_HAVE_FFTW
void BM_Fftwf16384(benchmark::State& state) {
  auto* a = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * 16384));
  fftwf_plan forward = fftwf_plan_dft_1d(16384, a, a, FFTW_FORWARD, FFTW_MEASURE);
  fftwf_plan backward = fftwf_plan_dft_1d(16384, a, a, FFTW_BACKWARD, FFTW_MEASURE);
  std::vector<float> v = noise(32768);
  std::copy(v.begin(), v.end(), reinterpret_cast<float*>(a));
  float* f = reinterpret_cast<float*>(a);
  for (auto _ : state) {
    fftwf_execute(forward);
    fftwf_execute(backward);
    for (int k = 0; k < 32768; ++k) f[k] *= 1.0f / 16384.0f;
    benchmark::DoNotOptimize(a);
  }
  setTransformCounter(state);
  fftwf_destroy_plan(forward);
  fftwf_destroy_plan(backward);
  fftwf_free(a);
}
BENCHMARK(BM_Fftwf16384);
#endif

}  // namespace

BENCHMARK_MAIN();
