#include "formats/lv2/ports.h"

#include <cmath>

namespace tarn::lv2 {
namespace {

// Below this a dB port shows "-oo dB" and the gain is 0: the editor's own limit.
constexpr double kSilenceDb = -100.0;

float clamp(float v, float lo, float hi) {
  if (!(v >= lo)) return lo;  // below, or not a number
  return v > hi ? hi : v;
}

// The law itself, in double precision, rounded once.
float forward(PortUnit unit, float v) {
  const double x = static_cast<double>(v);
  switch (unit) {
    case PortUnit::LinearDb: {
      const double db = x > 0.0 ? 20.0 * std::log10(x) : kSilenceDb;
      return static_cast<float>(db < kSilenceDb ? kSilenceDb : db);
    }
    case PortUnit::FaderDb: {
      // The attenuation of scaleGain30's law, rounded once (the law's own float steps
      // would give neighbouring values one port value more often).
      double a = (1.0 - x) * 30.0;
      if (a > 29.0) a = 29.0 + (a - 29.0) * 40.0;
      return static_cast<float>(-a);
    }
    case PortUnit::Milliseconds:
      return static_cast<float>(x * kDelayRangeMs);
    case PortUnit::Percent:
      return static_cast<float>(x * 100.0);
    case PortUnit::Toggle:
      return v;
    case PortUnit::Enabled:
      return static_cast<float>(1.0 - x);
  }
  return v;
}

double inverse(PortUnit unit, float p) {
  const double y = static_cast<double>(p);
  switch (unit) {
    case PortUnit::LinearDb:
      return y <= kSilenceDb ? 0.0 : std::pow(10.0, y / 20.0);
    case PortUnit::FaderDb: {
      double a = -y;
      if (a > 29.0) a = 29.0 + (a - 29.0) / 40.0;
      return 1.0 - a / 30.0;
    }
    case PortUnit::Milliseconds:
      return y / kDelayRangeMs;
    case PortUnit::Percent:
      return y / 100.0;
    case PortUnit::Toggle:
      return y;
    case PortUnit::Enabled:
      return 1.0 - y;
  }
  return y;
}

}  // namespace

PortRange portRange(PortUnit unit) {
  switch (unit) {
    case PortUnit::LinearDb:
      return {static_cast<float>(kSilenceDb), 0.0f};
    case PortUnit::FaderDb:
      return {-69.0f, 0.0f};
    case PortUnit::Milliseconds:
      return {0.0f, static_cast<float>(kDelayRangeMs)};
    case PortUnit::Percent:
      return {0.0f, 100.0f};
    case PortUnit::Toggle:
    case PortUnit::Enabled:
      return {0.0f, 1.0f};
  }
  return {0.0f, 1.0f};
}

float normalisedDefault(const ControlPort& port) {
  return port.defaultValue == kTableDefault ? parameterInfo(port.parameter).defaultValue
                                            : port.defaultValue;
}

float portValue(PortUnit unit, float normalised) {
  return forward(unit, clamp(normalised, 0.0f, 1.0f));
}

float normalisedValue(PortUnit unit, float port) {
  const PortRange range = portRange(unit);
  port = clamp(port, range.minimum, range.maximum);
  const float guess = clamp(static_cast<float>(inverse(unit, port)), 0.0f, 1.0f);
  if (forward(unit, guess) == port) return guess;
  // The inverse in double precision lands within a few floats of the value whose
  // port value is `port`; the nearest such float wins, the lower one at a tie.
  float below = guess, above = guess;
  for (int step = 0; step < 8; ++step) {
    below = std::nextafter(below, -1.0f);
    above = std::nextafter(above, 2.0f);
    if (below >= 0.0f && forward(unit, below) == port) return below;
    if (above <= 1.0f && forward(unit, above) == port) return above;
  }
  return guess;
}

}  // namespace tarn::lv2
