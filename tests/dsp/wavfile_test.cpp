/*
 * Tests how a loaded response is shaped, scaled and turned into partition spectra, and how
 * finished sets pass to the engine. Each test makes its own store, loads samples and prepares,
 * then reads the shaped samples, the gain or single spectrum bins. The expected spectra come from
 * a directly summed DFT, independent of the fast transform. A preparation needs a loaded response
 * and changed settings or a forced recalculation, so tests that prepare repeatedly alter a setting
 * or load again.
 */
#include "dsp/wavfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "dsp/eqcurve.h"
#include "dsp/levels.h"
#include "dsp_test_support.h"

using dsptest::loadResponse;
using dsptest::makeStore;
using dsptest::noise;
using dsptest::prepare;
using dsptest::Shaping;

namespace {

// The 16384-point DFT bin k of samples [start, start + 8192) of a channel, zero-padded.
std::complex<double> partitionBin(const float* channel, std::int32_t start, std::int32_t k) {
  const double pi = std::acos(-1.0);
  std::complex<double> sum = 0;
  for (std::int32_t j = 0; j < 8192; ++j) {
    const std::int32_t index = start + j;
    // The last partition starts at 958464 and would run past the array; the missing samples count
    // as zero.
    if (index > TWAVfile::kMaxIndex) break;
    // Whole turns are removed before the angle is formed, which keeps the cosine and sine precise:
    // j = 8191 with k = 16383 gives 8193 instead of some 134 million.
    const double angle = -2.0 * pi * static_cast<double>((static_cast<std::int64_t>(j) * k) % 16384) / 16384.0;
    sum += static_cast<double>(channel[index]) * std::complex<double>(std::cos(angle), std::sin(angle));
  }
  return sum;
}

}  // namespace

TEST(Prepare, SkipsWithoutFileOnHoldOrUnchanged) {
  auto store = makeStore();
  EXPECT_FALSE(prepare(*store)) << "nothing loaded";
  loadResponse(*store, noise(1000, 1), noise(1000, 2));
  store->holdPreparation.store(true);
  EXPECT_FALSE(prepare(*store)) << "on hold";
  store->holdPreparation.store(false);
  EXPECT_TRUE(prepare(*store));
  EXPECT_TRUE(store->ready.load());
  EXPECT_EQ(store->preparationCount.load(), 1);
  EXPECT_FALSE(prepare(*store)) << "identical values";
  EXPECT_EQ(store->preparationCount.load(), 1);

  Shaping changed;
  // One changed equaliser value is enough for a new preparation; repeating the same values is
  // skipped again.
  changed.eq[5] = 0.25f;
  EXPECT_TRUE(prepare(*store, changed));
  EXPECT_FALSE(prepare(*store, changed));
  store->recalcNeeded = true;
  EXPECT_TRUE(prepare(*store, changed)) << "forced";

  // A zero length is stored as 0.001001001, so it never compares equal.
  Shaping zeroLength;
  zeroLength.length = 0.0f;
  EXPECT_TRUE(prepare(*store, zeroLength));
  EXPECT_EQ(store->lastLength, 0.001001001f);
  EXPECT_TRUE(prepare(*store, zeroLength));
  // The first preparation, the changed one, the forced one and the two with zero length make 5;
  // the skipped calls are not counted.
  EXPECT_EQ(store->preparationCount.load(), 5);
}

TEST(Prepare, PartitionCount) {
  struct Case {
    // The expected n is the index of the last partition, the whole part of highestIndex * length /
    // 8192: 99999 * 0.5 / 8192 = 6.1 gives 6. Partitions 0 to n exist, so even an empty response
    // has one.
    std::int32_t highestIndex;
    float length;
    std::int32_t n;
  };
  const Case cases[] = {
      {8191, 1.0f, 0},   {8192, 1.0f, 1},     {99999, 0.5f, 6},  {99999, 1.0f, 12},
      {960000, 1.0f, 117}, {-1, 1.0f, 0},     {-1, 0.5f, 0},     {16383, 0.99f, 1},
      {16383, 0.98f, 1},  {8000, 0.0f, 0},
  };
  auto store = makeStore();
  for (const Case& c : cases) {
    loadResponse(*store, {}, {});
    // Only the highest index is set, since the count depends on it and the length, not on the
    // sample values.
    store->number_of_Stereo_Samples = c.highestIndex;
    Shaping s;
    s.length = c.length;
    ASSERT_TRUE(prepare(*store, s));
    EXPECT_EQ(store->noOfusedFFTBuffers.load(), c.n) << c.highestIndex << " " << c.length;
    EXPECT_EQ(store->LastPreparedSet().N, c.n);
  }
}

