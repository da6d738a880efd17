/*
 * Tests the spectrum kernels against a double-precision formula, against plain loops and by round
 * trips. Seeded noise stands in for spectra, so the same input reaches each vector path. The path
 * loops start with the generic path, whose results are kept as the reference that the wider paths
 * must equal exactly. Half spectra are four planes, one stride apart, which the split kernels
 * fill, the multiply kernels combine and the build kernels turn back into interleaved form.
 */
#include "dsp/spectrum_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "dsp/fft.h"
#include "tests/dsp/simd_path.h"

namespace {

using cd = std::complex<double>;

std::vector<float> noise(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> v(n);
  for (float& x : v) x = dist(gen);
  return v;
}

// Work arrays for 16384-point complex transforms. A zero in ip[0] tells cdft to set up its tables
// on the first call, so the arrays must start zeroed and stay together for later calls.
struct Fft {
  std::vector<std::int32_t> ip = std::vector<std::int32_t>(8193, 0);
  std::vector<float> w = std::vector<float>(8193, 0.0f);
  void forward(std::vector<float>& a) { cdft(32768, -1, a.data(), ip.data(), w.data()); }
};

// The packed spectrum of a response partition: left + i*right, zero-padded.
std::vector<float> responseSpectrum(unsigned seed, Fft& fft) {
  // The second seed is far from the first, so that left and right differ and a mix-up of the
  // channels shows.
  auto l = noise(8192, seed), r = noise(8192, seed + 1000);
  std::vector<float> a(32768, 0.0f);
  // Frame k goes to floats 2k and 2k + 1, so 8192 frames fill the first half of the array and the
  // other half stays zero.
  for (int k = 0; k < 8192; ++k) {
    a[2 * static_cast<std::size_t>(k)] = l[static_cast<std::size_t>(k)];
    a[2 * static_cast<std::size_t>(k) + 1] = r[static_cast<std::size_t>(k)];
  }
  fft.forward(a);
  return a;
}

}  // namespace

TEST(SpectrumKernels, HalfSpectrumProductMatchesThePlainSumAndDifferenceFormula) {
  // acc[k] = sum over partitions of X[k] S[k] + conj(X[-k]) D[k], with S and D
  // the half sum and difference of the left and right response spectra, in
  // double precision over full spectra: the reference for the engine's
  // half-spectrum product.
  constexpr std::int32_t stride = layout::kStride;
  Fft fft;
  // Both sums start at zero because they collect three partitions before they are compared.
  std::vector<cd> reference(16384, 0.0);
  std::vector<float> acc(4 * stride, 0.0f), xHalf(4 * stride, 0.0f), hHalf(4 * stride, 0.0f);
  for (unsigned p = 0; p < 3; ++p) {
    const auto x = noise(32768, 10 + p);  // any input block spectrum
    const auto packed = responseSpectrum(20 + p, fft);
    // Full HL and HR from the packed response spectrum.
    for (std::int32_t k = 0; k < 16384; ++k) {
      // The mirror bin. The mask sends k = 0 to itself instead of to 16384, which lies past the
      // end; k = 1 gives 16383 and k = 8192 gives 8192.
      const std::int32_t m = (16384 - k) & 16383;
      const cd y(packed[2 * static_cast<std::size_t>(k)], packed[2 * static_cast<std::size_t>(k) + 1]);
      const cd ym(packed[2 * static_cast<std::size_t>(m)], packed[2 * static_cast<std::size_t>(m) + 1]);
      // Left and right are real signals, so each spectrum at the mirror bin is the conjugate of
      // its value at k. The sum with the conjugated mirror therefore leaves twice HL, and the
      // difference leaves 2i times HR.
      const cd hl = (y + std::conj(ym)) / 2.0;
      const cd hr = (y - std::conj(ym)) / cd(0, 2);
      const cd s = (hl + hr) / 2.0, d = (hl - hr) / 2.0;
      const cd xk(x[2 * static_cast<std::size_t>(k)], x[2 * static_cast<std::size_t>(k) + 1]);
      const cd xm(x[2 * static_cast<std::size_t>(m)], x[2 * static_cast<std::size_t>(m) + 1]);
      // With a stereo input packed as left + i*right, this one product yields left*HL +
      // i*right*HR, so both output channels come out of a single complex spectrum.
      reference[static_cast<std::size_t>(k)] += xk * s + std::conj(xm) * d;
    }
    spectrum::SplitPacked(x.data(), xHalf.data(), stride);
    spectrum::SplitPacked(packed.data(), hHalf.data(), stride);
    spectrum::MultiplyAccumulate(acc.data(), xHalf.data(), hHalf.data(), stride);
  }
  std::vector<float> out(32768);
  spectrum::BuildPacked(acc.data(), out.data(), stride);
  double worst = 0, largest = 0;
  for (std::size_t k = 0; k < 16384; ++k) {
    worst = std::max(worst, std::abs(reference[k] - cd(out[2 * k], out[2 * k + 1])));
    largest = std::max(largest, std::abs(reference[k]));
  }
  // The limit follows the largest bin, because the rounding error of float sums grows with the
  // size of their terms.
  EXPECT_LT(worst, largest * 1e-5) << "largest " << largest;
}

