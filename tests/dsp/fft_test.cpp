/*
 * Checks the complex FFT on interleaved real and imaginary floats against a slow double-precision
 * DFT and against exact properties of the transform. Random input goes through cdft, or through
 * its bit-reversed variants combined with bitReverseOrder, and the largest error is held to a
 * bound that grows with the size. Other tests force each available vector path, run the transform
 * pass by pass, and pin down the contents of the ip and w tables, which the caller owns and hands
 * to each call.
 */
#include "dsp/fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

#include "tests/dsp/simd_path.h"

namespace {

// The caller-owned work areas of a transform. Both start at zero, and after a transform of 32768
// floats ip[0] is expected to hold the table size 8192. A fresh object therefore means tables not
// yet built.
struct Tables {
  std::vector<std::int32_t> ip = std::vector<std::int32_t>(8193, 0);
  std::vector<float> w = std::vector<float>(8193, 0.0f);
};

// Returns two floats per complex value. The fixed seed makes the engine's sequence repeatable, so
// a call with the same seed and size gives the same data again within a run.
std::vector<float> randomData(std::size_t complexCount, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> a(2 * complexCount);
  for (float& v : a) v = dist(gen);
  return a;
}

// The double-precision DFT of `input` (bins subsampled at the largest sizes,
// every `step`-th), and the largest deviation of a result from it. The angles
// come from a table of the n roots, so that the sums cost no trigonometry.
struct Reference {
  std::size_t step;
  std::vector<std::complex<double>> bins;
};

// Sums each chosen bin directly, which costs n steps per bin. The exponent j * k is reduced modulo
// n because the roots repeat after n, so one table of n roots serves each bin. The sign enters
// only through the angles of that table.
Reference reference(const std::vector<float>& input, int sign) {
  const std::size_t n = input.size() / 2;
  const double pi = std::acos(-1.0);
  std::vector<std::complex<double>> roots(n);
  for (std::size_t j = 0; j < n; ++j)
    roots[j] = std::polar(1.0, sign * 2.0 * pi * static_cast<double>(j) / static_cast<double>(n));
  // Above 1024 points only every 61st bin is computed, 269 of them at n = 16384. As 61 is odd, the
  // chosen bins include both even and odd indices.
  Reference r{n > 1024 ? 61u : 1u, {}};
  for (std::size_t k = 0; k < n; k += r.step) {
    std::complex<double> sum = 0;
    for (std::size_t j = 0; j < n; ++j)
      sum += std::complex<double>(input[2 * j], input[2 * j + 1]) * roots[(j * k) % n];
    r.bins.push_back(sum);
  }
  return r;
}

// Expects out in natural order: entry i of the reference belongs to bin i * step, whose real part
// is at twice that index. The error is the distance in the complex plane.
double worstDeviation(const Reference& r, const float* out) {
  double worst = 0;
  for (std::size_t i = 0; i < r.bins.size(); ++i) {
    const std::size_t k = i * r.step;
    worst = std::max(worst, std::abs(r.bins[i] - std::complex<double>(out[2 * k], out[2 * k + 1])));
  }
  return worst;
}

// Rounding of a float FFT grows with sqrt(n) log n on unit-sized data; the
// small sizes are held to a fixed bound.
double tolerance(std::size_t n) {
  if (n <= 32) return 1e-5;
  // For n = 1024 this is 2e-7 * 32 * 11 * 4, about 2.8e-4.
  return 2e-7 * std::sqrt(static_cast<double>(n)) * std::log2(2.0 * static_cast<double>(n)) * 4;
}

}  // namespace