TEST(Prepare, NeutralShapingKeepsTheRawResponseAndClearsTheTail) {
  auto store = makeStore();
  const auto l = noise(20000, 3), r = noise(20000, 4);
  loadResponse(*store, l, r);
  // Stale values of 9 show whether the preparation really writes zeros behind the response.
  std::fill(store->shapedIR[0], store->shapedIR[0] + TWAVfile::kArrayLength, 9.0f);
  ASSERT_TRUE(prepare(*store));
  // Exact equality: neutral settings must pass samples through without any rounding.
  for (std::size_t i = 0; i < l.size(); ++i) {
    ASSERT_EQ(store->shapedIR[0][i], l[i]) << i;
    ASSERT_EQ(store->shapedIR[1][i], r[i]) << i;
  }
  for (std::int32_t i = 20000; i <= TWAVfile::kMaxIndex; i += 997) ASSERT_EQ(store->shapedIR[0][i], 0.0f);
  EXPECT_EQ(store->shapedIR[1][TWAVfile::kMaxIndex], 0.0f);
  // The duration is taken from the highest index, 19999, and not from the count of 20000.
  EXPECT_NEAR(store->ir_length_in_seconds, 19999.0f / 44100.0f, 1e-6);
}

TEST(Prepare, ResponseWidth) {
  auto store = makeStore();
  const auto l = noise(5000, 5), r = noise(5000, 6);
  for (float stereo : {0.0f, 0.3f, 1.0f, 1.5f}) {
    loadResponse(*store, l, r);
    Shaping s;
    s.stereo = stereo;
    ASSERT_TRUE(prepare(*store, s));
    for (std::size_t i = 0; i < l.size(); i += 7) {
      const double m = (static_cast<double>(l[i]) + r[i]) / 2;
      // Widths above 1 act like 1. At 0 both channels become the mean m; at 0.3 each keeps 0.3 of
      // itself and takes 0.7 of m.
      const double w = std::min(stereo, 1.0f);
      EXPECT_NEAR(store->shapedIR[0][i], l[i] * w + (1 - w) * m, 1e-6) << stereo;
      EXPECT_NEAR(store->shapedIR[1][i], r[i] * w + (1 - w) * m, 1e-6) << stereo;
    }
  }
}

TEST(Prepare, AutomaticGain) {
  auto store = makeStore();
  loadResponse(*store, std::vector<float>(3000, 0.0f), std::vector<float>(3000, 0.0f));
  ASSERT_TRUE(prepare(*store));
  EXPECT_EQ(store->autoGain.load(), 1.0f) << "silent response";
  // A silent response gets this small energy instead of 0, and the gain stays at 1.
  EXPECT_EQ(store->energy, 0.0001f);

  // Peak 0.5, absolute sum over both channels 500.
  std::vector<float> l(1000, 0.25f), r(1000, -0.25f);
  // The left channel gains 0.25 here and the right one loses 0.25 below, so the absolute sum stays
  // at 2000 * 0.25 = 500 while the peak rises to 0.5.
  l[10] = 0.5f;
  r[10] = 0.0f;
  loadResponse(*store, l, r);
  ASSERT_TRUE(prepare(*store));
  EXPECT_FLOAT_EQ(store->energy, 500.0f);
  // 0.001 equals peak over energy, 0.5 / 500. Its power 5/12 is 0.0562; times 1.7 and divided by
  // the peak this gives 0.191.
  EXPECT_NEAR(store->autoGain.load(), 1.7 * std::pow(0.001, 5.0 / 12.0) / 0.5, 1e-6);
  EXPECT_NEAR(store->autoGain.load(), 0.191, 5e-4);
}

