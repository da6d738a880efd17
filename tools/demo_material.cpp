// tarn-demo-material: writes the demo's material, made entirely by code:
//   DIR/dry.wav   a short dry stereo phrase of plucked notes and percussive hits
//   DIR/hall.wav  a synthetic stereo hall response: early reflections, then
//                 exponentially decaying noise that darkens as it decays,
//                 decorrelated between left and right
// Both 48 kHz, 24-bit PCM. Deterministic: the same files on every run.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/audiofile.h"

namespace {

constexpr std::int32_t kRate = 48000;
constexpr double kPi = 3.14159265358979323846;

// A small portable generator so the material does not depend on the library's.
class Noise {
 public:
  explicit Noise(std::uint64_t seed) : state_(seed ? seed : 1) {}
  // Uniform in -1..1.
  double next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<double>(state_ >> 11) / 4503599627370496.0 - 1.0;
  }

 private:
  std::uint64_t state_;
};

void normalise(std::vector<double>& left, std::vector<double>& right, double peakLevel) {
  double peak = 0.0;
  for (double v : left) peak = std::max(peak, std::fabs(v));
  for (double v : right) peak = std::max(peak, std::fabs(v));
  if (peak <= 0.0) return;
  const double g = peakLevel / peak;
  for (double& v : left) v *= g;
  for (double& v : right) v *= g;
}

tools::AudioData interleave(const std::vector<double>& left, const std::vector<double>& right) {
  tools::AudioData data;
  data.sampleRate = kRate;
  data.channels = 2;
  data.samples.resize(left.size() * 2);
  for (std::size_t i = 0; i < left.size(); ++i) {
    data.samples[2 * i] = static_cast<float>(left[i]);
    data.samples[2 * i + 1] = static_cast<float>(right[i]);
  }
  return data;
}

// A plucked string: a noise burst circulating in a delay line of one period,
// averaged on each pass so the highs die first.
void pluck(std::vector<double>& left, std::vector<double>& right, double start, double frequency,
           double seconds, double level, double pan, Noise& noise) {
  const auto period = static_cast<std::size_t>(std::lround(kRate / frequency));
  std::vector<double> line(period);
  for (double& v : line) v = noise.next();
  const auto first = static_cast<std::size_t>(start * kRate);
  const auto count = static_cast<std::size_t>(seconds * kRate);
  const double gl = level * std::cos(pan * kPi / 2.0);
  const double gr = level * std::sin(pan * kPi / 2.0);
  std::size_t pos = 0;
  for (std::size_t i = 0; i < count && first + i < left.size(); ++i) {
    const std::size_t nextPos = (pos + 1) % period;
    const double out = line[pos];
    line[pos] = 0.498 * (line[pos] + line[nextPos]);
    pos = nextPos;
    // A short fade at the end of the note keeps it click-free.
    const double fade = std::min(1.0, static_cast<double>(count - i) / (0.02 * kRate));
    left[first + i] += gl * out * fade;
    right[first + i] += gr * out * fade;
  }
}

// A percussive hit: a noise burst with a fast decay through a resonant band-pass.
void hit(std::vector<double>& left, std::vector<double>& right, double start, double centre,
         double level, double pan, Noise& noise) {
  const auto first = static_cast<std::size_t>(start * kRate);
  const auto count = static_cast<std::size_t>(0.25 * kRate);
  const double w = 2.0 * kPi * centre / kRate;
  const double r = 0.97;
  const double a1 = 2.0 * r * std::cos(w), a2 = -r * r;
  double y1 = 0.0, y2 = 0.0;
  const double gl = level * std::cos(pan * kPi / 2.0);
  const double gr = level * std::sin(pan * kPi / 2.0);
  for (std::size_t i = 0; i < count && first + i < left.size(); ++i) {
    const double env = std::exp(-static_cast<double>(i) / (0.03 * kRate));
    const double y = (1.0 - r) * noise.next() * env + a1 * y1 + a2 * y2;
    y2 = y1;
    y1 = y;
    left[first + i] += gl * y * 8.0;
    right[first + i] += gr * y * 8.0;
  }
}

