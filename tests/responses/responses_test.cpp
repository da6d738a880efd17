// The response library that comes with TARN: valid files of the stated format, made
// the same way every time, reverberation times as the package's notes state them, and
// the marks of a room rather than of shaped noise. The measurement itself is checked
// on decays whose time is known.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/audiofile.h"
#include "tools/decay_time.h"
#include "tools/noise.h"
#include "tools/responses.h"
#include "wavio/wavereader.h"

namespace {

const tools::ResponseDesign& design(const std::string& name) {
  for (const tools::ResponseDesign& d : tools::responseLibrary()) {
    if (d.name == name) return d;
  }
  throw std::runtime_error("no response " + name);
}

// A response as the plug-in reads it from its file: written as 24-bit PCM, read by
// the plug-in's own reader.
tools::AudioData asRead(const std::vector<std::uint8_t>& file) {
  std::uint32_t rate = 0;
  std::int32_t channels = 0, count = 0;
  tools::AudioData data;
  data.samples = ReadWaveMemory(file.data(), file.size(), rate, channels, count);
  data.sampleRate = static_cast<std::int32_t>(rate);
  data.channels = channels;
  return data;
}

const tools::AudioData& libraryResponse(const std::string& name) {
  static std::vector<std::pair<std::string, tools::AudioData>> made;
  for (const auto& [n, data] : made) {
    if (n == name) return data;
  }
  made.emplace_back(name, asRead(tools::encodeWav(tools::makeResponse(design(name)), tools::SampleFormat::s24)));
  return made.back().second;
}

std::uint32_t le(const std::vector<std::uint8_t>& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
  return v;
}

// The share of samples in a window further than one standard deviation from zero,
// against the share a Gaussian noise has there: near 1 in a diffuse tail, far below
// it where single reflections stand out of silence. Over windows short enough that
// the decay does not change the level within one.
double echoDensity(const tools::AudioData& data, int channel, double from, double to) {
  const auto window = static_cast<std::size_t>(0.005 * data.sampleRate);
  const auto a = static_cast<std::size_t>(from * data.sampleRate);
  const auto b = std::min(static_cast<std::size_t>(to * data.sampleRate), data.frames());
  double sum = 0.0;
  int windows = 0;
  for (std::size_t start = a; start + window <= b; start += window, ++windows) {
    double energy = 0.0;
    for (std::size_t i = start; i < start + window; ++i) {
      const double v = data.samples[2 * i + static_cast<std::size_t>(channel)];
      energy += v * v;
    }
    const double sigma = std::sqrt(energy / static_cast<double>(window));
    std::size_t above = 0;
    for (std::size_t i = start; i < start + window; ++i) {
      if (std::fabs(data.samples[2 * i + static_cast<std::size_t>(channel)]) > sigma) ++above;
    }
    sum += static_cast<double>(above) / static_cast<double>(window);
  }
  if (windows == 0) return std::nan("");
  return sum / windows / std::erfc(1.0 / std::sqrt(2.0));
}

double correlation(const tools::AudioData& data, double from, double to) {
  const auto a = static_cast<std::size_t>(from * data.sampleRate);
  const auto b = std::min(static_cast<std::size_t>(to * data.sampleRate), data.frames());
  double lr = 0, ll = 0, rr = 0;
  for (std::size_t i = a; i < b; ++i) {
    const double l = data.samples[2 * i], r = data.samples[2 * i + 1];
    lr += l * r;
    ll += l * l;
    rr += r * r;
  }
  return lr / std::sqrt(ll * rr);
}

// The time of the first sample above -40 dB of the peak, in either channel.
double firstArrival(const tools::AudioData& data) {
  float peak = 0.0f;
  for (float v : data.samples) peak = std::max(peak, std::fabs(v));
  for (std::size_t i = 0; i < data.samples.size(); ++i) {
    if (std::fabs(data.samples[i]) > 0.01f * peak) return static_cast<double>(i / 2) / data.sampleRate;
  }
  return 0.0;
}

TEST(ResponseLibrary, TheRoomsItPromisesInAFewMegabytes) {
  std::vector<std::string> names;
  std::size_t bytes = 0;
  for (const tools::ResponseDesign& d : tools::responseLibrary()) {
    names.push_back(d.name);
    bytes += 44 + static_cast<std::size_t>(d.seconds * tools::kResponseRate) * 6;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"small-room", "studio", "chamber", "hall", "large-church", "plate"}));
  EXPECT_LT(bytes, 6u << 20);
}

