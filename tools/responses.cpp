#include "tools/responses.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "tools/biquad.h"
#include "tools/noise.h"

namespace tools {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kSpeedOfSound = 343.0;  // m/s, air at 20 degrees
// Bending waves on a steel plate of about 1.5 mm: the phase speed is
// sqrt(omega) * (D / (rho h))^(1/4); energy travels at twice that speed.
constexpr double kPlateStiffness = 1.5;  // (D / (rho h))^(1/4) in m / s^(1/2)
// The share of the tail's level that is already there among the first reflections
// (the scattered sound between them).
constexpr double kScatteredShare = 0.4;
// The first arrival lands this long after the file's start.
constexpr double kLeadIn = 0.001;
constexpr double kPeak = 0.89125093813374556;  // -1 dBFS

double distance(const Point& a, const Point& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                   (a.z - b.z) * (a.z - b.z));
}

// The speed at which a band's energy travels.
double bandSpeed(const ResponseDesign& d, double centre) {
  return d.dimensions == 3 ? kSpeedOfSound : 2.0 * kPlateStiffness * std::sqrt(2.0 * kPi * centre);
}

// The mean distance between two reflections: 4V/S in a box, pi A / P in a rectangle.
double meanFreePath(const ResponseDesign& d) {
  const Point& s = d.size;
  if (d.dimensions == 3) {
    return 4.0 * s.x * s.y * s.z / (2.0 * (s.x * s.y + s.x * s.z + s.y * s.z));
  }
  return kPi * s.x * s.y / (2.0 * (s.x + s.y));
}

// Energy per second that the images bring, seen from far away, in the units of the
// images' amplitude (1/r in a box, 1/sqrt(r) on a plate): 4 pi c / V, or 2 pi c / A.
double imageEnergyRate(const ResponseDesign& d, double speed) {
  const Point& s = d.size;
  return d.dimensions == 3 ? 4.0 * kPi * speed / (s.x * s.y * s.z) : 2.0 * kPi * speed / (s.x * s.y);
}

// Adds an impulse at a time between samples, shared between its two neighbours.
void addImpulse(std::vector<double>& signal, double seconds, double gain) {
  const double at = seconds * kResponseRate;
  if (at < 0.0) return;
  const auto i = static_cast<std::size_t>(at);
  const double frac = at - static_cast<double>(i);
  if (i + 1 >= signal.size()) return;
  signal[i] += gain * (1.0 - frac);
  signal[i + 1] += gain * frac;
}

// One axis of the image sources: position and number of reflections of the image
// (n, u), u = 0 for an even image, 1 for a mirrored one.
struct AxisImage {
  double position;
  int reflections;
};
AxisImage axisImage(double source, double length, int n, int u) {
  return {(u ? -source : source) + 2.0 * n * length, std::abs(2 * n - u)};
}

// The early reflections of one band at one microphone: every image whose sound
// arrives before `until` (seconds after emission), weighted by `weight`.
template <typename Weight>
void addImages(std::vector<double>& out, const ResponseDesign& d, const Point& mic, double speed,
               double reflection, double shift, double until, double gain, Weight weight) {
  const double reach = speed * until;
  const int nx = static_cast<int>(std::ceil(reach / (2.0 * d.size.x))) + 1;
  const int ny = static_cast<int>(std::ceil(reach / (2.0 * d.size.y))) + 1;
  const int nz = d.dimensions == 3 ? static_cast<int>(std::ceil(reach / (2.0 * d.size.z))) + 1 : 0;
  const double spreading = d.dimensions == 3 ? 1.0 : 0.5;
  for (int ix = -nx; ix <= nx; ++ix) {
    for (int ux = 0; ux < 2; ++ux) {
      const AxisImage x = axisImage(d.source.x, d.size.x, ix, ux);
      for (int iy = -ny; iy <= ny; ++iy) {
        for (int uy = 0; uy < 2; ++uy) {
          const AxisImage y = axisImage(d.source.y, d.size.y, iy, uy);
          for (int iz = -nz; iz <= nz; ++iz) {
            for (int uz = 0; uz < (d.dimensions == 3 ? 2 : 1); ++uz) {
              const AxisImage z = d.dimensions == 3 ? axisImage(d.source.z, d.size.z, iz, uz)
                                                    : AxisImage{mic.z, 0};
              const double r = distance({x.position, y.position, z.position}, mic);
              const double t = r / speed;
              if (t >= until) continue;
              const int count = x.reflections + y.reflections + z.reflections;
              const double g = gain * std::pow(reflection, count) / std::pow(std::max(r, 0.1), spreading);
              addImpulse(out, t - shift, g * weight(t));
            }
          }
        }
      }
    }
  }
}