tools::AudioData dryPhrase() {
  const double seconds = 4.5;
  std::vector<double> left(static_cast<std::size_t>(seconds * kRate)), right(left.size());
  Noise noise(0x7A524E31u);
  // A minor pentatonic phrase, notes alternating across the stereo field.
  const double notes[] = {220.0, 261.63, 293.66, 329.63, 392.0, 440.0, 329.63, 293.66, 220.0};
  for (std::size_t n = 0; n < std::size(notes); ++n) {
    const double start = 0.1 + 0.38 * static_cast<double>(n);
    const double pan = n % 2 == 0 ? 0.3 : 0.7;
    pluck(left, right, start, notes[n], n + 1 == std::size(notes) ? 1.2 : 0.9, 0.6, pan, noise);
  }
  hit(left, right, 0.1, 180.0, 1.0, 0.5, noise);
  hit(left, right, 1.62, 2400.0, 0.7, 0.2, noise);
  hit(left, right, 2.38, 2400.0, 0.7, 0.8, noise);
  hit(left, right, 3.14, 180.0, 1.0, 0.5, noise);
  normalise(left, right, 0.5);  // -6 dBFS
  return interleave(left, right);
}

tools::AudioData hallResponse() {
  const double seconds = 3.0;
  const double rt60 = 2.2;  // seconds to fall by 60 dB
  const double onset = 0.025;  // the diffuse tail starts after the first reflections
  std::vector<double> left(static_cast<std::size_t>(seconds * kRate)), right(left.size());
  Noise noiseL(0x48414C4Cu), noiseR(0x4C4C4148u), taps(0x45524C59u);

  // Direct sound, then early reflections: sparse taps, independently placed per side.
  left[0] = 1.0;
  right[0] = 1.0;
  for (int i = 0; i < 24; ++i) {
    for (auto* side : {&left, &right}) {
      const double t = 0.004 + 0.06 * (0.5 + 0.5 * taps.next());
      const double gain = 0.7 * std::exp(-t / 0.05) * (taps.next() > 0 ? 1.0 : -1.0);
      (*side)[static_cast<std::size_t>(t * kRate)] += gain;
    }
  }
  // The diffuse tail: decaying noise through a one-pole low-pass that closes over
  // time, as air and walls absorb the highs faster than the lows.
  const double decay = std::log(1000.0) / rt60;
  double lowL[2] = {0.0, 0.0}, lowR[2] = {0.0, 0.0};
  for (std::size_t i = 0; i < left.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double rise = std::min(1.0, std::max(0.0, (t - 0.005) / onset));
    const double env = 0.35 * rise * std::exp(-decay * t);
    const double cutoff = 12000.0 * std::exp(-t / 0.5) + 700.0;
    const double a = std::exp(-2.0 * kPi * cutoff / kRate);
    // Two poles in a row; the gain keeps the level of the band below the cutoff.
    lowL[0] = (1.0 - a) * noiseL.next() + a * lowL[0];
    lowL[1] = (1.0 - a) * lowL[0] + a * lowL[1];
    lowR[0] = (1.0 - a) * noiseR.next() + a * lowR[0];
    lowR[1] = (1.0 - a) * lowR[0] + a * lowR[1];
    left[i] += env * lowL[1] * 2.0;
    right[i] += env * lowR[1] * 2.0;
  }
  // The last 50 ms fade out so the response ends in silence.
  const auto fade = static_cast<std::size_t>(0.05 * kRate);
  for (std::size_t i = 0; i < fade; ++i) {
    const double g = static_cast<double>(i) / static_cast<double>(fade);
    left[left.size() - 1 - i] *= g;
    right[right.size() - 1 - i] *= g;
  }
  normalise(left, right, 0.9);
  return interleave(left, right);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '-') {
    std::fputs("usage: tarn-demo-material DIR   (writes DIR/dry.wav and DIR/hall.wav)\n", stderr);
    return 2;
  }
  try {
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    std::string error;
    for (const auto& [name, data] : {std::pair{"dry.wav", dryPhrase()},
                                     std::pair{"hall.wav", hallResponse()}}) {
      const std::string path = (dir / name).string();
      if (!tools::writeWavFile(path, data, tools::SampleFormat::s24, error)) {
        std::fprintf(stderr, "tarn-demo-material: error: %s\n", error.c_str());
        return 1;
      }
      std::printf("%s: %.2f s, %d channels, %d Hz\n", path.c_str(),
                  static_cast<double>(data.frames()) / data.sampleRate, data.channels,
                  data.sampleRate);
    }
  } catch (const std::exception& ex) {
    std::fprintf(stderr, "tarn-demo-material: error: %s\n", ex.what());
    return 1;
  }
  return 0;
}