TEST(SpectrumKernels, SplitAndBuildAreInverseOnEveryPath) {
  constexpr std::int32_t stride = layout::kStride;
  const auto x = noise(32768, 3);
  // Filled in the first pass, since the generic path comes first; later passes compare with it.
  std::vector<float> genericHalf;
  for (simd::Path path : dsptest::availablePaths()) {
    dsptest::PathGuard guard(path);
    std::vector<float> half(4 * stride, 0.0f), back(32768);
    spectrum::SplitPacked(x.data(), half.data(), stride);
    spectrum::BuildPacked(half.data(), back.data(), stride);
    for (std::size_t k = 0; k < x.size(); ++k)
      ASSERT_NEAR(back[k], x[k], 1e-6) << simd::Name(path) << " " << k;
    // The vector forms compute exactly what the scalar one does.
    if (path == simd::Path::kGeneric) genericHalf = half;
    // Compares whole planes including the entries past the last bin, so a vector form may not
    // leave other values there.
    EXPECT_EQ(half, genericHalf) << simd::Name(path);
  }
}

TEST(SpectrumKernels, UnpackScaledGivesExactlyTheScaledPartsOnEveryPath) {
  const auto x = noise(32768, 5);
  for (simd::Path path : dsptest::availablePaths()) {
    dsptest::PathGuard guard(path);
    // 13 is no multiple of 4 or 8: after one vector of 8 floats 5 remain, after three of 4 floats
    // 1 remains.
    for (std::int32_t count : {16384, 13}) {  // whole vectors, and a rest
      std::vector<float> first(static_cast<std::size_t>(count)), second(first.size());
      spectrum::UnpackScaled(x.data(), first.data(), second.data(), count, 1.0f / 3.0f);
      for (std::size_t k = 0; k < first.size(); ++k) {
        // One third has no exact float value, so exact equality holds only if the kernel rounds
        // once, as this single product does.
        ASSERT_EQ(first[k], x[2 * k] * (1.0f / 3.0f)) << simd::Name(path) << " " << k;
        ASSERT_EQ(second[k], x[2 * k + 1] * (1.0f / 3.0f)) << simd::Name(path) << " " << k;
      }
    }
  }
}

TEST(SpectrumKernels, VectorPathMatchesPlainLoopOverSizesAndAlignments) {
  for (simd::Path path : dsptest::availablePaths()) {
    dsptest::PathGuard guard(path);
    // 1 and 7 are shorter than a vector of 8 floats, 8 fills one, 9 and 31 leave a rest, and 64
    // and 8200 are whole multiples.
    for (std::int32_t stride : {1, 7, 8, 9, 31, 64, 8200}) {
      // An offset of 1 or 3 floats moves the pointers by 4 or 12 bytes, off any 16-byte boundary
      // they had.
      for (std::size_t offset : {0u, 1u, 3u}) {
        const std::size_t n = 4 * static_cast<std::size_t>(stride) + offset;
        auto acc = noise(n, 1), x = noise(n, 2), h = noise(n, 3);
        // Both sums must start from the same noise, as the kernels add to what is there.
        auto plain = acc;
        spectrum::MultiplyAccumulate(acc.data() + offset, x.data() + offset, h.data() + offset,
                                     stride);
        spectrum::MultiplyAccumulatePlain(plain.data() + offset, x.data() + offset,
                                          h.data() + offset, stride);
        // Starts at 0 so that the floats in front of the offset are compared too; neither call may
        // change them.
        for (std::size_t k = 0; k < n; ++k)
          ASSERT_NEAR(acc[k], plain[k], 1e-6) << spectrum::MultiplyAccumulatePath() << " stride "
                                              << stride << " offset " << offset << " k " << k;
        // The first product of a sum: the same as accumulating onto zeros.
        std::vector<float> first(n, 7.0f), zeros(n, 0.0f);
        // The target holds 7.0 beforehand, which would show in the result if the kernel added
        // instead of overwriting.
        spectrum::Multiply(first.data() + offset, x.data() + offset, h.data() + offset, stride);
        spectrum::MultiplyAccumulatePlain(zeros.data() + offset, x.data() + offset,
                                          h.data() + offset, stride);
        // Starts at the offset because the floats before it keep their fill values, 7 and 0.
        for (std::size_t k = offset; k < n; ++k)
          ASSERT_NEAR(first[k], zeros[k], 1e-6) << stride << " " << k;
      }
    }
  }
}