// The filters that take band `band` out of the crossover: the high halves of the
// crossovers below it, the low half of the one above it, and the all-passes of the
// crossovers further up, which the bands below them pass through on their way.
std::vector<Biquad> bandFilters(std::size_t band) {
  std::vector<Biquad> chain;
  for (std::size_t j = 0; j + 1 < kResponseBands; ++j) {
    const double corner = std::sqrt(kResponseBandCentres[j] * kResponseBandCentres[j + 1]);
    if (j < band) {
      for (int k = 0; k < 2; ++k)
        chain.emplace_back(Biquad::Shape::highPass, corner, kButterworth2Q, kResponseRate);
    } else if (j == band) {
      for (int k = 0; k < 2; ++k)
        chain.emplace_back(Biquad::Shape::lowPass, corner, kButterworth2Q, kResponseRate);
    } else {
      chain.emplace_back(Biquad::Shape::allPass, corner, kButterworth2Q, kResponseRate);
    }
  }
  return chain;
}

double smoothStep(double from, double to, double t) {
  if (t <= from) return 0.0;
  if (t >= to) return 1.0;
  return 0.5 - 0.5 * std::cos(kPi * (t - from) / (to - from));
}

}  // namespace

const std::vector<ResponseDesign>& responseLibrary() {
  static const std::vector<ResponseDesign> library = [] {
    std::vector<ResponseDesign> l;
    ResponseDesign d;

    d.name = "small-room";
    d.description = "a small furnished room, 4.2 x 3.4 x 2.6 m";
    d.dimensions = 3;
    d.size = {4.2, 3.4, 2.6};
    d.source = {1.1, 2.2, 1.5};
    d.microphones = {Point{3.0, 1.05, 1.4}, Point{3.1, 1.35, 1.4}};
    d.t60 = {0.50, 0.46, 0.42, 0.40, 0.37, 0.32, 0.26};
    d.levelDb = {};
    d.seconds = 0.8;
    d.diffuse = 0.03;
    d.seed = 0x534D414C4Cu;
    l.push_back(d);

    d.name = "studio";
    d.description = "a recording studio's live room, 7.5 x 5.6 x 3.4 m";
    d.size = {7.5, 5.6, 3.4};
    d.source = {2.0, 3.6, 1.6};
    d.microphones = {Point{5.2, 2.2, 1.8}, Point{5.35, 2.6, 1.8}};
    d.t60 = {0.70, 0.62, 0.55, 0.52, 0.48, 0.42, 0.35};
    d.seconds = 1.0;
    d.diffuse = 0.04;
    d.seed = 0x53545544494Fu;
    l.push_back(d);

    d.name = "chamber";
    d.description = "an echo chamber with hard walls, 6.2 x 4.4 x 3.6 m";
    d.size = {6.2, 4.4, 3.6};
    d.source = {1.0, 1.1, 1.2};
    d.microphones = {Point{5.0, 3.0, 2.4}, Point{4.6, 3.5, 2.4}};
    d.t60 = {2.0, 1.8, 1.6, 1.5, 1.35, 1.1, 0.8};
    d.seconds = 2.2;
    d.diffuse = 0.05;
    d.seed = 0x4348414D42u;
    l.push_back(d);

    d.name = "hall";
    d.description = "a concert hall, 42 x 26 x 16 m, seats in the tenth row";
    d.size = {42.0, 26.0, 16.0};
    d.source = {6.0, 13.0, 1.8};
    d.microphones = {Point{16.0, 12.2, 3.0}, Point{16.0, 13.8, 3.0}};
    d.t60 = {2.6, 2.3, 2.0, 1.9, 1.7, 1.4, 1.0};
    d.seconds = 3.0;
    d.diffuse = 0.09;
    d.seed = 0x48414C4Cu;
    l.push_back(d);

    d.name = "large-church";
    d.description = "a large stone church, 72 x 30 x 24 m, from the middle of the nave";
    d.size = {72.0, 30.0, 24.0};
    d.source = {8.0, 15.0, 2.0};
    d.microphones = {Point{30.0, 13.8, 2.5}, Point{30.0, 16.2, 2.5}};
    d.t60 = {6.0, 5.2, 4.6, 4.2, 3.6, 2.8, 1.9};
    d.seconds = 6.0;
    d.diffuse = 0.13;
    d.seed = 0x434855524348u;
    l.push_back(d);

    d.name = "plate";
    d.description = "a steel plate of 2 x 1 m with two pickups";
    d.dimensions = 2;
    d.size = {2.0, 1.0, 0.0};
    d.source = {0.62, 0.41, 0.0};
    d.microphones = {Point{1.43, 0.28, 0.0}, Point{1.21, 0.77, 0.0}};
    d.t60 = {2.2, 2.4, 2.5, 2.5, 2.4, 2.1, 1.7};
    d.levelDb = {-8.0, -4.0, -1.0, 0.0, 0.0, 0.0, -2.0};
    d.seconds = 3.0;
    d.diffuse = 0.03;
    d.seed = 0x504C415445u;
    l.push_back(d);
    return l;
  }();
  return library;
}

