/*
 * Squares the band-filtered samples of each channel into one shared energy array, turns that array
 * in place into a decay curve by summing from the end backwards, and fits a line to the stretch
 * between two levels. Each stage reads what the one before left, so the order is fixed, and a
 * response without a usable slope gives NaN.
 */
#include "tools/decay_time.h"

#include <cmath>
#include <limits>
#include <vector>

#include "tools/biquad.h"

namespace tools {

double octaveDecayTime(const AudioData& response, double centre, DecayRange range) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::size_t frames = response.frames();
  const auto channels = static_cast<std::size_t>(response.channels);
  // The upper band edge must stay below half the rate: at 48000 Hz a centre of 16000 gives 22627
  // and passes, 17000 gives 24042 and does not.
  if (frames == 0 || response.sampleRate <= 0 || centre * std::sqrt(2.0) >= response.sampleRate / 2.0) return nan;
  const double rate = response.sampleRate;

  std::vector<double> energy(frames, 0.0);
  std::vector<double> band(frames);
  for (std::size_t ch = 0; ch < channels; ++ch) {
    for (std::size_t i = 0; i < frames; ++i) band[i] = response.samples[i * channels + ch];
    for (double q : kButterworth4Q) {
      Biquad(Biquad::Shape::highPass, centre / std::sqrt(2.0), q, rate).run(band);
      Biquad(Biquad::Shape::lowPass, centre * std::sqrt(2.0), q, rate).run(band);
    }
    for (std::size_t i = 0; i < frames; ++i) energy[i] += band[i] * band[i];
  }

  // Backward integration: what is left of the energy from each sample on.
  for (std::size_t i = frames - 1; i-- > 0;) energy[i] += energy[i + 1];
  const double total = energy[0];
  if (!(total > 0.0)) return nan;

  const double from = total * std::pow(10.0, range.fromDb / 10.0);
  const double to = total * std::pow(10.0, range.toDb / 10.0);
  std::size_t first = 0;
  while (first < frames && energy[first] > from) ++first;
  std::size_t last = first;
  while (last < frames && energy[last] > to) ++last;
  // With a single sample the divisor of the slope would be zero.
  if (last >= frames || last - first < 2) return nan;

  // Least squares over the samples between the two levels.
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  const auto n = static_cast<double>(last - first);
  for (std::size_t i = first; i < last; ++i) {
    const double x = static_cast<double>(i) / rate;
    const double y = 10.0 * std::log10(energy[i] / total);
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
  const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);  // dB per second
  // A slope of -30 dB per second gives 2 seconds.
  return slope < 0.0 ? -60.0 / slope : nan;
}

}  // namespace tools