TEST(SpectrumKernels, BitReversedLayoutHoldsEveryBinOnce) {
  std::vector<float> genericPermuted, genericBack;
  for (simd::Path path : dsptest::availablePaths()) {
    dsptest::PathGuard guard(path);
    constexpr std::int32_t stride = layout::kStride;
    const auto x = noise(32768, 4);
    std::vector<float> natural(4 * stride, 0.0f), permuted(4 * stride, 0.0f);
    spectrum::SplitPacked(x.data(), natural.data(), stride);
    std::vector<float> xr = x;
    // Puts the 16384 complex values into bit-reversed order, the order the following split
    // expects.
    bitReverseOrder(32768, xr.data());
    spectrum::SplitPackedBitReversed(xr.data(), permuted.data(), stride);
    std::vector<int> seen(8193, 0);
    for (std::int32_t h = 0; h < 8193; ++h) {
      const std::int32_t bin = spectrum::BitReversedEntryBin(h);
      ASSERT_GE(bin, 0);
      ASSERT_LT(bin, 16384);
      // Entries may stand for upper bins; these fold onto their mirror in 0 to 8192, for example
      // 12000 onto 4384.
      const std::int32_t lower = bin <= 8192 ? bin : 16384 - bin;
      ++seen[static_cast<std::size_t>(lower)];
      // An entry above 8192 holds the conjugate of its mirror's value.
      const float sign = bin <= 8192 ? 1.0f : -1.0f;
      for (int plane = 0; plane < 4; ++plane) {
        // The odd planes hold imaginary parts, so only they change sign under conjugation.
        const float expected =
            natural[static_cast<std::size_t>(plane * stride + lower)] * (plane % 2 ? sign : 1.0f);
        ASSERT_NEAR(permuted[static_cast<std::size_t>(plane * stride + h)], expected, 1e-6)
            << h << " " << plane;
      }
    }
    // 8193 entries for 8193 lower bins: a count of 1 everywhere means none is missing or doubled.
    for (int count : seen) ASSERT_EQ(count, 1);

    std::vector<float> back(32768);
    spectrum::BuildPackedBitReversed(permuted.data(), back.data(), stride);
    // The result stays in bit-reversed order, so it is compared with xr and not with x.
    for (std::size_t k = 0; k < back.size(); ++k)
      ASSERT_NEAR(back[k], xr[k], 1e-6) << simd::Name(path) << " " << k;
    // The vector forms compute exactly what the scalar one does.
    if (path == simd::Path::kGeneric) {
      genericPermuted = permuted;
      genericBack = back;
    }
    EXPECT_EQ(permuted, genericPermuted) << simd::Name(path);
    EXPECT_EQ(back, genericBack) << simd::Name(path);
  }
}

TEST(SpectrumKernels, AGroupOfPartitionsHasTheRoundingsOfSingleCalls) {
  // One sweep over two or three partitions gives exactly what the single calls
  // give one after the other, starting the sum or adding to it, on every path;
  // and so does the sweep in parts.
  constexpr std::int32_t stride = layout::kStride;
  const std::size_t n = 4 * static_cast<std::size_t>(stride);
  std::vector<std::vector<float>> xs, hs;
  for (unsigned k = 0; k < 3; ++k) {
    xs.push_back(noise(n, 40 + k));
    hs.push_back(noise(n, 50 + k));
  }
  const float* x[3] = {xs[0].data(), xs[1].data(), xs[2].data()};
  const float* h[3] = {hs[0].data(), hs[1].data(), hs[2].data()};
  for (simd::Path path : dsptest::availablePaths()) {
    dsptest::PathGuard guard(path);
    for (std::int32_t count : {1, 2, 3}) {
      for (bool accumulate : {false, true}) {
        // Identical starting noise: it must survive in the sum when accumulating and vanish when
        // not.
        std::vector<float> group = noise(n, 60), single = group;
        spectrum::MultiplyGroup(group.data(), x, h, count, stride, accumulate);
        if (accumulate)
          spectrum::MultiplyAccumulate(single.data(), x[0], h[0], stride);
        else
          spectrum::Multiply(single.data(), x[0], h[0], stride);
        for (std::int32_t c = 1; c < count; ++c)
          spectrum::MultiplyAccumulate(single.data(), x[c], h[c], stride);
        EXPECT_EQ(group, single) << simd::Name(path) << " count " << count << " " << accumulate;
        // The same sweep in parts of whole vectors, as the engine spreads it.
        std::vector<float> parts = noise(n, 60);
        // The ranges are disjoint and cover the stride, so each part can take the same accumulate
        // flag: without it, a part overwrites only its own range.
        const std::int32_t bounds[] = {0, 2048, 4096, 6144, stride};
        for (int part = 0; part < 4; ++part)
          spectrum::MultiplyGroup(parts.data(), x, h, count, stride, accumulate, bounds[part],
                                  bounds[part + 1]);
        EXPECT_EQ(parts, group) << simd::Name(path) << " count " << count << " in parts";
      }
    }
  }
}
