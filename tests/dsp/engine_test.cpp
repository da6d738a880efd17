#include "dsp/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "dsp/aligned.h"
#include "dsp/wavfile.h"
#include "alloc_counter.h"
#include "dsp_test_support.h"
#include "simd_path.h"

using dsptest::loadResponse;
using dsptest::loadTaps;
using dsptest::makeStore;
using dsptest::noise;
using dsptest::prepare;
using dsptest::Shaping;
using dsptest::impulse;
using dsptest::randomSizes;
using dsptest::Rig;
using dsptest::Tap;

namespace {

constexpr std::int32_t kLatency = layout::kLatency;

// y[n] = sum h[k] x[n - latency - k], in double precision.
std::vector<double> directConvolution(const std::vector<float>& x, const std::vector<float>& h,
                                      std::size_t latency) {
  std::vector<double> y(x.size(), 0.0);
  for (std::size_t n = latency; n < x.size(); ++n) {
    const std::size_t last = std::min(h.size() - 1, n - latency);
    double sum = 0;
    for (std::size_t k = 0; k <= last; ++k) sum += static_cast<double>(h[k]) * x[n - latency - k];
    y[n] = sum;
  }
  return y;
}

}  // namespace

TEST(Engine, WithoutResponseOnlyTheDelayedDryPathPlays) {
  Rig rig(0.5f, 1.0f);
  const auto l = noise(40000, 1, 1.5f), r = noise(40000, 2, 1.5f);
  std::vector<float> outL, outR;
  rig.run(l, r, outL, outR, randomSizes(3, 50));
  for (std::size_t n = 0; n < l.size(); ++n) {
    const float expectL = n < kLatency ? 0.0f : std::clamp(l[n - kLatency] * 0.5f, -1.0f, 1.0f);
    const float expectR = n < kLatency ? 0.0f : std::clamp(r[n - kLatency] * 0.5f, -1.0f, 1.0f);
    ASSERT_EQ(outL[n], expectL) << n;
    ASSERT_EQ(outR[n], expectR) << n;
  }
  EXPECT_EQ(rig.engine->stepsRun(), 0);
  EXPECT_EQ(rig.engine->partitionsInUse(), -1);
}

TEST(Engine, AccumulatingCallAddsToTheOutputs) {
  Rig rig(1.0f, 0.0f);
  std::vector<float> l = impulse(20000, 0, 0.25f), r(20000, 0.0f);
  std::vector<float> outL(20000, 0.5f), outR(20000, 0.5f);
  for (std::size_t pos = 0; pos < 20000; pos += 1000) {
    const float* in[2] = {l.data() + pos, r.data() + pos};
    float* out[2] = {outL.data() + pos, outR.data() + pos};
    rig.engine->process(in, out, 1000, false);
  }
  EXPECT_EQ(outL[kLatency], 0.75f);
  EXPECT_EQ(outL[kLatency + 1], 0.5f);
  EXPECT_EQ(outR[kLatency], 0.5f);
}

TEST(Engine, ImpulseTiming) {
  struct Case {
    std::int32_t tap;          // 8192 m + d
    std::int32_t delaySamples;
  };
  const Case cases[] = {{0, 0}, {100, 0}, {8191, 0}, {8192, 0}, {2 * 8192 + 5000, 0},
                        {0, 16383}, {3 * 8192 + 1, 1234}};
  for (const Case& c : cases) {
    Rig rig(1.0f, 1.0f);
    loadTaps(*rig.store, {{c.tap, 1.0f, 1.0f}}, c.tap + 1);
    ASSERT_TRUE(prepare(*rig.store));
    ASSERT_EQ(rig.store->noOfusedFFTBuffers.load(), c.tap / 8192);
    rig.inputs.delaySamples.store(c.delaySamples);
    const std::size_t total = static_cast<std::size_t>(kLatency + c.tap + c.delaySamples + 9000);
    const auto l = impulse(total, 0, 0.5f), r = impulse(total, 0, 0.5f);
    std::vector<float> outL, outR;
    rig.run(l, r, outL, outR, {512});
    const std::size_t wetAt = static_cast<std::size_t>(kLatency + c.tap + c.delaySamples);
    for (std::size_t n = 0; n < total; ++n) {
      float expected = 0.0f;
      if (n == static_cast<std::size_t>(kLatency)) expected += 0.5f;  // the dry path
      if (n == wetAt) expected += 0.5f;
      ASSERT_NEAR(outL[n], expected, 1e-6) << "tap " << c.tap << " delay " << c.delaySamples << " n " << n;
      ASSERT_NEAR(outR[n], expected, 1e-6) << "tap " << c.tap << " delay " << c.delaySamples << " n " << n;
    }
  }
}

