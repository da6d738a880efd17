#include "formats/lv2/ports.h"

#include <cmath>

namespace tarn::lv2 {
namespace {

float clamp(float v, float lo, float hi) {
  if (!(v >= lo)) return lo;  // below, or not a number
  return v > hi ? hi : v;
}

// The host's enabled port is the table's Bypass switch inverted, rounded once.
float enabledPort(float v) { return static_cast<float>(1.0 - static_cast<double>(v)); }

float fromEnabledPort(float port) {
  port = clamp(port, 0.0f, 1.0f);
  const float guess = clamp(enabledPort(port), 0.0f, 1.0f);
  if (enabledPort(guess) == port) return guess;
  // As the table's laws do: of the floats whose port value is `port`, the one nearest
  // the inverse, the lower one at a tie.
  float below = guess, above = guess;
  for (int step = 0; step < 8; ++step) {
    below = std::nextafter(below, -1.0f);
    above = std::nextafter(above, 2.0f);
    if (below >= 0.0f && enabledPort(below) == port) return below;
    if (above <= 1.0f && enabledPort(above) == port) return above;
  }
  return guess;
}

}  // namespace

PortRange portRange(PortUnit unit) {
  if (unit == PortUnit::Enabled) return {0.0f, 1.0f};
  const PlainRange range = plainRange(lawOf(unit));
  return {range.minimum, range.maximum};
}

float normalisedDefault(const ControlPort& port) {
  return port.defaultValue == kTableDefault ? parameterInfo(port.parameter).defaultValue
                                            : port.defaultValue;
}

float portValue(PortUnit unit, float normalised) {
  if (unit == PortUnit::Enabled) return enabledPort(clamp(normalised, 0.0f, 1.0f));
  return plainValue(lawOf(unit), normalised);
}

float normalisedValue(PortUnit unit, float port) {
  if (unit == PortUnit::Enabled) return fromEnabledPort(port);
  return storedValue(lawOf(unit), port);
}

}  // namespace tarn::lv2