// Every file is stereo 24-bit integer PCM at 48 kHz, within the plug-in's length
// limit, and reads back through the plug-in's reader as the samples written.
TEST(ResponseLibrary, FilesOfTheStatedFormat) {
  for (const tools::ResponseDesign& d : tools::responseLibrary()) {
    SCOPED_TRACE(d.name);
    const tools::AudioData made = tools::makeResponse(d);
    const std::vector<std::uint8_t> file = tools::encodeWav(made, tools::SampleFormat::s24);
    ASSERT_GE(file.size(), 44u);
    EXPECT_EQ(le(file, 20, 2), 1u);      // integer PCM
    EXPECT_EQ(le(file, 22, 2), 2u);      // channels
    EXPECT_EQ(le(file, 24, 4), 48000u);  // rate
    EXPECT_EQ(le(file, 34, 2), 24u);     // bits
    const tools::AudioData read = asRead(file);
    EXPECT_EQ(read.sampleRate, 48000);
    EXPECT_EQ(read.channels, 2);
    ASSERT_EQ(read.samples.size(), made.samples.size());
    EXPECT_LE(read.frames(), 960000u);
    float peak = 0.0f, worst = 0.0f;
    for (std::size_t i = 0; i < made.samples.size(); ++i) {
      peak = std::max(peak, std::fabs(made.samples[i]));
      worst = std::max(worst, std::fabs(made.samples[i] - read.samples[i]));
    }
    EXPECT_NEAR(peak, 0.8913f, 1e-4f);  // -1 dBFS
    EXPECT_LE(worst, 1.0f / 8388608.0f);  // one step of 24 bits
    // The file ends in silence.
    EXPECT_EQ(read.samples[read.samples.size() - 1], 0.0f);
    EXPECT_EQ(read.samples[read.samples.size() - 2], 0.0f);
  }
}

// The files a build made are the generator's, byte for byte: a second run, in another
// process, gives the same bytes.
TEST(ResponseLibrary, BuiltFilesAreTheGeneratorsAgain) {
#if defined(TARN_RESPONSE_DIR)
  for (const tools::ResponseDesign& d : tools::responseLibrary()) {
    SCOPED_TRACE(d.name);
    std::ifstream in(std::filesystem::path(TARN_RESPONSE_DIR) / (d.name + ".wav"), std::ios::binary);
    ASSERT_TRUE(in) << "the build made no " << d.name << ".wav";
    const std::vector<std::uint8_t> built{std::istreambuf_iterator<char>(in), {}};
    EXPECT_TRUE(built == tools::encodeWav(tools::makeResponse(d), tools::SampleFormat::s24));
  }
#else
  GTEST_SKIP() << "a cross build makes no response files";
#endif
}

