// The zero-latency engine against the direct convolution of the prepared
// response, across block schedules, and the cases of the uniform engine's
// tests that concern what a reset, a bypass or a response switch leaves (the
// allocation counter runs both kinds in engine_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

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
  EXPECT_EQ(uniform.engine->latency(), layout::kLatency);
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
    // The first run also with instance offsets (which move every level's
    // block starts and the last level's pairs, and so the rounding, not the
    // result), one of them in the second block of a pair.
    for (std::int32_t offset : {0, 3 * 1152 + 77, 8192 + 3 * 1152 + 77}) {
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

TEST(EngineZero, ImpulseTimingAtEveryLevelBoundaryAndTheWholePredelayRange) {
  for (std::int32_t tap : {0, 127, 128, 511, 512, 4095, 4096, 16383, 16384, 30000}) {
    for (std::int32_t delay : {0, 16383}) {
      ZeroRig rig(1.0f, 1.0f, 1152);
      loadTaps(*rig.store, {{tap, 0.5f, 0.25f}}, tap + 1);
      ASSERT_TRUE(prepare(*rig.store));
      rig.inputs.delaySamples.store(delay);
      const std::size_t total = static_cast<std::size_t>(tap + delay + 300);
      const auto l = impulse(total, 0, 0.5f), r = impulse(total, 0, 0.5f);
      std::vector<float> outL, outR;
      rig.run(l, r, outL, outR, randomSizes(7, 50, 700));
      const std::size_t wetAt = static_cast<std::size_t>(tap + delay);
      for (std::size_t n = 0; n < total; ++n) {
        const float dry = n == 0 ? 0.5f : 0.0f;
        ASSERT_NEAR(outL[n], dry + (n == wetAt ? 0.25f : 0.0f), 1e-6)
            << "tap " << tap << " delay " << delay << " n " << n;
        ASSERT_NEAR(outR[n], dry + (n == wetAt ? 0.125f : 0.0f), 1e-6)
            << "tap " << tap << " delay " << delay << " n " << n;
      }
    }
  }
}

TEST(EngineZero, TheFirstCallAfterAResetHoldsTheReverbOfItsInput) {
  for (std::int32_t frames : {1, 5, 64, 4096}) {
    ZeroRig rig;
    loadTaps(*rig.store, {{0, 0.5f, 0.5f}, {3, 0.25f, -0.25f}, {3000, 0.125f, 0.125f}}, 3001);
    ASSERT_TRUE(prepare(*rig.store));
    // Some noise first, then the reset, then an impulse.
    const auto before = noise(10000, 20);
    std::vector<float> outL, outR;
    rig.run(before, before, outL, outR, {333});
    rig.engine->requestSuspendReset();
    const auto l = impulse(static_cast<std::size_t>(frames), 0);
    rig.run(l, l, outL, outR, {frames});
    for (std::int32_t n = 0; n < frames; ++n) {
      const float expected = n == 0 ? 0.5f : n == 3 ? 0.25f : n == 3000 ? 0.125f : 0.0f;
      ASSERT_NEAR(outL[static_cast<std::size_t>(n)], expected, 1e-6) << frames << " " << n;
      ASSERT_NEAR(outR[static_cast<std::size_t>(n)], n == 3 ? -expected : expected, 1e-6)
          << frames << " " << n;
    }
  }
}

TEST(EngineZero, NothingFromBeforeAClearABypassOrAResponseSwitchPlaysAfterIt) {
  // Noise through a response that reaches every level, then at a position
  // that falls on or between ticks, block starts and steps of the levels: a
  // clear, a suspend, a bypass, or the response withdrawn and a silent one
  // prepared (as a load between two calls does). With silence after it (and
  // no dry path) the output stays exactly 0.
  enum Event { kClear, kSuspend, kBypass, kSwitch };
  for (Event event : {kClear, kSuspend, kBypass, kSwitch}) {
    for (std::int32_t at : {0, 1, 127, 128, 2048 + 64, 5000, 8191}) {
      ZeroRig rig(0.0f, 1.0f, 2 * 1152);
      loadResponse(*rig.store, noise(40000, 30, 0.01f), noise(40000, 31, 0.01f));
      ASSERT_TRUE(prepare(*rig.store));
      const std::size_t switchAt = 3 * 8192 + static_cast<std::size_t>(at);
      const std::size_t total = switchAt + 7 * 8192;
      auto l = noise(total, 32), r = noise(total, 33);
      std::fill(l.begin() + static_cast<std::ptrdiff_t>(switchAt), l.end(), 0.0f);
      std::fill(r.begin() + static_cast<std::ptrdiff_t>(switchAt), r.end(), 0.0f);
      std::vector<float> outL(total), outR(total);
      std::size_t pos = 0;
      auto runTo = [&](std::size_t until) {
        while (pos < until) {
          const auto n = static_cast<std::int32_t>(std::min<std::size_t>(97, until - pos));
          const float* in[2] = {l.data() + pos, r.data() + pos};
          float* out[2] = {outL.data() + pos, outR.data() + pos};
          rig.engine->process(in, out, n, true);
          pos += static_cast<std::size_t>(n);
        }
      };
      runTo(switchAt);
      switch (event) {
        case kClear: rig.engine->requestClearBuffers(); break;
        case kSuspend: rig.engine->requestSuspendReset(); break;
        case kBypass:
          rig.inputs.bypass.store(1.0f);
          rig.engine->requestClearBuffers();
          break;
        case kSwitch:
          rig.store->WithdrawSpectra();
          loadTaps(*rig.store, {{0, 0.0f, 0.0f}}, 1);
          ASSERT_TRUE(prepare(*rig.store));
          break;
      }
      runTo(switchAt + 8192);
      if (event == kBypass) rig.inputs.bypass.store(0.0f);  // and back: nothing returns
      runTo(total);
      for (std::size_t n = switchAt; n < total; ++n) {
        ASSERT_EQ(outL[n], 0.0f) << event << " at " << at << ", " << n;
        ASSERT_EQ(outR[n], 0.0f) << event << " at " << at << ", " << n;
      }
      EXPECT_GT(rig.engine->stepsRun(), 0);
    }
  }
}

TEST(EngineZero, AResponsePreparedAnewWhileItPlaysTakesOverWhole) {
  // The response shaped anew while noise plays (as an EQ or shaping change
  // does, without withdrawing it): once the new form has taken over and what
  // the old one computed has played out, the output is that of an engine
  // that had the new form from the start, sample for sample (a form never
  // taken over, or state left from the old one, shows).
  const auto left = noise(40000, 40, 0.01f), right = noise(40000, 43, 0.01f);
  Shaping shorter;
  shorter.length = 0.6f;
  Shaping narrower;
  narrower.stereo = 0.3f;
  for (const Shaping& changed : {shorter, narrower}) {
    for (std::size_t at : {std::size_t{3 * 8192 + 777}, std::size_t{4 * 8192}}) {
      ZeroRig playing(0.0f, 1.0f, 1152), fresh(0.0f, 1.0f, 1152);
      for (auto* rig : {&playing, &fresh}) loadResponse(*rig->store, left, right);
      ASSERT_TRUE(prepare(*playing.store));
      ASSERT_TRUE(prepare(*fresh.store, changed));
      // Taken over within a pair of 8192-sample blocks; the old results play
      // for two more blocks.
      const std::size_t settled = at + 2 * 8192 + 3 * 8192;
      const std::size_t total = settled + 4 * 8192;
      const auto l = noise(total, 41), r = noise(total, 42);
      std::vector<float> outL(total), outR(total), refL, refR;
      playing.runCalls(l, r, outL, outR, {97}, [&](std::size_t k) {
        if ((k - 1) * 97 < at && at <= k * 97) {
          EXPECT_TRUE(prepare(*playing.store, changed));
        }
        return true;
      });
      fresh.run(l, r, refL, refR, {97});
      // The two forms differ before the change.
      EXPECT_FALSE(std::equal(outL.begin(), outL.begin() + static_cast<std::ptrdiff_t>(at),
                              refL.begin()));
      for (std::size_t n = settled; n < total; ++n) {
        ASSERT_EQ(outL[n], refL[n]) << at << ", " << n;
        ASSERT_EQ(outR[n], refR[n]) << at << ", " << n;
      }
    }
  }
}

TEST(EngineZero, EveryResultOfTheLastLevelIsComputedWithOneForm) {
  // Taps in the last level's first two partitions, an impulse at the start of
  // every one of its blocks: the result of block k holds the impulse of block
  // k through the first tap and that of block k - 1 through the second. Shaped
  // anew while it plays, each such pair of output samples is the old form's
  // or the new form's, never one of each, wherever the change falls.
  constexpr std::size_t kBlock = 8192, kFirst = 20000, kSecond = 28672, kAt = 100;
  constexpr std::size_t kTotal = 12 * kBlock;
  Shaping narrower;
  narrower.stereo = 0.3f;
  const std::vector<dsptest::Tap> taps = {{kFirst, 0.5f, 0.1f}, {kSecond, 0.25f, 0.4f}};
  std::vector<float> in(kTotal, 0.0f);
  for (std::size_t k = 0; k * kBlock + kAt < kTotal; ++k) in[k * kBlock + kAt] = 0.5f;
  std::vector<float> oldL, oldR, newL, newR;
  {
    ZeroRig before, after;
    for (auto* rig : {&before, &after}) loadTaps(*rig->store, taps, kSecond + 1);
    ASSERT_TRUE(prepare(*before.store));
    ASSERT_TRUE(prepare(*after.store, narrower));
    before.run(in, in, oldL, oldR, {64});
    after.run(in, in, newL, newR, {64});
  }
  // Changes at positions across both blocks of a pair.
  for (std::size_t change = 4 * kBlock; change < 7 * kBlock; change += 2752) {
    ZeroRig playing;
    loadTaps(*playing.store, taps, kSecond + 1);
    ASSERT_TRUE(prepare(*playing.store));
    std::vector<float> outL(kTotal), outR(kTotal);
    playing.runCalls(in, in, outL, outR, {64}, [&](std::size_t k) {
      if (k * 64 == change) {
        EXPECT_TRUE(prepare(*playing.store, narrower));
      }
      return true;
    });
    for (std::size_t k = 1; (k + 1) * kBlock + kFirst < kTotal; ++k) {
      const std::size_t first = k * kBlock + kAt + kFirst;
      const std::size_t second = (k - 1) * kBlock + kAt + kSecond;
      auto is = [&](const std::vector<float>& ref) {
        return std::abs(outL[first] - ref[first]) < 1e-5f &&
               std::abs(outL[second] - ref[second]) < 1e-5f;
      };
      ASSERT_NE(oldL[first], newL[first]);
      EXPECT_TRUE(is(oldL) || is(newL)) << "change at " << change << ", block " << k;
    }
  }
}

TEST(EngineZero, LoadingAndWithdrawnResponsesPlayDryOnly) {
  ZeroRig rig(1.0f, 1.0f);
  loadTaps(*rig.store, {{0, 0.5f, 0.5f}}, 1);
  ASSERT_TRUE(prepare(*rig.store));
  const auto l = impulse(1000, 0, 0.5f), r = impulse(1000, 0, 0.5f);
  std::vector<float> outL, outR;
  rig.inputs.loading.store(true);
  rig.run(l, r, outL, outR, {100});
  EXPECT_EQ(outL[0], 0.5f) << "dry only while loading";
  rig.inputs.loading.store(false);
  rig.run(l, r, outL, outR, {100});
  EXPECT_NEAR(outL[0], 0.75f, 1e-6) << "and the reverb at once afterwards";
  rig.store->WithdrawSpectra();
  rig.store->ready.store(true);  // even with a stale ready flag
  rig.run(l, r, outL, outR, {100});
  EXPECT_EQ(outL[0], 0.5f) << "a set from before the reset is never used";
  EXPECT_EQ(rig.engine->partitionsInUse(), -1);
}