TEST(Engine, DenseResponseMatchesDirectConvolutionWhateverTheBlockSizes) {
  Rig rig;
  const auto hl = noise(3000, 10, 0.01f), hr = noise(3000, 11, 0.01f);
  loadResponse(*rig.store, hl, hr);
  ASSERT_TRUE(prepare(*rig.store));
  const auto l = noise(50000, 12, 0.5f), r = noise(50000, 13, 0.5f);
  const auto yl = directConvolution(l, hl, kLatency), yr = directConvolution(r, hr, kLatency);

  std::vector<float> refL, refR;
  {
    Rig once;
    loadResponse(*once.store, hl, hr);
    ASSERT_TRUE(prepare(*once.store));
    once.run(l, r, refL, refR, {50000});
  }
  for (unsigned seed : {20u, 21u, 22u}) {
    Rig cut;
    loadResponse(*cut.store, hl, hr);
    ASSERT_TRUE(prepare(*cut.store));
    std::vector<float> outL, outR;
    cut.run(l, r, outL, outR, randomSizes(seed, 200));
    double worst = 0;
    for (std::size_t n = 0; n < l.size(); ++n) {
      worst = std::max({worst, std::fabs(outL[n] - yl[n]), std::fabs(outR[n] - yr[n])});
      // The host's cutting of the blocks changes nothing, not even rounding.
      ASSERT_EQ(outL[n], refL[n]) << seed << " " << n;
      ASSERT_EQ(outR[n], refR[n]) << seed << " " << n;
    }
    EXPECT_LT(worst, 2e-5) << seed;
  }
}

TEST(Engine, SparseLongResponseIsASumOfShiftedCopies) {
  // Taps spread over eight partitions, different on the two sides.
  const std::vector<Tap> taps = {{0, 0.2f, -0.1f},     {777, 0.1f, 0.3f},  {8191, -0.2f, 0.1f},
                                 {8192, 0.15f, 0.0f},  {20000, 0.0f, -0.2f}, {40000, 0.1f, 0.1f},
                                 {61234, -0.3f, 0.05f}, {65000, 0.05f, 0.2f}};
  Rig rig;
  loadTaps(*rig.store, taps, 65001);
  ASSERT_TRUE(prepare(*rig.store));
  ASSERT_EQ(rig.store->noOfusedFFTBuffers.load(), 7);
  const auto l = noise(120000, 30, 0.5f), r = noise(120000, 31, 0.5f);
  std::vector<float> outL, outR;
  rig.run(l, r, outL, outR, randomSizes(32, 300));
  double worst = 0;
  for (std::size_t n = kLatency; n < l.size(); ++n) {
    double el = 0, er = 0;
    for (const Tap& t : taps) {
      const std::size_t shift = static_cast<std::size_t>(kLatency + t.index);
      if (n >= shift) {
        el += static_cast<double>(t.left) * l[n - shift];
        er += static_cast<double>(t.right) * r[n - shift];
      }
    }
    worst = std::max({worst, std::fabs(outL[n] - el), std::fabs(outR[n] - er)});
  }
  EXPECT_LT(worst, 2e-5);
}

TEST(Engine, ChannelsStaySeparate) {
  Rig rig;
  loadTaps(*rig.store, {{0, 0.5f, 0.0f}, {3000, 0.2f, 0.7f}, {9000, -0.4f, 0.3f}}, 9001);
  ASSERT_TRUE(prepare(*rig.store));
  const auto l = noise(60000, 40, 0.5f);
  const std::vector<float> r(60000, 0.0f);
  std::vector<float> outL, outR;
  rig.run(l, r, outL, outR);
  float loudestRight = 0, loudestLeft = 0;
  for (std::size_t n = 0; n < l.size(); ++n) {
    loudestRight = std::max(loudestRight, std::fabs(outR[n]));
    loudestLeft = std::max(loudestLeft, std::fabs(outL[n]));
  }
  EXPECT_GT(loudestLeft, 0.1f);
  EXPECT_LT(loudestRight, 1e-5f);
}

TEST(Engine, InputWidth) {
  struct Case {
    float routing, left, right;  // wet outputs of a left impulse of 1.0
  };
  for (const Case& c : {Case{1.0f, 1.0f, 0.0f}, Case{0.0f, 0.5f, 0.5f}, Case{0.5f, 0.75f, 0.25f}}) {
    Rig rig(1.0f, 1.0f);
    loadTaps(*rig.store, {{100, 1.0f, 1.0f}}, 101);
    ASSERT_TRUE(prepare(*rig.store));
    rig.inputs.stereoRouting.store(c.routing);
    const auto l = impulse(30000, 0);
    const std::vector<float> r(30000, 0.0f);
    std::vector<float> outL, outR;
    rig.run(l, r, outL, outR);
    EXPECT_EQ(outL[kLatency], 1.0f) << "the dry path is never mixed";
    EXPECT_EQ(outR[kLatency], 0.0f);
    EXPECT_NEAR(outL[kLatency + 100], c.left, 1e-6) << c.routing;
    EXPECT_NEAR(outR[kLatency + 100], c.right, 1e-6) << c.routing;
  }
}