AudioData makeResponse(const ResponseDesign& d) {
  if (d.dimensions != 2 && d.dimensions != 3) throw std::invalid_argument("dimensions must be 2 or 3");
  const auto frames = static_cast<std::size_t>(d.seconds * kResponseRate);
  const double spacing = distance(d.microphones[0], d.microphones[1]);
  const double path = meanFreePath(d);

  // The file starts just before the first arrival: the direct sound of the highest
  // band at the nearer microphone.
  const double fastest = bandSpeed(d, kResponseBandCentres.back());
  const double nearest = std::min(distance(d.source, d.microphones[0]), distance(d.source, d.microphones[1]));
  const double shift = nearest / fastest - kLeadIn;

  std::vector<double> out[2] = {std::vector<double>(frames), std::vector<double>(frames)};
  std::vector<double> band[2] = {std::vector<double>(frames), std::vector<double>(frames)};
  for (std::size_t b = 0; b < kResponseBands; ++b) {
    const double centre = kResponseBandCentres[b];
    const double speed = bandSpeed(d, centre);
    const double t60 = d.t60[b];
    const double level = std::pow(10.0, d.levelDb[b] / 20.0);
    // Each image loses this much per reflection, so that the images decay at t60.
    const double reflection = std::pow(10.0, -3.0 * path / (speed * t60));
    const double direct = nearest / speed;
    const double diffuseAt = direct + d.diffuse;
    const double imagesEnd = direct + 1.5 * d.diffuse;

    for (int ch = 0; ch < 2; ++ch) {
      std::fill(band[ch].begin(), band[ch].end(), 0.0);
      addImages(band[ch], d, d.microphones[static_cast<std::size_t>(ch)], speed, reflection, shift, imagesEnd,
                level, [&](double t) { return 1.0 - smoothStep(diffuseAt, imagesEnd, t); });
    }

    // The tail: noise with the images' energy density, decaying at t60. The two
    // channels share part of it, as much as two microphones this far apart share in a
    // diffuse field at this frequency (sin(kd) / kd).
    const double kd = 2.0 * kPi * centre * spacing / speed;
    const double coherence = std::clamp(std::sin(kd) / kd, 0.0, 1.0);
    const double shared = std::sqrt(coherence), own = std::sqrt(1.0 - coherence);
    const double density = std::sqrt(3.0 * imageEnergyRate(d, speed) / kResponseRate);
    Noise common(d.seed), left(d.seed + 1), right(d.seed + 2);
    for (std::size_t i = 0; i < frames; ++i) {
      const double t = static_cast<double>(i) / kResponseRate + shift;
      const double rise = kScatteredShare * std::clamp((t - direct) / d.diffuse, 0.0, 1.0) +
                          (1.0 - kScatteredShare) * smoothStep(diffuseAt, imagesEnd, t);
      const double envelope = level * density * rise * std::pow(10.0, -3.0 * t / t60);
      const double c = shared * common.next();
      band[0][i] += envelope * (c + own * left.next());
      band[1][i] += envelope * (c + own * right.next());
    }

    for (int ch = 0; ch < 2; ++ch) {
      for (Biquad& f : bandFilters(b)) f.run(band[ch]);
      for (std::size_t i = 0; i < frames; ++i) out[ch][i] += band[ch][i];
    }
  }

  // No sound below hearing, and an end in silence.
  const auto fade = frames / 20;
  for (auto& channel : out) {
    Biquad(Biquad::Shape::highPass, 20.0, kButterworth2Q, kResponseRate).run(channel);
    for (std::size_t i = 0; i < fade; ++i) {
      channel[frames - 1 - i] *= smoothStep(0.0, 1.0, static_cast<double>(i) / static_cast<double>(fade));
    }
  }

  double peak = 0.0;
  for (const auto& channel : out)
    for (double v : channel) peak = std::max(peak, std::fabs(v));
  const double gain = peak > 0.0 ? kPeak / peak : 1.0;
  AudioData data;
  data.sampleRate = kResponseRate;
  data.channels = 2;
  data.samples.resize(2 * frames);
  for (std::size_t i = 0; i < frames; ++i) {
    data.samples[2 * i] = static_cast<float>(out[0][i] * gain);
    data.samples[2 * i + 1] = static_cast<float>(out[1][i] * gain);
  }
  return data;
}

}  // namespace tools
