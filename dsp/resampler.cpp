// The converter's filter design (a Kaiser-windowed sinc in double precision, stored by
// phase in floats) and its conversion loop: one or two dot products per output and
// channel, with the vector path of the processor.
#include "dsp/resampler.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "dsp/simd.h"

#if TARN_SIMD_AVX2
#include <immintrin.h>
#endif

namespace resample {

namespace {

constexpr double kPi = 3.14159265358979323846;
// The largest exact table, in floats (4 MB); beyond it the rows are interpolated.
constexpr std::size_t kMaxExactTable = std::size_t{1} << 20;
// Interpolated tables: rows per input period where the filter spans the input's whole
// band. Linear interpolation between rows then errs by about 1.2 / 4096^2 of the signal,
// some 140 dB down; a narrower filter is smoother and needs proportionally fewer rows.
constexpr double kRowsPerPeriod = 4096.0;
constexpr std::int32_t kMinRows = 16;
// Rows are padded with zero taps to whole pairs of the widest vectors.
constexpr std::size_t kTapBlock = 16;
constexpr double kMaxDownRatio = 256.0;

// The modified Bessel function of the first kind, order 0, by its power series, which
// converges for every argument the window uses (at most a few dozen terms).
double besselI0(double x) {
  const double q = x * x / 4.0;
  double term = 1.0;
  double sum = 1.0;
  for (int k = 1; k < 500; ++k) {
    term *= q / (static_cast<double>(k) * static_cast<double>(k));
    sum += term;
    if (term < sum * 1e-17) break;
  }
  return sum;
}

// --- dot products: sums over n taps of row[j] * x[j] --------------------------------
// out[0], out[1]: the first row with channels 0 and 1; out[2], out[3]: the second row.

template <bool kTwoRows, bool kStereo>
void dotsGeneric(const float* a, const float* b, const float* x0, const float* x1, std::size_t n,
                 double* out) {
  double s[4] = {0.0, 0.0, 0.0, 0.0};
  for (std::size_t j = 0; j < n; ++j) {
    s[0] += static_cast<double>(a[j]) * x0[j];
    if (kStereo) s[1] += static_cast<double>(a[j]) * x1[j];
    if (kTwoRows) {
      s[2] += static_cast<double>(b[j]) * x0[j];
      if (kStereo) s[3] += static_cast<double>(b[j]) * x1[j];
    }
  }
  std::copy(s, s + 4, out);
}

#if TARN_SIMD_SSE
double sum4(simd::v4 v) {
  return (static_cast<double>(v[0]) + v[1]) + (static_cast<double>(v[2]) + v[3]);
}

template <bool kTwoRows, bool kStereo>
void dotsSse(const float* a, const float* b, const float* x0, const float* x1, std::size_t n,
             double* out) {
  using simd::load4;
  simd::v4 s[8] = {};
  for (std::size_t j = 0; j < n; j += 8) {
    const simd::v4 u0 = load4(x0 + j), u1 = load4(x0 + j + 4);
    const simd::v4 a0 = load4(a + j), a1 = load4(a + j + 4);
    s[0] += a0 * u0;
    s[1] += a1 * u1;
    if (kStereo) {
      const simd::v4 w0 = load4(x1 + j), w1 = load4(x1 + j + 4);
      s[2] += a0 * w0;
      s[3] += a1 * w1;
      if (kTwoRows) {
        const simd::v4 b0 = load4(b + j), b1 = load4(b + j + 4);
        s[6] += b0 * w0;
        s[7] += b1 * w1;
      }
    }
    if (kTwoRows) {
      const simd::v4 b0 = load4(b + j), b1 = load4(b + j + 4);
      s[4] += b0 * u0;
      s[5] += b1 * u1;
    }
  }
  for (int k = 0; k < 4; ++k) out[k] = sum4(s[2 * k]) + sum4(s[2 * k + 1]);
}
#endif

#if TARN_SIMD_AVX2
// The eight lanes of a and of b summed, each lane pair first in floats (every lane holds a
// few dozen products), the rest in double precision.
TARN_TARGET_AVX2 double sum8(__m256 a, __m256 b) {
  const __m256 v = _mm256_add_ps(a, b);
  const __m128 q = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
  alignas(16) float f[4];
  _mm_store_ps(f, q);
  return (static_cast<double>(f[0]) + f[1]) + (static_cast<double>(f[2]) + f[3]);
}

template <bool kTwoRows, bool kStereo>
TARN_TARGET_AVX2 void dotsAvx2(const float* a, const float* b, const float* x0, const float* x1,
                               std::size_t n, double* out) {
  __m256 s[8];
  for (__m256& v : s) v = _mm256_setzero_ps();
  for (std::size_t j = 0; j < n; j += 16) {
    const __m256 u0 = _mm256_loadu_ps(x0 + j), u1 = _mm256_loadu_ps(x0 + j + 8);
    const __m256 a0 = _mm256_loadu_ps(a + j), a1 = _mm256_loadu_ps(a + j + 8);
    s[0] = _mm256_fmadd_ps(a0, u0, s[0]);
    s[1] = _mm256_fmadd_ps(a1, u1, s[1]);
    __m256 w0 = u0, w1 = u1;
    if (kStereo) {
      w0 = _mm256_loadu_ps(x1 + j);
      w1 = _mm256_loadu_ps(x1 + j + 8);
      s[2] = _mm256_fmadd_ps(a0, w0, s[2]);
      s[3] = _mm256_fmadd_ps(a1, w1, s[3]);
    }
    if (kTwoRows) {
      const __m256 b0 = _mm256_loadu_ps(b + j), b1 = _mm256_loadu_ps(b + j + 8);
      s[4] = _mm256_fmadd_ps(b0, u0, s[4]);
      s[5] = _mm256_fmadd_ps(b1, u1, s[5]);
      if (kStereo) {
        s[6] = _mm256_fmadd_ps(b0, w0, s[6]);
        s[7] = _mm256_fmadd_ps(b1, w1, s[7]);
      }
    }
  }
  for (int k = 0; k < 4; ++k) out[k] = sum8(s[2 * k], s[2 * k + 1]);
}
#endif

using DotsFn = void (*)(const float*, const float*, const float*, const float*, std::size_t,
                        double*);

template <bool kTwoRows, bool kStereo>
DotsFn pickDots() {
#if TARN_SIMD_AVX2
  if (simd::UseAvx2()) return &dotsAvx2<kTwoRows, kStereo>;
#endif
#if TARN_SIMD_SSE
  if (simd::UseSse()) return &dotsSse<kTwoRows, kStereo>;
#endif
  return &dotsGeneric<kTwoRows, kStereo>;
}

DotsFn pickDots(bool twoRows, bool stereo) {
  if (twoRows) return stereo ? pickDots<true, true>() : pickDots<true, false>();
  return stereo ? pickDots<false, true>() : pickDots<false, false>();
}

}  // namespace

bool Supported(std::uint32_t fromRate, std::uint32_t toRate) {
  return fromRate > 0 && toRate > 0 &&
         static_cast<double>(fromRate) <= kMaxDownRatio * static_cast<double>(toRate);
}

std::int64_t ConvertedLength(std::int64_t frames, std::uint32_t fromRate, std::uint32_t toRate) {
  if (frames <= 0 || fromRate == 0) return 0;
  // Output m lies at m / toRate seconds, before the end at frames / fromRate when
  // m * fromRate < frames * toRate.
  const std::int64_t span = frames * static_cast<std::int64_t>(toRate);
  return (span + fromRate - 1) / fromRate;
}

TResampler::TResampler(std::uint32_t fromRate, std::uint32_t toRate)
    : from_(fromRate), to_(toRate) {
  // Every length below is in input periods. Downward, the band to keep shrinks with the
  // output's rate, and the filter widens in proportion.
  const double scale = std::min(1.0, static_cast<double>(toRate) / fromRate);
  cutoff_ = 0.25 * scale * (kPassbandEdge + kStopbandEdge);
  const double transition = 0.5 * scale * (kStopbandEdge - kPassbandEdge);
  // Kaiser's estimates of the shape and the length for an attenuation and a transition.
  const double a = kDesignAttenuationDb;
  beta_ = 0.1102 * (a - 8.7);
  windowNorm_ = 1.0 / besselI0(beta_);
  halfWidth_ = 0.5 * (a - 7.95) / (2.285 * 2.0 * kPi * transition);
  const auto half = static_cast<std::int32_t>(std::ceil(halfWidth_));
  taps_ = 2 * half;
  stride_ = (static_cast<std::size_t>(taps_) + kTapBlock - 1) / kTapBlock * kTapBlock;

  const std::uint32_t common = std::gcd(fromRate, toRate);
  const std::uint32_t exactRows = toRate / common;
  std::int32_t rows = 0;
  if (static_cast<std::size_t>(exactRows) * stride_ <= kMaxExactTable) {
    exact_ = true;
    phases_ = static_cast<std::int32_t>(exactRows);
    phaseUnit_ = common;
    rows = phases_;
  } else {
    phases_ = std::max(kMinRows, static_cast<std::int32_t>(std::ceil(kRowsPerPeriod * scale)));
    rows = phases_ + 1;
  }

  table_.assign(static_cast<std::size_t>(rows) * stride_, 0.0f);
  std::vector<double> row(static_cast<std::size_t>(taps_));
  for (std::int32_t r = 0; r < rows; ++r) {
    float* out = &table_[static_cast<std::size_t>(r) * stride_];
    // The filter is even: the row of phase 1 - p is the row of phase p reversed.
    const std::int32_t mirror = phases_ - r;
    if (mirror < r) {
      const float* other = &table_[static_cast<std::size_t>(mirror) * stride_];
      for (std::int32_t j = 0; j < taps_; ++j) out[j] = other[taps_ - 1 - j];
      continue;
    }
    const double phase = static_cast<double>(r) / phases_;
    double sum = 0.0;
    for (std::int32_t j = 0; j < taps_; ++j) {
      const double v = Kernel(phase + (half - 1 - j));
      row[static_cast<std::size_t>(j)] = v;
      sum += v;
    }
    // Each row passes a constant exactly: no phase adds a ripple of its own at 0 Hz.
    for (std::int32_t j = 0; j < taps_; ++j)
      out[j] = static_cast<float>(row[static_cast<std::size_t>(j)] / sum);
  }
}

double TResampler::Kernel(double t) const {
  const double u = t / halfWidth_;
  if (!(std::fabs(u) < 1.0)) return 0.0;
  const double window = besselI0(beta_ * std::sqrt(1.0 - u * u)) * windowNorm_;
  const double x = 2.0 * cutoff_ * t;
  const double sinc = x == 0.0 ? 1.0 : std::sin(kPi * x) / (kPi * x);
  return 2.0 * cutoff_ * sinc * window;
}

void TResampler::Convert(const float* interleaved, int channels, std::int64_t frames,
                         float* const* outputs, std::int64_t count) const {
  const bool stereo = channels == 2;
  const int planes = stereo ? 2 : 1;
  const std::int64_t available = std::min(count, ConvertedLength(frames, from_, to_));
  for (int c = 0; c < planes; ++c)
    std::fill(outputs[c] + std::max<std::int64_t>(available, 0), outputs[c] + count, 0.0f);
  if (available <= 0) return;
  if (from_ == to_) {
    for (int c = 0; c < planes; ++c)
      for (std::int64_t n = 0; n < available; ++n)
        outputs[c][n] = interleaved[static_cast<std::size_t>(n * channels + c)];
    return;
  }

  // Planar copies with silence around the response, as far as a row reaches.
  const auto pad = static_cast<std::int64_t>(stride_);
  const auto length = static_cast<std::size_t>(frames + 2 * pad);
  std::vector<float> plane[2];
  for (int c = 0; c < planes; ++c) {
    plane[c].assign(length, 0.0f);
    for (std::int64_t n = 0; n < frames; ++n)
      plane[c][static_cast<std::size_t>(pad + n)] =
          interleaved[static_cast<std::size_t>(n * channels + c)];
  }

  const DotsFn dots = pickDots(!exact_, stereo);
  const std::int64_t half = taps_ / 2;
  const float* x1 = stereo ? plane[1].data() : nullptr;
  double sums[4];
  // The instant of output m in input periods, exactly: frame n0 and the remainder of
  // m * from / to, stepped from one output to the next.
  const std::int64_t whole = from_ / to_;
  const std::uint32_t part = from_ % to_;
  std::int64_t n0 = 0;
  std::uint32_t remainder = 0;
  for (std::int64_t m = 0; m < available; ++m) {
    if (m > 0) {
      n0 += whole;
      remainder += part;
      if (remainder >= to_) {
        remainder -= to_;
        ++n0;
      }
    }
    const auto first = static_cast<std::size_t>(pad + n0 - half + 1);
    const float* u0 = plane[0].data() + first;
    const float* u1 = stereo ? x1 + first : nullptr;
    if (exact_) {
      dots(Row(static_cast<std::int32_t>(remainder / phaseUnit_)), nullptr, u0, u1, stride_, sums);
      outputs[0][m] = static_cast<float>(sums[0]);
      if (stereo) outputs[1][m] = static_cast<float>(sums[1]);
    } else {
      const double at = static_cast<double>(remainder) * phases_ / to_;
      const auto r = std::min(static_cast<std::int32_t>(at), phases_ - 1);
      const double f = at - r;
      dots(Row(r), Row(r + 1), u0, u1, stride_, sums);
      outputs[0][m] = static_cast<float>(sums[0] + f * (sums[2] - sums[0]));
      if (stereo) outputs[1][m] = static_cast<float>(sums[1] + f * (sums[3] - sums[1]));
    }
  }
}

}  // namespace resample
