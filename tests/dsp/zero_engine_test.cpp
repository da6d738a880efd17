// The zero-latency engine against the direct convolution of the prepared
// response, across block schedules, and the cases of the uniform engine's
// tests that concern what a reset, a bypass or a response switch leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "alloc_counter.h"
#include "dsp/engine.h"
#include "dsp/wavfile.h"
#include "dsp_test_support.h"

using dsptest::impulse;
using dsptest::loadResponse;
using dsptest::loadTaps;
using dsptest::noise;
using dsptest::prepare;
using dsptest::randomSizes;
using dsptest::Shaping;

namespace {

struct ZeroRig : dsptest::Rig {
  explicit ZeroRig(float dry = 0.0f, float wet = 1.0f, std::int32_t offset = 0)
      : Rig(dry, wet, EngineKind::Zero, offset) {}
};

// Input that is silent but for a sparse set of random samples, so that the
// direct convolution with a long response stays cheap.
std::vector<float> sparseNoise(std::size_t n, unsigned seed, std::size_t every) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> value(-0.5f, 0.5f);
  std::uniform_int_distribution<std::size_t> skip(1, 2 * every - 1);
  std::vector<float> v(n, 0.0f);
  for (std::size_t i = 0; i < n; i += skip(gen)) v[i] = value(gen);
  return v;
}

// y[n] = sum h[k] x[n - k] in double precision, over the input's nonzero samples.
std::vector<double> direct(const std::vector<float>& x, const float* h, std::size_t taps) {
  std::vector<double> y(x.size(), 0.0);
  for (std::size_t m = 0; m < x.size(); ++m) {
    if (x[m] == 0.0f) continue;
    const std::size_t last = std::min(taps, x.size() - m);
    for (std::size_t k = 0; k < last; ++k) y[m + k] += static_cast<double>(h[k]) * x[m];
  }
  return y;
}

}  // namespace

TEST(EngineZero, LatencyIsZeroAndTheDryPathPlaysAtOnce) {
  ZeroRig rig(0.5f, 1.0f);
  EXPECT_EQ(rig.engine->latency(), 0);
  EXPECT_EQ(rig.engine->kind(), EngineKind::Zero);
  dsptest::Rig uniform;
  EXPECT_EQ(uniform.engine->latency(), TConvolutionEngine::kLatency);
  const auto l = noise(5000, 1), r = noise(5000, 2);
  std::vector<float> outL, outR;
  rig.run(l, r, outL, outR, randomSizes(3, 20, 500));
  for (std::size_t n = 0; n < l.size(); ++n) {
    ASSERT_EQ(outL[n], l[n] * 0.5f) << n;
    ASSERT_EQ(outR[n], r[n] * 0.5f) << n;
  }
  EXPECT_THROW(TConvolutionEngine(rig.inputs, *uniform.store, 44100, EngineKind::Zero),
               std::logic_error);
}

TEST(EngineZero, MatchesTheDirectConvolutionOfThePreparedResponseWhateverTheSchedule) {
  struct Case {
    std::size_t frames;  // of the response
    bool shaped;         // with an EQ and an envelope
  };
  const Case cases[] = {{1, false},    {63, false},   {64, true},     {65, false},
                        {8191, false}, {8193, true},  {150000, true}};
  std::vector<std::vector<std::int32_t>> schedules = {{1}, {7}, {64}, {511}, {4096}, {8192}};
  for (unsigned seed : {5u, 6u}) schedules.push_back(randomSizes(seed, 300, 8192));
  for (const Case& c : cases) {
    ZeroRig first;  // every schedule runs on a fresh engine with the same response
    // Small enough that the output stays below full scale (the mix clamps there).
    const auto scale = static_cast<float>(0.3 / std::sqrt(static_cast<double>(c.frames)));
    const auto hl = noise(c.frames, 10, scale), hr = noise(c.frames, 11, scale);
    Shaping s;
    if (c.shaped) {
      s.envelope = 0.5f;
      s.stereo = 0.7f;
      s.eq[0] = 0.3f, s.eq[1] = 0.2f, s.eq[2] = 0.7f, s.eq[3] = 0.9f;
    }
    loadResponse(*first.store, hl, hr);
    ASSERT_TRUE(prepare(*first.store, s));
    const std::size_t taps = static_cast<std::size_t>(first.store->PreparedLength());
    ASSERT_EQ(taps, (c.frames / 8192 + 2) * 8192);
    const std::size_t total = std::min<std::size_t>(taps + 20000, 120000);
    const auto l = sparseNoise(total, 12, c.frames > 10000 ? 40 : 3);
    const auto r = sparseNoise(total, 13, c.frames > 10000 ? 40 : 3);
    const auto yl = direct(l, first.store->PreparedResponse(0), taps);
    const auto yr = direct(r, first.store->PreparedResponse(1), taps);
    double peak = 0;
    for (std::size_t n = 0; n < total; ++n) peak = std::max({peak, std::fabs(yl[n]), std::fabs(yr[n])});

    std::vector<float> refL, refR;
    // The first run also with an instance offset (which moves every level's
    // block starts, and so the rounding, not the result).
    for (std::int32_t offset : {0, 3 * 1152 + 77}) {
      ZeroRig rig(0.0f, 1.0f, offset);
      loadResponse(*rig.store, hl, hr);
      ASSERT_TRUE(prepare(*rig.store, s));
      std::vector<float> outL, outR;
      rig.run(l, r, outL, outR, schedules[0]);
      double worst = 0;
      for (std::size_t n = 0; n < total; ++n)
        worst = std::max({worst, std::fabs(outL[n] - yl[n]), std::fabs(outR[n] - yr[n])});
      EXPECT_LT(worst, 1e-6 * peak) << c.frames << " frames, offset " << offset
                                    << ": below -120 dB of the peak";
      if (offset == 0) {
        refL = outL;
        refR = outR;
      }
    }
    for (std::size_t k = 1; k < schedules.size(); ++k) {
      ZeroRig rig;
      loadResponse(*rig.store, hl, hr);
      ASSERT_TRUE(prepare(*rig.store, s));
      std::vector<float> outL, outR;
      rig.run(l, r, outL, outR, schedules[k]);
      for (std::size_t n = 0; n < total; ++n) {
        // The host's cutting of the blocks changes nothing, not even rounding.
        ASSERT_EQ(outL[n], refL[n]) << c.frames << " frames, schedule " << k << ", " << n;
        ASSERT_EQ(outR[n], refR[n]) << c.frames << " frames, schedule " << k << ", " << n;
      }
    }
  }
}