TEST(Engine, StepPositions) {
  // A block's work: the forward transform in eight parts and the split, the
  // products in groups of two partitions (three in the last when their count
  // is odd), a group in four steps, one per range of bins; the build, the
  // inverse transform in eight parts and the scaling, at evenly spread
  // positions. Even at N = 117 the steps lie at least 32 samples apart, so
  // that no 32-frame call runs two and no 64-frame call more than two.
  struct Case {
    std::int32_t highestIndex;
    std::int32_t n;
    std::int32_t steps;
  };
  const Case cases[] = {{100, 0, 23},     {20000, 2, 23},     {30000, 3, 27},
                        {213000, 26, 71}, {960000, 117, 255}};
  for (const Case& c : cases) {
    Rig rig;
    loadResponse(*rig.store, {0.5f}, {0.5f});
    rig.store->number_of_Stereo_Samples = c.highestIndex;
    ASSERT_TRUE(prepare(*rig.store));
    ASSERT_EQ(rig.store->noOfusedFFTBuffers.load(), c.n);
    std::vector<std::int32_t> positions;
    const float zero = 0.0f;
    float outL, outR;
    const float* in[2] = {&zero, &zero};
    float* out[2] = {&outL, &outR};
    for (std::int32_t pos = 0; pos < 2 * 8192; ++pos) {
      const std::int64_t before = rig.engine->stepsRun();
      rig.engine->process(in, out, 1, true);
      if (rig.engine->stepsRun() != before) positions.push_back(pos);
    }
    const std::int32_t steps = c.steps;
    ASSERT_EQ(positions.size(), static_cast<std::size_t>(2 * steps));
    for (std::int32_t s = 0; s < steps; ++s) {
      EXPECT_EQ(positions[static_cast<std::size_t>(s)], s * 8192 / steps);
      EXPECT_EQ(positions[static_cast<std::size_t>(s + steps)], 8192 + s * 8192 / steps);
    }
    for (std::size_t k = 1; k < positions.size(); ++k)
      EXPECT_GE(positions[k] - positions[k - 1], 32) << k;
    EXPECT_EQ(rig.engine->partitionsInUse(), c.n);
  }
}

TEST(Engine, GainRamps) {
  Rig rig(1.0f, 0.0f);
  const float zero = 0.0f;
  float o0, o1;
  const float* in[2] = {&zero, &zero};
  float* out[2] = {&o0, &o1};
  // A ramp needs a sample played before it: until then a change is in force at once.
  rig.engine->process(in, out, 1, true);
  rig.inputs.wet.store(1.0f);
  rig.engine->startWetRamp();
  EXPECT_EQ(rig.engine->wetRampCount(), TConvolutionEngine::kRampLength);
  rig.engine->process(in, out, 1, true);
  EXPECT_EQ(rig.engine->wetRampCount(), 5511);
  EXPECT_NEAR(rig.engine->wetGain(), 1.0 / 5512, 1e-7) << "the first sample moves 1/5512 of the way";
  std::vector<float> silence(5510, 0.0f), sink(5510);
  const float* ins[2] = {silence.data(), silence.data()};
  float* outs[2] = {sink.data(), sink.data()};
  rig.engine->process(ins, outs, 5510, true);
  EXPECT_LT(rig.engine->wetGain(), 1.0f);
  rig.engine->process(in, out, 1, true);
  EXPECT_EQ(rig.engine->wetRampCount(), 0);
  EXPECT_EQ(rig.engine->wetGain(), 1.0f);

  // Dry: Mute Dry sets the target to 0; a ramp starts from the gain in force.
  rig.inputs.muteDry.store(1.0f);
  rig.engine->startDryRamp();
  rig.engine->process(ins, outs, 2756, true);
  EXPECT_NEAR(rig.engine->dryGain(), 0.5f, 1e-6);
  // A suspend ends the ramps at once.
  rig.engine->requestSuspendReset();
  rig.engine->process(in, out, 1, true);
  EXPECT_EQ(rig.engine->dryRampCount(), 0);
  EXPECT_EQ(rig.engine->dryGain(), 0.0f);
}

TEST(Engine, BypassPlaysDryAndClearsTheTail) {
  Rig rig(1.0f, 1.0f);
  loadTaps(*rig.store, {{0, 0.5f, 0.5f}, {20000, 0.5f, 0.5f}}, 20001);
  ASSERT_TRUE(prepare(*rig.store));
  std::vector<float> l = impulse(120000, 0), r = impulse(120000, 0);
  std::vector<float> outL(l.size()), outR(l.size());
  auto runRange = [&](std::size_t from, std::size_t to) {
    for (std::size_t pos = from; pos < to; pos += 256) {
      const float* in[2] = {l.data() + pos, r.data() + pos};
      float* out[2] = {outL.data() + pos, outR.data() + pos};
      rig.engine->process(in, out, static_cast<std::int32_t>(std::min<std::size_t>(256, to - pos)), true);
    }
  };
  runRange(0, kLatency + 1024);
  EXPECT_NEAR(outL[kLatency], 1.5f > 1.0f ? 1.0f : 1.5f, 1e-6) << "dry 1 + wet 0.5, clamped";
  // Bypass on before the second tap: the host clears the buffers and ramps.
  rig.inputs.bypass.store(1.0f);
  rig.engine->requestClearBuffers();
  rig.engine->startWetRamp();
  runRange(kLatency + 1024, 60000);
  for (std::size_t n = kLatency + 1024; n < 60000; ++n) ASSERT_EQ(outL[n], 0.0f) << n;
  EXPECT_LT(rig.engine->wetPeak(0), 0.1f) << "the wet meter falls";
  // Bypass off again: nothing from before the bypass comes back.
  rig.inputs.bypass.store(0.0f);
  rig.engine->startWetRamp();
  runRange(60000, 120000);
  for (std::size_t n = 60000; n < 120000; ++n) ASSERT_EQ(outL[n], 0.0f) << n;
}