TEST(Prepare, EmptyResponse) {
  auto store = makeStore();
  loadResponse(*store, {}, {});
  ASSERT_EQ(store->number_of_Stereo_Samples, -1);
  ASSERT_TRUE(prepare(*store));
  EXPECT_EQ(store->noOfusedFFTBuffers.load(), 0);
  EXPECT_EQ(store->autoGain.load(), 1.0f);
  // Partition 0 can be read even without samples; the bins cover both ends of the half spectrum
  // and mirrored ones above 8192.
  for (std::int32_t k : {0, 1, 100, 8192, 16383}) {
    float re, im;
    store->PartitionSpectrumBin(0, 0, k, re, im);
    EXPECT_EQ(re, 0.0f);
    EXPECT_EQ(im, 0.0f);
  }
}

TEST(EnvelopeGain, AttackDecayCutAndFade) {
  auto store = makeStore();
  loadResponse(*store, std::vector<float>(100000, 1.0f), std::vector<float>(100000, 1.0f));
  ASSERT_EQ(store->number_of_Stereo_Samples, 99999);
  // After the index and the sample, the arguments are attack level, attack time, envelope and
  // length.
  const TWAVfile& s = *store;
  // No shaping at all.
  for (std::int32_t i : {0, 5000, 99999}) EXPECT_EQ(s.EnvelopeGain(i, 0.7f, 0, 0, 0, 1, 1), 0.7f);

  // Attack Time 1.0 at 44100 Hz spans 13230 samples, from G60(attackLevel) to 1.
  EXPECT_NEAR(s.EnvelopeGain(0, 1.0f, 0.5f, 1.0f, 0, 1, 1), scaleGain60(0.5f), 1e-7);
  // Half-way through the attack the level is half-way from 0.5 to 1, at 0.75; the interpolation
  // happens before the conversion to a gain.
  EXPECT_NEAR(s.EnvelopeGain(6615, 1.0f, 0.5f, 1.0f, 0, 1, 1), scaleGain60(0.75f), 1e-6);
  EXPECT_EQ(s.EnvelopeGain(13230, 1.0f, 0.5f, 1.0f, 0, 1, 1), 1.0f);
  EXPECT_EQ(s.EnvelopeGain(13229, 1.0f, 1.0f, 1.0f, 0, 1, 1), 1.0f) << "attack level 1 is flat";

  // Length 0.5: the cut lies at 49999.5; decay reaches G60(1 - envelope) there,
  // then a 100-sample fade, then silence.
  const float env = 0.5f;
  // The decay runs linearly in level, so at sample 25000 it has covered 25000 / 49999.5 of the
  // envelope.
  EXPECT_NEAR(s.EnvelopeGain(25000, 1.0f, 0, 0, env, 0.5f, 1), scaleGain60(1.0f - 25000.0f / 49999.5f * env), 1e-6);
  EXPECT_NEAR(s.EnvelopeGain(49999, 1.0f, 0, 0, env, 0.5f, 1), scaleGain60(1.0f - env), 1e-5);
  // Sample 50049 lies 49.5 samples past the cut, so 50.5 of 100 parts of the fade remain.
  EXPECT_NEAR(s.EnvelopeGain(50049, 1.0f, 0, 0, env, 0.5f, 1), scaleGain60(1.0f - env) * (1 - 49.5 / 100), 1e-5);
  EXPECT_GT(s.EnvelopeGain(50099, 1.0f, 0, 0, env, 0.5f, 1), 0.0f);
  // 100.5 samples past the cut the fade is over, whereas the sample before, at 99.5, is still just
  // audible.
  EXPECT_EQ(s.EnvelopeGain(50100, 1.0f, 0, 0, env, 0.5f, 1), 0.0f);
  EXPECT_EQ(s.EnvelopeGain(70000, 1.0f, 0, 0, env, 0.5f, 1), 0.0f);
  // Envelope 1 runs the decay down to G60(0) at the cut.
  EXPECT_NEAR(s.EnvelopeGain(99999, 1.0f, 0, 0, 1.0f, 1.0f, 1), scaleGain60(0.0f), 1e-9);
}