// The reverberation times the package's notes give, measured on the files as the
// plug-in reads them: T30 in the octave bands of 500 Hz and 4 kHz. The highs die
// first everywhere.
TEST(ResponseLibrary, ReverberationTimes) {
  struct Case {
    const char* name;
    double at500, at4k;
  };
  const Case cases[] = {
      {"small-room", 0.42, 0.33}, {"studio", 0.56, 0.43},       {"chamber", 1.64, 1.17},
      {"hall", 2.06, 1.47},       {"large-church", 4.72, 3.09}, {"plate", 2.46, 2.12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const tools::AudioData& data = libraryResponse(c.name);
    const double t500 = tools::octaveDecayTime(data, 500.0), t4k = tools::octaveDecayTime(data, 4000.0);
    EXPECT_NEAR(t500, c.at500, 0.04 * c.at500);
    EXPECT_NEAR(t4k, c.at4k, 0.04 * c.at4k);
    EXPECT_LT(t4k, 0.9 * t500);
  }
}

// The marks of a room: silence before the direct sound; then single reflections that
// stand out of quiet gaps (a low echo density) in the first milliseconds, in the large
// spaces for tens of milliseconds; then a tail as dense as noise that differs between
// the channels. A plate has no quiet gaps: its bending waves are dense from the start.
TEST(ResponseLibrary, EarlyReflectionsThenADenseDecorrelatedTail) {
  struct Case {
    const char* name;
    bool room;
    double gapsUntil;  // seconds after the direct sound that still hold a quiet gap
  };
  for (const Case& c : {Case{"small-room", true, 0.0}, Case{"studio", true, 0.0}, Case{"chamber", true, 0.0},
                        Case{"hall", true, 0.08}, Case{"large-church", true, 0.1}, Case{"plate", false, 0.0}}) {
    SCOPED_TRACE(c.name);
    const tools::AudioData& data = libraryResponse(c.name);
    const tools::ResponseDesign& d = design(c.name);
    const double direct = firstArrival(data);
    EXPECT_LT(direct, 0.005);
    const double lateFrom = direct + 3.0 * d.diffuse, lateTo = lateFrom + 0.2 * d.t60[2];
    for (int ch = 0; ch < 2; ++ch) {
      SCOPED_TRACE(ch);
      const double first = echoDensity(data, ch, direct, direct + 0.005);
      if (c.room) {
        EXPECT_LT(first, 0.65);
      } else {
        EXPECT_GT(first, 0.75);
      }
      if (c.gapsUntil > 0.0) {
        double quietest = 1.0;
        for (double t = direct + 0.02; t + 0.005 <= direct + c.gapsUntil; t += 0.005) {
          quietest = std::min(quietest, echoDensity(data, ch, t, t + 0.005));
        }
        EXPECT_LT(quietest, 0.3);
      }
      EXPECT_NEAR(echoDensity(data, ch, lateFrom, lateTo), 1.0, 0.1);
    }
    EXPECT_LT(std::fabs(correlation(data, lateFrom, lateTo)), 0.2);
  }
}

// The measurement on decays of known time: noise falling by 60 dB in a set time, once
// white and once with the band's energy in a few cycles of a tone, and the ways it
// fails.
TEST(DecayTime, KnownDecays) {
  const std::int32_t rate = 48000;
  for (double t60 : {0.3, 1.0, 4.0}) {
    SCOPED_TRACE(t60);
    tools::AudioData data;
    data.sampleRate = rate;
    data.channels = 2;
    const auto frames = static_cast<std::size_t>(1.5 * t60 * rate);
    data.samples.resize(2 * frames);
    tools::Noise noise(42);
    for (std::size_t i = 0; i < frames; ++i) {
      const double envelope = std::pow(10.0, -3.0 * static_cast<double>(i) / rate / t60);
      data.samples[2 * i] = static_cast<float>(envelope * noise.next());
      data.samples[2 * i + 1] = static_cast<float>(envelope * noise.next());
    }
    EXPECT_NEAR(tools::octaveDecayTime(data, 500.0), t60, 0.03 * t60);
    EXPECT_NEAR(tools::octaveDecayTime(data, 4000.0), t60, 0.03 * t60);
    // Twenty decibels of range (T20) give the same time, within the noise's scatter.
    EXPECT_NEAR(tools::octaveDecayTime(data, 1000.0, {-5.0, -25.0}), t60, 0.05 * t60);
  }
  tools::AudioData silent;
  silent.sampleRate = rate;
  silent.channels = 2;
  silent.samples.assign(2 * 4800, 0.0f);
  EXPECT_TRUE(std::isnan(tools::octaveDecayTime(silent, 500.0)));
  // Too short to fall by 35 dB.
  tools::AudioData shortDecay = silent;
  tools::Noise noise(7);
  for (float& v : shortDecay.samples) v = static_cast<float>(noise.next());
  EXPECT_TRUE(std::isnan(tools::octaveDecayTime(shortDecay, 500.0)));
  // A band above the file's Nyquist frequency.
  EXPECT_TRUE(std::isnan(tools::octaveDecayTime(shortDecay, 20000.0)));
}

}  // namespace