TEST(Engine, ClipFlagAndClamp) {
  struct Case {
    float input;
    bool clips;
  };
  const float above = std::nextafter(1.0f, 2.0f);
  for (const Case& c : {Case{1.0f, false}, Case{above, true}, Case{-1.0f, false}, Case{-above, true}}) {
    Rig rig(0.0f, 1.0f);
    loadTaps(*rig.store, {{0, 1.0f, 1.0f}}, 1);
    ASSERT_TRUE(prepare(*rig.store));
    const auto l = impulse(20000, 0, c.input), r = impulse(20000, 0, c.input);
    std::vector<float> outL, outR;
    rig.run(l, r, outL, outR);
    EXPECT_EQ(rig.engine->clipped(), c.clips) << c.input;
    EXPECT_EQ(std::fabs(outL[kLatency]), 1.0f) << c.input;
    rig.engine->clearClipped();
    EXPECT_FALSE(rig.engine->clipped());
  }
  // A dry value beyond full scale is clamped and never sets the flag.
  Rig dryOnly(1.0f, 0.0f);
  const auto l = impulse(20000, 0, 1.5f), r = impulse(20000, 0, -3.0f);
  std::vector<float> outL, outR;
  dryOnly.run(l, r, outL, outR);
  EXPECT_EQ(outL[kLatency], 1.0f);
  EXPECT_EQ(outR[kLatency], -1.0f);
  EXPECT_FALSE(dryOnly.engine->clipped());
}

TEST(Engine, Meters) {
  Rig rig(1.0f, 1.0f);
  loadTaps(*rig.store, {{0, 1.0f, 1.0f}}, 1);
  ASSERT_TRUE(prepare(*rig.store));
  auto l = impulse(kLatency + 1, 0, -0.5f), r = impulse(kLatency + 1, 0, 0.25f);
  std::vector<float> outL, outR;
  rig.run(l, r, outL, outR);
  EXPECT_NEAR(rig.engine->wetPeak(0), 0.5f, 1e-6);
  EXPECT_NEAR(rig.engine->wetPeak(1), 0.25f, 1e-6);
  EXPECT_NEAR(rig.engine->dryPeak(0), 0.5f, 1e-6);
  EXPECT_NEAR(rig.engine->dryPeak(1), 0.25f, 1e-6);
  // Half in 0.3 s at 44.1 kHz.
  std::vector<float> silence(13230, 0.0f);
  rig.run(silence, silence, outL, outR, {13230});
  EXPECT_NEAR(rig.engine->wetPeak(0), 0.25f, 1e-4);
  EXPECT_NEAR(rig.engine->dryPeak(1), 0.125f, 1e-4);
  // A held peak below the floor becomes 0 at once, not gradually.
  std::vector<float> longSilence(200000, 0.0f), sinkL, sinkR;
  float lastSeen = 1.0f;
  bool sawFloor = false;
  for (std::size_t pos = 0; pos < longSilence.size(); pos += 64) {
    const float* in[2] = {longSilence.data(), longSilence.data()};
    float o[64], o2[64];
    float* out[2] = {o, o2};
    rig.engine->process(in, out, 64, true);
    const float p = rig.engine->wetPeak(0);
    if (p == 0.0f) {
      sawFloor = true;
      EXPECT_GE(lastSeen, 0.00099f);
      break;
    }
    lastSeen = p;
  }
  EXPECT_TRUE(sawFloor);
}

TEST(Engine, LoadingAndWithdrawnResponsesPlayDryOnly) {
  Rig rig(1.0f, 1.0f);
  loadTaps(*rig.store, {{0, 0.5f, 0.5f}}, 1);
  ASSERT_TRUE(prepare(*rig.store));
  const auto l = impulse(40000, 0, 0.5f), r = impulse(40000, 0, 0.5f);
  std::vector<float> outL, outR;
  rig.inputs.loading.store(true);
  rig.run(l, r, outL, outR);
  EXPECT_EQ(outL[kLatency], 0.5f) << "dry only while loading";
  EXPECT_EQ(rig.engine->stepsRun(), 0);

  rig.inputs.loading.store(false);
  rig.store->WithdrawSpectra();  // what a reset does first
  rig.store->ready.store(true);  // even with a stale ready flag
  rig.run(l, r, outL, outR);
  EXPECT_EQ(outL[kLatency], 0.5f) << "a set from before the reset is never used";
  EXPECT_EQ(rig.engine->partitionsInUse(), -1);
}