TEST(Cdft, MatchesNaiveDftInBothDirections) {
  // Every size from the butterflies to the engine's, checked against a
  // double-precision DFT.
  for (std::size_t n = 2; n <= 16384; n *= 2) {
    for (int sign : {-1, 1}) {
      Tables t;
      const std::vector<float> input = randomData(n, static_cast<unsigned>(n) + (sign > 0));
      std::vector<float> a = input;
      // The length argument counts floats, twice the number of complex points.
      cdft(static_cast<std::int32_t>(2 * n), sign, a.data(), t.ip.data(), t.w.data());
      EXPECT_LT(worstDeviation(reference(input, sign), a.data()), tolerance(n))
          << "n=" << n << " sign=" << sign;
    }
  }
}

TEST(Cdft, EveryVectorPathMatchesTheReferenceAtEverySizeAndAlignment) {
  // The generic, SSE and AVX2 kernels, forced one after the other, on data at
  // several alignments: each against the double-precision DFT, the natural
  // and both bit-reversed forms; generic and SSE compute the same roundings.
  for (std::size_t n = 2; n <= 16384; n *= 2) {
    const auto nf = static_cast<std::int32_t>(2 * n);
    for (int sign : {-1, 1}) {
      const std::vector<float> input = randomData(n, static_cast<unsigned>(5 * n) + (sign > 0));
      const Reference expected = reference(input, sign);
      // Filled by the generic path at offset 0 and compared with on the SSE path, so the generic
      // path has to come before SSE in the list.
      std::vector<float> genericOut;
      for (simd::Path path : dsptest::availablePaths()) {
        dsptest::PathGuard guard(path);
        // Offsets count floats, so they shift the data by 0, 4, 8 and 28 bytes from the start of
        // the buffer.
        for (std::size_t offset : {0u, 1u, 2u, 7u}) {
          Tables t;
          std::vector<float> buffer(2 * n + offset + 1, 0.0f);
          float* a = buffer.data() + offset;
          std::copy(input.begin(), input.end(), a);
          cdft(nf, sign, a, t.ip.data(), t.w.data());
          const std::string where = std::string(simd::Name(path)) + " n=" + std::to_string(n) +
                                    " sign=" + std::to_string(sign) +
                                    " offset=" + std::to_string(offset);
          EXPECT_LT(worstDeviation(expected, a), tolerance(n)) << where;
          const std::vector<float> natural(a, a + 2 * n);
          if (path == simd::Path::kGeneric && offset == 0) genericOut = natural;
          // Only SSE has to equal the generic result exactly; other paths are held to the
          // tolerance alone.
          if (path == simd::Path::kSse) {
            EXPECT_EQ(natural, genericOut) << where;
          }

          // The transform works in place, so the input is copied back before each variant. Here
          // the output comes out bit-reversed and is put in order afterwards.
          std::copy(input.begin(), input.end(), a);
          cdftToBitReversed(nf, sign, a, t.ip.data(), t.w.data());
          bitReverseOrder(nf, a);
          for (std::size_t k = 0; k < 2 * n; ++k)
            ASSERT_NEAR(a[k], natural[k], 1e-6 * static_cast<double>(n)) << where << " k=" << k;
          std::copy(input.begin(), input.end(), a);
          // The mirror case: this variant takes bit-reversed input, so the reordering comes before
          // the transform.
          bitReverseOrder(nf, a);
          cdftFromBitReversed(nf, sign, a, t.ip.data(), t.w.data());
          for (std::size_t k = 0; k < 2 * n; ++k)
            ASSERT_NEAR(a[k], natural[k], 1e-6 * static_cast<double>(n)) << where << " k=" << k;
        }
      }
    }
  }
}