TEST(Prepare, PartitionSpectraAreTheWeightedHalfSumAndDifference) {
  auto store = makeStore();
  const auto l = noise(20000, 7), r = noise(20000, 8);
  // The same bin stands for another frequency at another rate, so the equaliser weights must
  // follow the rate.
  for (float rate : {44100.0f, 96000.0f}) {
    loadResponse(*store, l, r, rate);
    Shaping s;
    s.eq[0] = 0.3f;  // point 1: (0.3, 0.25)
    s.eq[1] = 0.25f;
    s.eq[2] = 0.8f;  // point 2: (0.8, 0.9)
    s.eq[3] = 0.9f;
    ASSERT_TRUE(prepare(*store, s));
    ASSERT_EQ(store->noOfusedFFTBuffers.load(), 2);
    TEQCurve curve;
    InitCurve(curve);
    BuildCurve(curve, s.eq);
    for (std::int32_t p = 0; p <= 2; ++p) {
      for (std::int32_t k : {0, 1, 17, 300, 2048, 5000, 8191, 8192, 8193, 12000, 16383}) {
        // Bins above 8192 take the gain of their mirror bin, which keeps the spectrum that of a
        // real signal.
        const std::int32_t j = k <= 8192 ? k : 16384 - k;
        double g = 1.0;
        // Bin 8192, at half the sample rate, is left at gain 1. For the others the frequency is j
        // / 16384 * rate: bin 2048 at 44100 Hz is 5512.5 Hz.
        if (j < 8192) {
          const auto f = static_cast<float>(static_cast<double>(j) / 16384 * rate);
          g = scaleGain30(CurveValue(curve, FrequencyToPosition(curve, f)));
        }
        const auto hl = partitionBin(store->shapedIR[0], 8192 * p, k) * g;
        const auto hr = partitionBin(store->shapedIR[1], 8192 * p, k) * g;
        const auto sum = (hl + hr) * 0.5, diff = (hl - hr) * 0.5;
        float re, im;
        store->PartitionSpectrumBin(p, 0, k, re, im);
        EXPECT_NEAR(re, sum.real(), 2e-3) << p << " " << k;
        EXPECT_NEAR(im, sum.imag(), 2e-3) << p << " " << k;
        store->PartitionSpectrumBin(p, 1, k, re, im);
        EXPECT_NEAR(re, diff.real(), 2e-3) << p << " " << k;
        EXPECT_NEAR(im, diff.imag(), 2e-3) << p << " " << k;
      }
    }
  }
  // Bin 0 takes the first point's gain (the curve is flat below 1 Hz), the bins
  // above 22000 Hz at 96 kHz the last point's.
  float re0, im0;
  store->PartitionSpectrumBin(0, 0, 0, re0, im0);
  double dc = 0;
  // Bin 0 of a DFT is the plain sum of the samples, here of the mean of both channels over the
  // first partition.
  for (int i = 0; i < 8192; ++i) dc += (static_cast<double>(l[static_cast<std::size_t>(i)]) + r[static_cast<std::size_t>(i)]) / 2;
  EXPECT_NEAR(re0, dc * scaleGain30(0.25f), 1e-3);
}