TEST(Engine, ProcessingAllocatesNothing) {
  // Either kind, through clears, a ramp and a bypass switched on and off.
  for (EngineKind kind : {EngineKind::Uniform, EngineKind::Zero}) {
    Rig rig(0.7f, 0.7f, kind);
    loadResponse(*rig.store, noise(30000, 50, 0.1f), noise(30000, 51, 0.1f));
    ASSERT_TRUE(prepare(*rig.store));
    const auto l = noise(70000, 52, 0.5f), r = noise(70000, 53, 0.5f);
    std::vector<float> outL(l.size()), outR(l.size());
    const auto sizes = randomSizes(54, 100);
    const long before = dsptest::allocationCount();
    rig.runCalls(l, r, outL, outR, sizes, [&](std::size_t k) {
      if (k == 5) rig.engine->requestClearBuffers();
      if (k == 9) rig.engine->startWetRamp();
      if (k == 12) rig.inputs.bypass.store(1.0f);
      if (k == 14) rig.inputs.bypass.store(0.0f);
      return k % 2 == 0;
    });
    EXPECT_EQ(dsptest::allocationCount(), before);
    EXPECT_GT(rig.engine->stepsRun(), 20);
  }
}

TEST(Engine, PreparationOnAnotherThreadSwitchesWholeBlocks) {
  // The response: taps at the starts of six partitions on the left; the right
  // is silent. Stereo 1 keeps it so; stereo 0 makes both sides half of it.
  // With every tap at a partition start, each 8192-sample output period is the
  // first half of one block result alone, so every period must match one of
  // the two responses, never a mixture.
  const std::vector<Tap> taps = {{0, 0.3f, 0.0f},     {8192, 0.2f, 0.0f}, {16384, 0.1f, 0.0f},
                                 {24576, -0.2f, 0.0f}, {32768, 0.1f, 0.0f}, {40960, 0.1f, 0.0f}};
  Rig rig;
  loadTaps(*rig.store, taps, 40961);
  ASSERT_TRUE(prepare(*rig.store));
  ASSERT_EQ(rig.store->noOfusedFFTBuffers.load(), 5);

  const std::size_t total = 64 * 8192;
  const auto l = noise(total, 60, 0.5f);
  const auto r = l;
  std::vector<float> outL(total), outR(total);
  std::atomic<bool> stop{false};
  std::atomic<int> preparations{0};
  std::thread preparer([&] {
    Shaping s;
    bool wide = true;
    while (!stop.load()) {
      wide = !wide;
      s.stereo = wide ? 1.0f : 0.0f;
      if (prepare(*rig.store, s)) preparations.fetch_add(1);
    }
  });
  for (std::size_t pos = 0; pos < total; pos += 300) {
    const auto n = static_cast<std::int32_t>(std::min<std::size_t>(300, total - pos));
    const float* in[2] = {l.data() + pos, r.data() + pos};
    float* out[2] = {outL.data() + pos, outR.data() + pos};
    rig.engine->process(in, out, n, true);
    // Now and then leave the preparer some time, so that the response changes
    // many times during the run whatever the speeds of the two sides. Whole
    // milliseconds: Windows threads sleep in milliseconds, and shorter sleeps
    // there return at once.
    if (pos % 2400 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  stop.store(true);
  preparer.join();
  EXPECT_GT(preparations.load(), 4);

  // The two candidate outputs.
  std::vector<double> full(total, 0.0);
  for (std::size_t n = 0; n < total; ++n)
    for (const Tap& t : taps) {
      const std::size_t shift = static_cast<std::size_t>(kLatency + t.index);
      if (n >= shift) full[n] += static_cast<double>(t.left) * l[n - shift];
    }
  int withOld = 0, withNew = 0;
  for (std::size_t block = 2; block < total / 8192; ++block) {
    bool wide = true, narrow = true;
    for (std::size_t n = block * 8192; n < (block + 1) * 8192; ++n) {
      wide = wide && std::fabs(outL[n] - full[n]) < 1e-4 && std::fabs(outR[n]) < 1e-4;
      narrow = narrow && std::fabs(outL[n] - full[n] / 2) < 1e-4 &&
               std::fabs(outR[n] - full[n] / 2) < 1e-4;
    }
    EXPECT_TRUE(wide || narrow) << "block " << block << " mixes two responses";
    withOld += wide;
    withNew += narrow;
  }
  EXPECT_GT(withOld, 0);
  EXPECT_GT(withNew, 0);
}

TEST(AlignedFloats, EveryUseGivesAZeroedAlignedArrayOfTheSize) {
  // Small and large, plain and streamed (large streamed arrays take another
  // allocation); a second allocate replaces the first.
  using Use = TAlignedFloats::Use;
  struct Case {
    std::size_t count;
    Use use;
  };
  const std::size_t large = (std::size_t{5} << 20) + 3;
  for (const Case& c : {Case{1, Use::Plain}, Case{3000, Use::Streamed}, Case{large, Use::Streamed},
                        Case{large, Use::Plain}}) {
    TAlignedFloats a(7, Use::Streamed);
    a.data()[6] = 1.0f;
    a.allocate(c.count, c.use);
    ASSERT_EQ(a.size(), c.count);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a.data()) % 64, 0u) << c.count;
    EXPECT_TRUE(std::all_of(a.data(), a.data() + c.count, [](float v) { return v == 0.0f; }))
        << c.count;
    std::fill(a.data(), a.data() + c.count, 2.0f);
    EXPECT_EQ(a.data()[c.count - 1], 2.0f);
  }
}