TEST(Cdft, PassByPassGivesTheWholeTransform) {
  // Powers of four: the passes one by one are the whole call, bit for bit, in
  // both directions and both orders, on every path.
  for (simd::Path path : dsptest::availablePaths()) {
    dsptest::PathGuard guard(path);
    for (std::size_t n : {16u, 64u, 256u, 1024u, 4096u, 16384u}) {
      const auto nf = static_cast<std::int32_t>(2 * n);
      ASSERT_GT(cdftPassCount(nf), 0) << n;
      for (int sign : {-1, 1}) {
        Tables t;
        const std::vector<float> input = randomData(n, static_cast<unsigned>(n) + 17);
        std::vector<float> whole = input, passes = input;
        cdftToBitReversed(nf, sign, whole.data(), t.ip.data(), t.w.data());
        // The passes work on the same array in ascending order, each continuing from the result of
        // the one before.
        for (std::int32_t p = 0; p < cdftPassCount(nf); ++p)
          cdftToBitReversedPass(nf, sign, passes.data(), t.ip.data(), t.w.data(), p);
        EXPECT_EQ(passes, whole) << simd::Name(path) << " " << n << " " << sign;
        // Continues from the spectra just compared, so both arrays enter the second half with
        // equal data.
        cdftFromBitReversed(nf, sign, whole.data(), t.ip.data(), t.w.data());
        for (std::int32_t p = 0; p < cdftPassCount(nf); ++p)
          cdftFromBitReversedPass(nf, sign, passes.data(), t.ip.data(), t.w.data(), p);
        EXPECT_EQ(passes, whole) << simd::Name(path) << " " << n << " " << sign;
      }
    }
  }
  // 8192 is 2 to the 13th, an odd power of two, and the expected count of 0 marks it as not
  // divisible into passes.
  EXPECT_EQ(cdftPassCount(2 * 8192), 0) << "not a power of four";
}

TEST(Cdft, ImpulseGivesFlatSpectrum) {
  for (int sign : {-1, 1}) {
    Tables t;
    std::vector<float> a(32768, 0.0f);
    // Only the first input value is nonzero and its root is 1 for each bin, so the result can be
    // compared exactly.
    a[0] = 1.0f;
    cdft(32768, sign, a.data(), t.ip.data(), t.w.data());
    for (int k = 0; k < 16384; ++k) {
      ASSERT_EQ(a[2 * k], 1.0f) << k;
      ASSERT_EQ(a[2 * k + 1], 0.0f) << k;
    }
  }
}

TEST(Cdft, ForwardThenBackwardScalesByN) {
  Tables t;
  const std::vector<float> input = randomData(16384, 3);
  std::vector<float> a = input;
  cdft(32768, -1, a.data(), t.ip.data(), t.w.data());
  cdft(32768, 1, a.data(), t.ip.data(), t.w.data());
  // Neither direction divides by n, so a round trip multiplies the data by 16384.
  for (std::size_t k = 0; k < a.size(); ++k) ASSERT_NEAR(a[k], input[k] * 16384.0f, 0.02f) << k;
}

TEST(Cdft, ComplexExponentialLandsInOneBin) {
  const double pi = std::acos(-1.0);
  for (int sign : {-1, 1}) {
    Tables t;
    std::vector<float> a(32768);
    for (int j = 0; j < 16384; ++j) {
      a[2 * j] = static_cast<float>(std::cos(2 * pi * 3 * j / 16384.0));
      a[2 * j + 1] = static_cast<float>(std::sin(2 * pi * 3 * j / 16384.0));
    }
    cdft(32768, sign, a.data(), t.ip.data(), t.w.data());
    // The input turns 3 times in the positive sense. A negative sign cancels that at bin 3; a
    // positive one needs k + 3 to be a multiple of 16384, hence bin 16381.
    const int peak = sign < 0 ? 3 : 16384 - 3;
    for (int k = 0; k < 16384; ++k) {
      const double expected = k == peak ? 16384.0 : 0.0;
      ASSERT_NEAR(a[2 * k], expected, 0.05) << k;
      ASSERT_NEAR(a[2 * k + 1], 0.0, 0.05) << k;
    }
  }
}