TEST(Prepare, LastPartitionOfAFullResponse) {
  auto store = makeStore();
  std::vector<float> l(960001, 0.0f), r(960001, 0.0f);
  const auto tail = noise(1537, 9);
  // 958464 is 117 * 8192, and the 1537 samples from there reach exactly to index 960000.
  std::copy(tail.begin(), tail.end(), l.begin() + 958464);
  loadResponse(*store, l, r);
  store->number_of_Stereo_Samples = 960000;
  ASSERT_TRUE(prepare(*store));
  ASSERT_EQ(store->noOfusedFFTBuffers.load(), 117);
  for (std::int32_t k : {0, 3, 999, 8192, 15000}) {
    const auto hl = partitionBin(store->shapedIR[0], 958464, k);
    float re, im;
    store->PartitionSpectrumBin(117, 0, k, re, im);
    // The right channel is silent, so the half sum is half of the left spectrum.
    EXPECT_NEAR(re, hl.real() / 2, 1e-3) << k;
    EXPECT_NEAR(im, hl.imag() / 2, 1e-3) << k;
  }
}

TEST(Prepare, WithdrawnSpectraAreNotCurrent) {
  auto store = makeStore();
  loadResponse(*store, noise(100, 1), noise(100, 2));
  ASSERT_TRUE(prepare(*store));
  TPartitionSet* engineSet = store->InitialEngineSet();
  EXPECT_FALSE(store->SetIsCurrent(engineSet)) << "the engine's first set holds nothing";
  // Taking a set redirects the engine's pointer to the newly published one, so engineSet names a
  // different set afterwards.
  ASSERT_TRUE(store->TakePublishedSet(engineSet));
  EXPECT_TRUE(store->SetIsCurrent(engineSet));
  EXPECT_FALSE(store->TakePublishedSet(engineSet)) << "nothing new published";
  // The engine still holds its set after this; the set merely stops counting as current.
  store->WithdrawSpectra();
  EXPECT_FALSE(store->ready.load());
  EXPECT_FALSE(store->SetIsCurrent(engineSet));
  // A preparation after the reset publishes a set that is current again.
  store->recalcNeeded = true;
  ASSERT_TRUE(prepare(*store));
  ASSERT_TRUE(store->TakePublishedSet(engineSet));
  EXPECT_TRUE(store->SetIsCurrent(engineSet));
}

TEST(Prepare, ThreeSetsRotateWithoutTouchingTheEnginesSet) {
  auto store = makeStore();
  loadResponse(*store, noise(100, 1), noise(100, 2));
  TPartitionSet* engineSet = store->InitialEngineSet();
  Shaping s;
  for (int round = 0; round < 6; ++round) {
    // A new envelope in each round keeps the preparation from being skipped as unchanged.
    s.envelope = 0.1f * static_cast<float>(round);
    ASSERT_TRUE(prepare(*store, s));
    const TPartitionSet* filled = &store->LastPreparedSet();
    EXPECT_NE(filled, engineSet) << round;
    // The engine takes a set only in even rounds. After an odd round the published set is still
    // waiting when the next preparation begins, which must then find a set to fill other than the
    // engine's.
    if (round % 2 == 0) {
      ASSERT_TRUE(store->TakePublishedSet(engineSet));
      EXPECT_EQ(engineSet, filled);
    }
  }
}

TEST(Prepare, ShapedResponseIsTheEnvelopeGainOfEverySample) {
  auto store = makeStore();
  const auto l = noise(60000, 21), r = noise(60000, 22);
  loadResponse(*store, l, r);
  Shaping s;
  s.attackLevel = 0.3f;
  s.attackTime = 0.4f;
  s.envelope = 0.7f;
  // The cut lies at 59999 * 0.6 = 35999.4, so the samples pass through attack, decay, fade and a
  // long stretch of silence.
  s.length = 0.6f;
  ASSERT_TRUE(prepare(*store, s));
  for (std::int32_t i = 0; i < 60000; ++i) {
    const auto k = static_cast<std::size_t>(i);
    // Exact equality holds the preparation to the same roundings as the gain of a single sample.
    ASSERT_EQ(store->shapedIR[0][i], store->EnvelopeGain(i, l[k], 0.3f, 0.4f, 0.7f, 0.6f, 1.0f)) << i;
    ASSERT_EQ(store->shapedIR[1][i], store->EnvelopeGain(i, r[k], 0.3f, 0.4f, 0.7f, 0.6f, 1.0f)) << i;
  }
}