TEST(Engine, TheMixGivesTheSameBitsOnEveryVectorPath) {
  // The dry path alone (no response): the line or the direct path, the gains
  // while they ramp and after, the clamp of loud and the silence of
  // non-finite input, replacing and accumulating calls of odd sizes, and the
  // meters after every call.
  auto input = noise(20000, 81, 2.5f);
  input[5] = std::numeric_limits<float>::quiet_NaN();
  input[9001] = std::numeric_limits<float>::infinity();
  const auto other = noise(20000, 82, 0.5f);
  const std::vector<std::int32_t> sizes = randomSizes(83, 200, 700);
  for (EngineKind kind : {EngineKind::Uniform, EngineKind::Zero}) {
    std::vector<float> reference;
    for (simd::Path path : dsptest::availablePaths()) {
      dsptest::PathGuard guard(path);
      Rig rig(0.7f, 0.5f, kind);
      rig.inputs.stereoRouting.store(0.25f);
      std::vector<float> outL(input.size(), 0.125f), outR(input.size(), -0.125f), seen;
      rig.runCalls(input, other, outL, outR, sizes, [&](std::size_t k) {
        seen.push_back(rig.engine->dryPeak(0));
        seen.push_back(rig.engine->dryPeak(1));
        if (k == 3) {
          rig.inputs.dry.store(0.2f);
          rig.engine->startDryRamp();
        }
        return k % 5 != 0;
      });
      seen.insert(seen.end(), outL.begin(), outL.end());
      seen.insert(seen.end(), outR.begin(), outR.end());
      if (reference.empty()) {
        reference = seen;
        continue;
      }
      ASSERT_EQ(seen.size(), reference.size());
      for (std::size_t n = 0; n < seen.size(); ++n)
        ASSERT_EQ(std::bit_cast<std::uint32_t>(seen[n]),
                  std::bit_cast<std::uint32_t>(reference[n]))
            << simd::Name(path) << " kind " << static_cast<int>(kind) << " at " << n;
    }
  }
}

TEST(Engine, HostBuffersMayBeTheSameForInputAndOutput) {
  // Hosts often process in place. The result must equal processing with
  // separate buffers, for both the replacing and the accumulating call.
  for (bool replacing : {true, false}) {
    Rig separate(0.8f, 0.9f), inPlace(0.8f, 0.9f);
    for (Rig* rig : {&separate, &inPlace}) {
      loadTaps(*rig->store, {{0, 0.5f, 0.25f}, {300, 0.25f, 0.5f}}, 301);
      ASSERT_TRUE(prepare(*rig->store));
      rig->inputs.delaySamples.store(7);
    }
    const auto l = noise(40000, 70, 0.5f), r = noise(40000, 71, 0.5f);
    std::vector<float> outL(l.size(), 0.125f), outR(l.size(), 0.125f);
    std::vector<float> bufL = l, bufR = r;
    for (std::size_t pos = 0; pos < l.size(); pos += 1000) {
      const float* in[2] = {l.data() + pos, r.data() + pos};
      float* out[2] = {outL.data() + pos, outR.data() + pos};
      separate.engine->process(in, out, 1000, replacing);
      float* both[2] = {bufL.data() + pos, bufR.data() + pos};
      const float* bothIn[2] = {both[0], both[1]};
      inPlace.engine->process(bothIn, both, 1000, replacing);
    }
    for (std::size_t n = 0; n < l.size(); ++n) {
      const float expectL = replacing ? outL[n] : outL[n] - 0.125f + l[n];
      const float expectR = replacing ? outR[n] : outR[n] - 0.125f + r[n];
      ASSERT_NEAR(bufL[n], expectL, 1e-6) << replacing << " " << n;
      ASSERT_NEAR(bufR[n], expectR, 1e-6) << replacing << " " << n;
    }
  }
}

