// Reading one response in each file type through the entry the store uses: the
// 960000-frame stereo 24-bit 48 kHz response of the load benchmark as a WAV, an
// AIFF and a FLAC file. The FLAC file is written by the tests' writer with the
// coding an encoder picks for such noise at its usual settings (linear prediction
// of order 8, 16 Rice partitions per block of 4096), signed with its MD5, so that
// the figure includes the decoding, both CRCs and the signature.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/support/aiff_builder.h"
#include "tests/support/flac_writer.h"
#include "wavio/responsereader.h"

namespace {

constexpr std::uint32_t kFrames = 960000;

struct Files {
  std::string wave, aiff, flac;

  Files() {
    std::vector<std::vector<std::int32_t>> s(2);
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    for (std::uint32_t i = 0; i < kFrames; ++i) {
      const double envelope = std::exp(-static_cast<double>(i) / 96000.0) * 8388607.0;
      for (auto& channel : s) channel.push_back(static_cast<std::int32_t>(noise(rng) * envelope));
    }
    std::vector<std::uint8_t> wavData, aiffData;
    for (std::uint32_t i = 0; i < kFrames; ++i)
      for (const auto& channel : s) {
        const auto u = static_cast<std::uint32_t>(channel[i]);
        for (int k = 0; k < 3; ++k) wavData.push_back(static_cast<std::uint8_t>(u >> (8 * k)));
        for (int k = 2; k >= 0; --k) aiffData.push_back(static_cast<std::uint8_t>(u >> (8 * k)));
      }
    std::vector<std::uint8_t> w = {'R', 'I', 'F', 'F'};
    auto put = [&w](std::uint32_t v, int bytes) {
      for (int k = 0; k < bytes; ++k) w.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    };
    put(36 + static_cast<std::uint32_t>(wavData.size()), 4);
    w.insert(w.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(16, 4);  // the format chunk: PCM, 2 channels, 48 kHz, 6-byte frames of 24 bits
    put(1, 2);
    put(2, 2);
    put(48000, 4);
    put(48000 * 6, 4);
    put(6, 2);
    put(24, 2);
    w.insert(w.end(), {'d', 'a', 't', 'a'});
    put(static_cast<std::uint32_t>(wavData.size()), 4);
    w.insert(w.end(), wavData.begin(), wavData.end());

    wavtest::Aiff a;
    a.frames = kFrames;
    a.sampleSize = 24;
    a.rateHigh = 0x400EBB80;  // 48000
    a.samples = std::move(aiffData);

    flactest::Subframe lpc;
    lpc.kind = flactest::Subframe::Lpc;
    lpc.order = 8;
    lpc.coefficients = {60, -40, 30, -20, 15, -10, 5, -2};
    lpc.precision = 12;
    lpc.shift = 9;
    lpc.partitionOrder = 4;
    flactest::Stream stream;
    stream.bits = 24;
    stream.rate = 48000;
    stream.frames = {{10, {lpc}}};

    const std::string stem = (std::filesystem::temp_directory_path() /
                              ("tarn_bench_read_" + std::to_string(std::random_device()())))
                                 .string();
    wave = save(stem + ".wav", w);
    aiff = save(stem + ".aif", wavtest::aiffOf(a));
    flac = save(stem + ".flac", flactest::write(stream, s));
  }
  ~Files() {
    for (const std::string* p : {&wave, &aiff, &flac}) std::remove(p->c_str());
  }

  static std::string save(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    return path;
  }
};

const Files& files() {
  static const Files f;
  return f;
}

void read(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    std::uint32_t rate = 0;
    std::int32_t channels = 0;
    std::int32_t count = 0;
    std::vector<float> samples;
    try {
      samples = ReadResponseFile(path, rate, channels, count, 960001);
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      break;
    }
    benchmark::DoNotOptimize(samples.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kFrames);
}

void BM_ReadWave(benchmark::State& state) { read(state, files().wave); }
void BM_ReadAiff(benchmark::State& state) { read(state, files().aiff); }
void BM_ReadFlac(benchmark::State& state) { read(state, files().flac); }
BENCHMARK(BM_ReadWave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAiff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFlac)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