TEST(Cdft, DirectionFollowsTheSignOfIsgn) {
  Tables t1, t2;
  const std::vector<float> input = randomData(256, 5);
  // Only the sign matters, not the size of the number, and 0 goes with the positive direction.
  for (auto [s1, s2] : {std::pair{-1, -7}, std::pair{1, 0}, std::pair{1, 42}}) {
    std::vector<float> a = input, b = input;
    cdft(512, s1, a.data(), t1.ip.data(), t1.w.data());
    cdft(512, s2, b.data(), t2.ip.data(), t2.w.data());
    EXPECT_EQ(a, b) << s1 << " vs " << s2;
  }
}

TEST(Cdft, TablesBuiltOnceAndOwnedPerCaller) {
  Tables t;
  std::vector<float> a = randomData(16384, 9);
  cdft(32768, -1, a.data(), t.ip.data(), t.w.data());
  // A quarter of the 32768 floats.
  EXPECT_EQ(t.ip[0], 8192);
  EXPECT_EQ(t.ip[1], 1);
  const Tables snapshot = t;
  cdft(32768, 1, a.data(), t.ip.data(), t.w.data());
  cdft(16384, 1, a.data(), t.ip.data(), t.w.data());  // a smaller size reuses the tables
  EXPECT_EQ(t.ip, snapshot.ip);
  EXPECT_EQ(t.w, snapshot.w);

  Tables other;
  std::vector<float> x = randomData(16384, 11), y = x;
  cdft(32768, -1, x.data(), t.ip.data(), t.w.data());
  cdft(32768, -1, y.data(), other.ip.data(), other.w.data());
  // Tables already used for other sizes and directions must give the same bits as fresh ones.
  EXPECT_EQ(x, y);
}

TEST(Cdft, TableLayout) {
  Tables t;
  makewt(8192, t.ip.data(), t.w.data());
  // The step is rounded to float first, then used in double arithmetic, so the expected values
  // carry the same rounded angle.
  const double delta = static_cast<float>(std::atan(1.0) / 4096);
  EXPECT_EQ(t.w[0], 1.0f);
  EXPECT_FLOAT_EQ(t.w[1], static_cast<float>(std::cos(delta * 4096)));
  EXPECT_FLOAT_EQ(t.w[2], static_cast<float>(0.5 / std::cos(2 * delta)));
  EXPECT_FLOAT_EQ(t.w[3], static_cast<float>(0.5 / std::cos(6 * delta)));
  // Groups of four hold the cosine and sine of the angle, then the cosine and negated sine of
  // three times the angle.
  for (int j : {4, 8, 400, 4092}) {
    EXPECT_FLOAT_EQ(t.w[j], static_cast<float>(std::cos(delta * j)));
    EXPECT_FLOAT_EQ(t.w[j + 1], static_cast<float>(std::sin(delta * j)));
    EXPECT_FLOAT_EQ(t.w[j + 2], static_cast<float>(std::cos(3 * delta * j)));
    EXPECT_FLOAT_EQ(t.w[j + 3], static_cast<float>(-std::sin(3 * delta * j)));
  }
  // The first halved sub-table.
  EXPECT_EQ(t.w[4096], 1.0f);
  // The sub-table takes every second group of the full one: entry 4 of it is w[8]. Entries 2 and 3
  // follow the same formulas as w[2] and w[3] with the angle doubled.
  EXPECT_EQ(t.w[4097], t.w[1]);
  EXPECT_EQ(t.w[4098], 0.5f / t.w[4]);
  EXPECT_EQ(t.w[4099], 0.5f / t.w[6]);
  EXPECT_EQ(t.w[4100], t.w[8]);
  EXPECT_EQ(t.w[4103], t.w[11]);
  // The smallest sub-tables.
  EXPECT_EQ(t.w[8188], 1.0f);
  EXPECT_EQ(t.w[8189], t.w[1]);
  // Bit-reversal seeds: 0, 16, then each level from the one before.
  const std::int32_t seeds[] = {0, 16, 0, 64, 32, 96, 0, 256, 128, 384, 64, 320, 192, 448};
  for (int k = 0; k < 14; ++k) EXPECT_EQ(t.ip[2 + k], seeds[k]) << k;
}