namespace {

// Calls of `size` frames until the block position `until` (counted from the
// first call of the rig), replacing the outputs; the outputs are kept.
struct Feed {
  Rig& rig;
  std::vector<float> l, r, outL, outR;
  std::size_t pos = 0;
  Feed(Rig& target, std::vector<float> left, std::vector<float> right)
      : rig(target), l(std::move(left)), r(std::move(right)), outL(l.size()), outR(l.size()) {}
  void runTo(std::size_t until, std::size_t size = 256) {
    while (pos < until) {
      const auto n = static_cast<std::int32_t>(std::min(size, until - pos));
      const float* in[2] = {l.data() + pos, r.data() + pos};
      float* out[2] = {outL.data() + pos, outR.data() + pos};
      rig.engine->process(in, out, n, true);
      pos += static_cast<std::size_t>(n);
    }
  }
  // The first sample from `from` on whose size exceeds `limit`, or -1.
  std::ptrdiff_t firstSound(std::size_t from, float limit = 0.0f) const {
    for (std::size_t n = from; n < outL.size(); ++n)
      if (std::fabs(outL[n]) > limit || std::fabs(outR[n]) > limit)
        return static_cast<std::ptrdiff_t>(n);
    return -1;
  }
};

// Noise up to `until`, silence afterwards.
std::vector<float> noiseThenSilence(std::size_t total, std::size_t until, unsigned seed) {
  auto v = noise(total, seed, 0.5f);
  std::fill(v.begin() + static_cast<std::ptrdiff_t>(until), v.end(), 0.0f);
  return v;
}

}  // namespace

TEST(Engine, NothingFromBeforeAClearPlaysAfterIt) {
  // N = 13: 18 steps per block. A clear (a suspend, or Bypass switched on) at
  // any block position, the inverse transform's step and the scaling step
  // included, leaves nothing of the earlier input: with silence after the
  // clear and no predelay, the output stays exactly 0.
  Rig rig(0.0f, 1.0f);
  loadTaps(*rig.store, {{0, 0.5f, 0.4f}, {13 * 8192 + 5, 0.3f, -0.2f}}, 13 * 8192 + 6);
  ASSERT_TRUE(prepare(*rig.store));
  ASSERT_EQ(rig.store->noOfusedFFTBuffers.load(), 13);
  std::vector<std::int32_t> positions;
  for (std::int32_t s = 0; s < 18; ++s) {
    const std::int32_t at = s * 8192 / 18;
    for (std::int32_t d : {0, 1, 2}) positions.push_back(at + d);
  }
  for (std::int32_t p : {6827, 7000, 7281, 8191}) positions.push_back(p);
  for (bool suspend : {false, true}) {
    for (std::int32_t p : positions) {
      // Four blocks of noise fill the pipeline, then the clear at position p of
      // the fifth block.
      const std::size_t clearAt = 4 * 8192 + static_cast<std::size_t>(p);
      const std::size_t total = clearAt + 20 * 8192;
      Feed feed(rig, noiseThenSilence(total, clearAt, 80), noiseThenSilence(total, clearAt, 81));
      feed.runTo(clearAt, 97);
      if (suspend)
        rig.engine->requestSuspendReset();
      else
        rig.engine->requestClearBuffers();
      feed.runTo(total, 97);
      EXPECT_EQ(feed.firstSound(clearAt), -1) << (suspend ? "suspend" : "clear") << " at " << p;
      // Let the next case start with the rig at a block start.
      std::vector<float> pad(8192 - static_cast<std::size_t>(p) % 8192, 0.0f), sink(pad.size());
      const float* in[2] = {pad.data(), pad.data()};
      float* out[2] = {sink.data(), sink.data()};
      if (p % 8192 != 0) rig.engine->process(in, out, static_cast<std::int32_t>(pad.size()), true);
    }
  }
}

TEST(Engine, ABlockWhoseScheduleDidNotCompleteLeavesNothingBehind) {
  // A response switch in the middle of a block (the old set withdrawn, a new
  // one prepared, as a load between two processing calls does): the rest of
  // that block plays no wet signal, and no earlier block result plays again.
  // The old response is a single tap at 0, so every block result's second half
  // is 0 but for the transforms' rounding; the new response is silent. A switch
  // before the block's result is complete leaves the output at that rounding
  // level from the switch on.
  for (std::int32_t switchAt : {1, 2000, 3276, 4000, 4914}) {
    Rig rig(0.0f, 1.0f);
    loadTaps(*rig.store, {{0, 0.5f, 0.5f}}, 1);
    ASSERT_TRUE(prepare(*rig.store));
    const std::size_t at = 5 * 8192 + static_cast<std::size_t>(switchAt);
    const std::size_t total = at + 10 * 8192;
    Feed feed(rig, noise(total, 90, 0.5f), noise(total, 91, 0.5f));
    feed.runTo(at);
    rig.store->WithdrawSpectra();
    loadTaps(*rig.store, {{0, 0.0f, 0.0f}}, 1);
    ASSERT_TRUE(prepare(*rig.store));
    feed.runTo(total);
    EXPECT_EQ(feed.firstSound(at, 1e-5f), -1) << "switch at " << switchAt;
    EXPECT_EQ(rig.engine->partitionsInUse(), 0);
  }
}

