// The band-limited rate converter: its designed filter's bands, tones through the whole
// conversion, its agreement with sox's very-high-quality linear-phase converter on sweeps
// and noise, the kept duration, and the store's load with it.
#include "dsp/resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "dsp/wavfile.h"
#include "tests/wavio/wavio_test_support.h"

using resample::TResampler;

namespace {

constexpr double kPi = 3.14159265358979323846;
using Spectrum = std::vector<std::complex<double>>;

// An in-place radix-2 transform in double precision (size a power of two).
void transform(Spectrum& a) {
  const std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  std::vector<std::complex<double>> twiddle(n / 2);
  for (std::size_t k = 0; k < n / 2; ++k)
    twiddle[k] = std::polar(1.0, -2.0 * kPi * static_cast<double>(k) / static_cast<double>(n));
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const std::size_t step = n / len;
    for (std::size_t i = 0; i < n; i += len) {
      for (std::size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * twiddle[k * step];
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
}

std::size_t powerOfTwoAtLeast(std::size_t n) {
  std::size_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

// The spectrum of x under a Kaiser window whose side lobes lie some 150 dB down, so that
// a strong band leaks nothing measurable into a weak one a few dozen bins away.
Spectrum windowedSpectrum(const std::vector<double>& x) {
  Spectrum s(powerOfTwoAtLeast(2 * x.size()));
  const double beta = 20.0;
  const double norm = std::cyl_bessel_i(0.0, beta);
  const double n = static_cast<double>(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double u = (2.0 * static_cast<double>(i) + 1.0) / n - 1.0;
    s[i] = x[i] * std::cyl_bessel_i(0.0, beta * std::sqrt(1.0 - u * u)) / norm;
  }
  transform(s);
  return s;
}

// The energy of the bins from lo to hi cycles per sample (0 .. 0.5).
double bandEnergy(const Spectrum& s, double lo, double hi) {
  const double n = static_cast<double>(s.size());
  double e = 0.0;
  for (std::size_t k = 0; k <= s.size() / 2; ++k) {
    const double f = static_cast<double>(k) / n;
    if (f >= lo && f <= hi) e += std::norm(s[k]);
  }
  return e;
}

// The spectra of x's overlapping windowed segments of 4096 samples, a quarter apart: each
// instant but those of the first and the last segment's outer halves weighs about alike in
// each band, whatever the signal does when (a sweep's low band lies at its start).
std::vector<Spectrum> segmentSpectra(const std::vector<double>& x) {
  constexpr std::size_t kLength = 4096;
  std::vector<Spectrum> spectra;
  for (std::size_t at = 0; at + kLength <= x.size(); at += kLength / 4) {
    spectra.push_back(windowedSpectrum(
        std::vector<double>(x.begin() + static_cast<std::ptrdiff_t>(at),
                            x.begin() + static_cast<std::ptrdiff_t>(at + kLength))));
  }
  return spectra;
}

double bandEnergy(const std::vector<Spectrum>& spectra, double lo, double hi) {
  double e = 0.0;
  for (const Spectrum& s : spectra) e += bandEnergy(s, lo, hi);
  return e;
}

double decibels(double energyRatio) { return 10.0 * std::log10(energyRatio); }

std::vector<float> convert(const std::vector<float>& interleaved, int channels, std::uint32_t from,
                           std::uint32_t to) {
  const auto frames = static_cast<std::int64_t>(interleaved.size()) / channels;
  const std::int64_t count = resample::ConvertedLength(frames, from, to);
  std::vector<float> planes(static_cast<std::size_t>(count * channels));
  float* out[2] = {planes.data(), planes.data() + (channels == 2 ? count : 0)};
  TResampler(from, to).Convert(interleaved.data(), channels, frames, out, count);
  return planes;
}

std::vector<double> toDouble(const std::vector<float>& x, std::size_t from, std::size_t count) {
  return std::vector<double>(x.begin() + static_cast<std::ptrdiff_t>(from),
                             x.begin() + static_cast<std::ptrdiff_t>(from + count));
}

struct RatePair {
  std::uint32_t from;
  std::uint32_t to;
};

std::string pairName(const RatePair& p) {
  return std::to_string(p.from) + " Hz to " + std::to_string(p.to) + " Hz";
}

// The lower rate's Nyquist frequency in cycles per output sample.
double outputNyquist(const RatePair& p) {
  return 0.5 * std::min(1.0, static_cast<double>(p.from) / p.to);
}

// --- the designed filter --------------------------------------------------------------

// The whole filter of an exact table, as one impulse response at PhaseRows() times the
// input's rate (row r's tap j lies at r + (Taps() / 2 - 1 - j) * rows of that rate), and
// its response against the bands, measured on the double-precision design and on the
// floats the conversion uses.
TEST(ResamplerDesign, BandsOfTheDesignedFilter) {
  for (const RatePair p : {RatePair{44100, 48000}, RatePair{48000, 44100}, RatePair{96000, 88200},
                           RatePair{192000, 96000}, RatePair{44100, 88200}}) {
    SCOPED_TRACE(pairName(p));
    const TResampler r(p.from, p.to);
    ASSERT_TRUE(r.Exact());
    const std::int64_t rows = r.PhaseRows();
    const std::int64_t half = r.Taps() / 2;
    const std::int64_t span = rows * r.Taps();
    std::vector<double> designed(static_cast<std::size_t>(span)), stored(designed.size());
    for (std::int64_t row = 0; row < rows; ++row) {
      for (std::int64_t j = 0; j < r.Taps(); ++j) {
        const std::int64_t at = row + (half - 1 - j) * rows;  // in rows, from the centre
        const auto k = static_cast<std::size_t>(at + half * rows);
        if (k >= designed.size()) continue;
        designed[k] = r.Kernel(static_cast<double>(at) / static_cast<double>(rows));
        stored[k] = r.Row(static_cast<std::int32_t>(row))[j];
      }
    }
    // Gains at rows times the input's rate: the band edges of the lower Nyquist frequency.
    const double nyquist =
        0.5 * std::min(1.0, static_cast<double>(p.to) / p.from) / static_cast<double>(rows);
    for (const std::vector<double>* h : {&designed, &stored}) {
      Spectrum s(powerOfTwoAtLeast(static_cast<std::size_t>(span) * 16));
      double dc = 0.0;
      for (std::size_t k = 0; k < h->size(); ++k) {
        s[k] = (*h)[k];
        dc += (*h)[k];
      }
      transform(s);
      double lowest = 0.0, highest = -400.0, stop = -400.0;
      for (std::size_t k = 0; k <= s.size() / 2; ++k) {
        const double f = static_cast<double>(k) / static_cast<double>(s.size());
        const double db = 20.0 * std::log10(std::abs(s[k]) / dc + 1e-300);
        if (f <= resample::kPassbandEdge * nyquist) {
          lowest = std::min(lowest, db);
          highest = std::max(highest, db);
        } else if (f >= resample::kStopbandEdge * nyquist) {
          stop = std::max(stop, db);
        }
      }
      const char* which = h == &designed ? "designed" : "stored";
      EXPECT_LT(highest - lowest, 0.01) << which;
      EXPECT_LT(stop, -120.0) << which;
    }
  }
}

// --- tones through the conversion ---------------------------------------------------------

// A tone's amplitude in a converted signal, by least squares against the tone at the
// output rate over the middle of the signal (away from the response's ends).
double amplitudeOf(const std::vector<float>& y, double cyclesPerSample, std::size_t from,
                   std::size_t count) {
  double cc = 0.0, ss = 0.0, cs = 0.0, yc = 0.0, ys = 0.0;
  for (std::size_t i = from; i < from + count; ++i) {
    const double c = std::cos(2.0 * kPi * cyclesPerSample * static_cast<double>(i));
    const double s = std::sin(2.0 * kPi * cyclesPerSample * static_cast<double>(i));
    cc += c * c;
    ss += s * s;
    cs += c * s;
    yc += y[i] * c;
    ys += y[i] * s;
  }
  const double det = cc * ss - cs * cs;
  const double a = (yc * ss - ys * cs) / det;
  const double b = (ys * cc - yc * cs) / det;
  return std::hypot(a, b);
}

std::vector<float> tone(double hz, std::uint32_t rate, std::size_t frames) {
  std::vector<float> x(frames);
  for (std::size_t i = 0; i < frames; ++i)
    x[i] = static_cast<float>(0.5 * std::sin(2.0 * kPi * hz * static_cast<double>(i) / rate));
  return x;
}

// Exact tables and interpolated ones (an output rate with no small common measure), up
// and down, the widest ratios included: tones in the passband keep their level, tones
// beyond the lower Nyquist frequency leave nothing, and upward no image appears.
TEST(Resampler, TonesKeepTheirLevelAndNothingAboveTheBandRemains) {
  for (const RatePair p :
       {RatePair{48000, 44100}, RatePair{44100, 48000}, RatePair{44100, 47999},
        RatePair{47999, 44100}, RatePair{384000, 8000}, RatePair{8000, 384000}}) {
    SCOPED_TRACE(pairName(p));
    const double lower = std::min(p.from, p.to);
    const std::size_t frames = p.from / 2;
    const std::size_t outFrames = static_cast<std::size_t>(
        resample::ConvertedLength(static_cast<std::int64_t>(frames), p.from, p.to));
    // The middle half, where the filter reaches no end of the tone.
    const std::size_t from = outFrames / 4, count = outFrames / 2;
    for (const double fraction : {0.01, 0.3, 0.7, 0.8, 0.9}) {
      const double hz = fraction * lower / 2.0;
      const std::vector<float> y = convert(tone(hz, p.from, frames), 1, p.from, p.to);
      const double gain = 20.0 * std::log10(amplitudeOf(y, hz / p.to, from, count) / 0.5);
      EXPECT_LT(std::fabs(gain), 0.0001) << fraction << " of the lower Nyquist frequency";
    }
    // Downward, a tone between the output's Nyquist frequency and the input's is removed;
    // upward, the output above the input's band holds nothing (no image of the tone).
    const double hz = p.from > p.to ? 0.5 * (lower / 2.0 + p.from / 2.0) : 0.8 * p.from / 2.0;
    const std::vector<float> y = convert(tone(hz, p.from, frames), 1, p.from, p.to);
    const Spectrum s = windowedSpectrum(toDouble(y, from, count));
    const double band = 0.5 * lower / p.to;
    const double all = bandEnergy(s, 0.0, 0.5);
    if (p.from > p.to) {
      const std::vector<float> in = tone(hz, p.from, frames);
      const double input =
          bandEnergy(windowedSpectrum(toDouble(in, frames / 4, frames / 2)), 0.0, 0.5) *
          static_cast<double>(count) / static_cast<double>(frames / 2);
      EXPECT_LT(decibels(all / input), -120.0);
    } else {
      EXPECT_LT(decibels(bandEnergy(s, band, 0.5) / all), -120.0);
    }
  }
}

// --- against sox -----------------------------------------------------------------------------

bool haveSox() {
  static const bool have = std::system("sox --version >/dev/null 2>&1") == 0;
  return have;
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// A linear sweep from 20 Hz to the input's Nyquist frequency (every band in equal
// measure), or white noise; half of full scale, with 5 ms fades at both ends.
std::vector<float> material(bool sweep, std::uint32_t rate, std::size_t frames) {
  std::vector<float> x(frames);
  std::uint32_t seed = 12345;
  const double f0 = 20.0, f1 = 0.5 * rate, seconds = static_cast<double>(frames) / rate;
  const auto fade = static_cast<std::size_t>(0.005 * rate);
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    double v = 0.0;
    if (sweep) {
      v = std::sin(2.0 * kPi * (f0 * t + 0.5 * (f1 - f0) * t * t / seconds));
    } else {
      seed = seed * 1664525u + 1013904223u;
      v = static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
    }
    const std::size_t edge = std::min(i, frames - 1 - i);
    const double g =
        edge < fade
            ? 0.5 - 0.5 * std::cos(kPi * static_cast<double>(edge) / static_cast<double>(fade))
            : 1.0;
    x[i] = static_cast<float>(0.5 * g * v);
  }
  return x;
}

// The converter against sox's very-high-quality linear-phase steep converter on the same
// file, by the difference's energy against the signal's in a band of the output. Below 0.7
// of the lower Nyquist frequency the two agree within -126 dB or better. From there to the
// cut-off (0.9) sox's own passband falls where it converts in one stage (by 0.0013 dB at 0.9
// from 44.1 kHz to 48 kHz, a tone through it shows), while this converter stays within
// 0.00001 dB (the tones above): the difference there is sox's, -85 dB over the band at
// most. Above the cut-off the two bands end differently by design.
TEST(Resampler, AgreesWithSoxBelowTheCutoff) {
  if (!haveSox()) GTEST_SKIP() << "sox is not installed";
  const testsupport::TempDir dir("tarn-resample");
  for (const RatePair p :
       {RatePair{44100, 48000}, RatePair{48000, 44100}, RatePair{48000, 88200},
        RatePair{88200, 48000}, RatePair{88200, 96000}, RatePair{96000, 88200},
        RatePair{96000, 192000}, RatePair{192000, 96000}, RatePair{44100, 192000},
        RatePair{192000, 44100}, RatePair{44100, 47999}}) {
    for (const bool sweep : {true, false}) {
      SCOPED_TRACE(pairName(p) + (sweep ? ", sweep" : ", noise"));
      const std::vector<float> x = material(sweep, p.from, p.from / 4);
      const std::string in = dir.file("in.wav"), out = dir.file("out.wav");
      ASSERT_TRUE(wavtest::writeFile(in, wavtest::float32(x, 1, p.from)));
      ASSERT_EQ(std::system(("sox " + quoted(in) + " -e floating-point -b 32 " + quoted(out) +
                             " rate -v -s " + std::to_string(p.to) + " 2>/dev/null")
                                .c_str()),
                0);
      const wavtest::ReadResult reference = wavtest::readFile(out);
      ASSERT_TRUE(reference.ok) << reference.error;
      ASSERT_EQ(reference.rate, p.to);
      const std::vector<float> y = convert(x, 1, p.from, p.to);
      // sox rounds the length; this converter keeps every instant before the end.
      const std::size_t n = std::min(y.size(), reference.samples.size());
      ASSERT_LE(std::max(y.size(), reference.samples.size()) - n, 1u);
      std::vector<double> difference(n);
      for (std::size_t i = 0; i < n; ++i)
        difference[i] = static_cast<double>(y[i]) - reference.samples[i];
      const std::vector<Spectrum> signal = segmentSpectra(toDouble(reference.samples, 0, n));
      const std::vector<Spectrum> apart = segmentSpectra(difference);
      const double nyquist = outputNyquist(p);
      const auto ratio = [&](double lo, double hi) {
        return decibels(bandEnergy(apart, lo * nyquist, hi * nyquist) /
                        bandEnergy(signal, lo * nyquist, hi * nyquist));
      };
      EXPECT_LT(ratio(0.0, 0.7), -115.0);
      EXPECT_LT(ratio(0.7, resample::kPassbandEdge), -80.0);
    }
  }
}

}  // namespace

namespace {

// --- the kept duration, and the store's load ------------------------------------------------

TEST(Resampler, KeepsTheDuration) {
  struct Case {
    std::int64_t frames;
    std::uint32_t from, to;
    std::int64_t converted;
  };
  for (const Case& c :
       {Case{44100, 44100, 48000, 48000}, Case{48000, 48000, 44100, 44100},
        Case{960000, 48000, 44100, 882000}, Case{1, 44100, 48000, 2}, Case{3, 96000, 48000, 2},
        Case{1, 384000, 8000, 1}, Case{0, 48000, 44100, 0}, Case{7, 44100, 44100, 7},
        Case{960000, 8000, 384000, 46080000}}) {
    SCOPED_TRACE(std::to_string(c.frames) + " frames, " + pairName({c.from, c.to}));
    EXPECT_EQ(resample::ConvertedLength(c.frames, c.from, c.to), c.converted);
  }
  // The converted response ends where the file does: a click in its last frame is there,
  // at the last instants before the end.
  std::vector<float> x(1000, 0.0f);
  x.back() = 1.0f;
  const std::vector<float> y = convert(x, 1, 44100, 96000);
  ASSERT_EQ(y.size(), 2177u);
  EXPECT_GT(y[y.size() - 2], 0.3f);
  EXPECT_GT(std::fabs(y[y.size() - 100]), 1e-4f);
}

class StoreConverts : public ::testing::Test {
 protected:
  // One store for the suite: it holds some 80 MB of arrays.
  static void SetUpTestSuite() { store_ = new TWAVfile(); }
  static void TearDownTestSuite() {
    delete store_;
    store_ = nullptr;
  }
  static TWAVfile* store_;
};
TWAVfile* StoreConverts::store_ = nullptr;

// Stereo and mono files at another rate: the raw response is the converter's, each channel
// on its side (a mono file on both), over the whole converted duration.
TEST_F(StoreConverts, TheRawResponseIsTheConvertedFile) {
  std::vector<float> stereo(2 * 1000);
  std::uint32_t seed = 3;
  for (float& v : stereo) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
  }
  std::vector<float> left(1000), right(1000);
  for (std::size_t i = 0; i < 1000; ++i) {
    left[i] = stereo[2 * i];
    right[i] = stereo[2 * i + 1];
  }
  for (const int channels : {2, 1}) {
    SCOPED_TRACE(channels);
    const std::string path = wavtest::writeTemp(
        "converted.wav", wavtest::float32(channels == 2 ? stereo : left,
                                          static_cast<std::uint16_t>(channels), 48000));
    bool cut = true, clip = true;
    ASSERT_TRUE(store_->LoadFromFile(path, 44100, cut, clip, RateConversion::BandLimited));
    EXPECT_FALSE(cut);
    EXPECT_FALSE(clip);
    EXPECT_EQ(store_->number_of_Stereo_Samples, 918);  // 1000 frames of 48 kHz: 918.75 at 44.1
    EXPECT_EQ(store_->fileSampleRate, 48000.0f);
    EXPECT_EQ(store_->sampleRate, 44100.0f);
    const std::vector<float> wantLeft = convert(left, 1, 48000, 44100);
    const std::vector<float> wantRight = channels == 2 ? convert(right, 1, 48000, 44100) : wantLeft;
    ASSERT_EQ(wantLeft.size(), 919u);
    for (std::size_t i = 0; i < 919; ++i) {
      ASSERT_EQ(store_->rawIR[0][i], wantLeft[i]) << i;
      ASSERT_EQ(store_->rawIR[1][i], wantRight[i]) << i;
    }
    EXPECT_EQ(store_->rawIR[0][919], 0.0f);
  }
}

// The cases beside it: a file at the host's rate is taken frame by frame, its last frame
// unused, as in every product; a pair of rates beyond the converter's reach is mapped to
// the nearest frame; a response longer than the store holds at the host's rate is cut
// there, and fills it.
TEST_F(StoreConverts, EqualRatesFarRatesAndTheCapacity) {
  const auto ramp = [](std::size_t frames) {
    std::vector<float> x(frames);
    for (std::size_t i = 0; i < frames; ++i)
      x[i] = 0.25f + 0.5f * static_cast<float>(i % 1000) / 1000.0f;
    return x;
  };
  struct Case {
    const char* what;
    std::size_t frames;
    std::uint32_t fileRate;
    std::int32_t hostRate;
    std::int32_t highest;
    bool cut;
  };
  for (const Case& c :
       {Case{"equal rates", 1000, 44100, 44100, 999, false},
        Case{"too far apart", 48000, 48000, 100, 99, false},
        Case{"beyond the capacity", 900000, 44100, 48000, TWAVfile::kMaxIndex, true}}) {
    SCOPED_TRACE(c.what);
    const std::vector<float> x = ramp(c.frames);
    const std::string path = wavtest::writeTemp("far.wav", wavtest::float32(x, 1, c.fileRate));
    bool cut = false, clip = true;
    ASSERT_TRUE(store_->LoadFromFile(path, c.hostRate, cut, clip, RateConversion::BandLimited));
    EXPECT_EQ(cut, c.cut);
    EXPECT_EQ(store_->number_of_Stereo_Samples, c.highest);
    TWAVfile& s = *store_;
    if (c.hostRate == static_cast<std::int32_t>(c.fileRate)) {
      for (std::size_t i = 0; i + 1 < c.frames; ++i) ASSERT_EQ(s.rawIR[0][i], x[i]) << i;
      EXPECT_EQ(s.rawIR[0][c.frames - 1], 0.0f);
    } else if (c.cut) {
      EXPECT_GT(s.rawIR[0][TWAVfile::kMaxIndex], 0.2f);
    } else {
      // Position i takes frame i * 480, the nearest.
      for (std::int32_t i = 0; i < 99; ++i)
        ASSERT_EQ(s.rawIR[0][i], x[static_cast<std::size_t>(i) * 480]) << i;
    }
  }
}

}  // namespace
