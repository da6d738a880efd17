// tarn-demo-material: writes the demo's material, made entirely by code:
//   DIR/dry.wav   a short dry stereo phrase of plucked notes and percussive hits
//   DIR/hall.wav  the hall of the response library that comes with TARN
//                 (tools/responses.h)
//   DIR/hall-paths.wav  the hall as four paths (left to left, left to right, right to
//                 left, right to right): each side's own channel, and the other
//                 channel at half its level on the cross paths
// Both 48 kHz, 24-bit PCM. Deterministic: the same files on every run.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/audiofile.h"
#include "tools/noise.h"
#include "tools/responses.h"

namespace {

using tools::Noise;

constexpr std::int32_t kRate = 48000;
constexpr double kPi = 3.14159265358979323846;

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
  for (const tools::ResponseDesign& design : tools::responseLibrary()) {
    if (design.name == "hall") return tools::makeResponse(design);
  }
  throw std::logic_error("the response library has no hall");
}

tools::AudioData hallPaths(const tools::AudioData& hall) {
  tools::AudioData paths;
  paths.sampleRate = hall.sampleRate;
  paths.channels = 4;
  for (std::size_t i = 0; i < hall.frames(); ++i) {
    const float l = hall.samples[2 * i], r = hall.samples[2 * i + 1];
    paths.samples.insert(paths.samples.end(), {l, 0.5f * r, 0.5f * l, r});
  }
  return paths;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '-') {
    std::fputs("usage: tarn-demo-material DIR   (writes DIR/dry.wav, DIR/hall.wav and\n"
               "       DIR/hall-paths.wav)\n",
               stderr);
    return 2;
  }
  try {
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    std::string error;
    const tools::AudioData hall = hallResponse();
    for (const auto& [name, data] :
         {std::pair{"dry.wav", dryPhrase()}, std::pair{"hall.wav", hall},
          std::pair{"hall-paths.wav", hallPaths(hall)}}) {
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