TEST(Engine, RequestsTakeEffectInTheOrderTheyWereMade) {
  // Suspend, then a change that starts a ramp, then the next processing call:
  // nothing played since the suspend, so the new target is in force at once; after
  // a sample played, the ramp starts from the gain the suspend left. A change
  // before the suspend is ended by it: the gain jumps to the new target.
  struct Case {
    const char* name;
    void (*change)(EngineInputs&);
    bool wetRamp;
    float from, to;  // the gain at the suspend and the target after the change
  };
  const Case cases[] = {
      {"dry", [](EngineInputs& in) { in.dry.store(0.2f); }, false, 1.0f, 0.2f},
      {"mute dry", [](EngineInputs& in) { in.muteDry.store(1.0f); }, false, 1.0f, 0.0f},
      {"wet", [](EngineInputs& in) { in.wet.store(0.1f); }, true, 0.5f, 0.1f},
      {"bypass", [](EngineInputs& in) { in.bypass.store(1.0f); }, true, 0.5f, 0.0f},
      {"autogain", [](EngineInputs& in) { in.autogainFactor.store(0.25f); }, true, 0.5f, 0.125f},
  };
  const float zero = 0.0f;
  float o0, o1;
  const float* in[2] = {&zero, &zero};
  float* out[2] = {&o0, &o1};
  // When the change comes: before the suspend, after it but before a sample is played
  // (a project restored before playback), or after a sample played since.
  enum class When { beforeSuspend, beforePlaying, afterPlaying };
  for (const Case& c : cases) {
    for (When when : {When::beforeSuspend, When::beforePlaying, When::afterPlaying}) {
      Rig rig(1.0f, 0.5f);
      rig.engine->process(in, out, 1, true);
      auto change = [&] {
        c.change(rig.inputs);
        if (c.wetRamp)
          rig.engine->startWetRamp();
        else
          rig.engine->startDryRamp();
      };
      if (when == When::beforeSuspend) change();
      rig.engine->requestSuspendReset();
      if (when == When::afterPlaying) rig.engine->process(in, out, 1, true);
      if (when != When::beforeSuspend) change();
      rig.engine->process(in, out, 1, true);
      const float gain = c.wetRamp ? rig.engine->wetGain() : rig.engine->dryGain();
      const std::int32_t count =
          c.wetRamp ? rig.engine->wetRampCount() : rig.engine->dryRampCount();
      if (when == When::afterPlaying) {
        EXPECT_EQ(count, TConvolutionEngine::kRampLength - 1) << c.name;
        EXPECT_NEAR(gain, c.from + (c.to - c.from) / 5512.0f, 1e-6) << c.name;
      } else {
        EXPECT_EQ(count, 0) << c.name;
        EXPECT_EQ(gain, c.to) << c.name;
      }
    }
  }
}

TEST(Engine, NonFiniteInputCountsAsSilenceAndTheOutputStaysFinite) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (float bad : {nan, inf, -inf}) {
    Rig clean(0.7f, 0.8f), dirty(0.7f, 0.8f);
    for (Rig* rig : {&clean, &dirty}) {
      loadResponse(*rig->store, noise(20000, 100, 0.05f), noise(20000, 101, 0.05f));
      ASSERT_TRUE(prepare(*rig->store));
      rig->inputs.delaySamples.store(50);
    }
    auto l = noise(80000, 102, 0.5f), r = noise(80000, 103, 0.5f);
    auto dl = l, dr = r;
    for (std::size_t n : {0u, 1u, 5000u, 8191u, 8192u, 30001u}) {
      dl[n] = bad;
      l[n] = 0.0f;
    }
    dr[12345] = bad;
    r[12345] = 0.0f;
    std::vector<float> outL, outR, dOutL, dOutR;
    clean.run(l, r, outL, outR, randomSizes(104, 60));
    dirty.run(dl, dr, dOutL, dOutR, randomSizes(104, 60));
    for (std::size_t n = 0; n < l.size(); ++n) {
      ASSERT_EQ(dOutL[n], outL[n]) << bad << " " << n;
      ASSERT_EQ(dOutR[n], outR[n]) << bad << " " << n;
    }
  }
  // Finite values too large for the transform's sums still give finite output.
  Rig rig(1.0f, 1.0f);
  loadResponse(*rig.store, noise(20000, 105, 0.5f), noise(20000, 106, 0.5f));
  ASSERT_TRUE(prepare(*rig.store));
  auto l = noise(60000, 107, 1.0f), r = l;
  for (std::size_t n = 100; n < 60000; n += 7) l[n] = r[n] = (n % 2 ? 1.0f : -1.0f) * 3.0e38f;
  std::vector<float> outL, outR;
  rig.run(l, r, outL, outR, randomSizes(108, 40));
  for (std::size_t n = 0; n < l.size(); ++n) {
    ASSERT_TRUE(std::isfinite(outL[n])) << n;
    ASSERT_TRUE(std::isfinite(outR[n])) << n;
  }
}
