// The port laws: a normalised value that a VST 2 host sets comes back unchanged from its
// port value, wherever a float port can tell it from its neighbours.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "formats/lv2/ports.h"

using namespace tarn::lv2;

namespace {

const PortUnit kUnits[] = {PortUnit::LinearDb, PortUnit::FaderDb, PortUnit::Milliseconds,
                           PortUnit::Percent, PortUnit::Toggle};

// Values hosts send: fractions of small denominators, decimal texts, and random floats.
std::vector<float> hostValues() {
  std::vector<float> v = {0.0f, 1.0f, 0.5f, 1.0f / 3.0f, 0.123456789f, 0.987654f, 1e-5f, 0.999999f};
  for (int d : {7, 10, 100, 127, 128, 300, 1000})
    for (int k = 0; k <= d; ++k) v.push_back(static_cast<float>(k) / static_cast<float>(d));
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> any(0.0f, 1.0f);
  for (int i = 0; i < 20000; ++i) v.push_back(any(rng));
  return v;
}

}  // namespace

TEST(Lv2Ports, NormalisedValuesComeBackExactly) {
  for (PortUnit unit : kUnits) {
    for (float v : hostValues()) {
      const float port = portValue(unit, v);
      const float back = normalisedValue(unit, port);
      // A float port cannot tell apart values that share one port value (below about
      // -9 dB, say, the dB port's floats are coarser than the gain's): one of them comes
      // back, with the same port value, between the values of the next port values. Every other
      // value comes back exactly.
      const bool shared = portValue(unit, std::nextafter(v, -1.0f)) == port ||
                          portValue(unit, std::nextafter(v, 2.0f)) == port;
      if (unit == PortUnit::LinearDb && port == portRange(unit).minimum) continue;  // silence
      if (!shared) {
        EXPECT_EQ(back, v) << static_cast<int>(unit) << " " << v;
        continue;
      }
      EXPECT_EQ(portValue(unit, back), port) << static_cast<int>(unit) << " " << v;
      EXPECT_GE(back, normalisedValue(unit, std::nextafter(port, -1000.0f))) << v;
      EXPECT_LE(back, normalisedValue(unit, std::nextafter(port, 1000.0f))) << v;
    }
  }
}

// The other way: a value a host shows and sets (whole and tenth units) stays what it
// is when the instance's value is read back into the port.
TEST(Lv2Ports, HostsPortValuesAreStable) {
  for (PortUnit unit : kUnits) {
    const PortRange r = portRange(unit);
    for (float p = r.minimum; p <= r.maximum; p += 0.1f) {
      const float rounded = std::round(p * 10.0f) / 10.0f;
      EXPECT_NEAR(portValue(unit, normalisedValue(unit, rounded)), rounded, 1e-4f)
          << static_cast<int>(unit);
    }
  }
}

TEST(Lv2Ports, LawsAtTheirEnds) {
  struct Case {
    PortUnit unit;
    float normalised;
    float port;
  };
  for (const Case& c :
       {Case{PortUnit::LinearDb, 1.0f, 0.0f}, Case{PortUnit::LinearDb, 0.0f, -100.0f},
        Case{PortUnit::FaderDb, 1.0f, 0.0f}, Case{PortUnit::FaderDb, 0.5f, -15.0f},
        Case{PortUnit::FaderDb, 0.0f, -69.0f}, Case{PortUnit::FaderDb, 1.0f / 30.0f, -29.0f},
        Case{PortUnit::Milliseconds, 1.0f, 300.0f}, Case{PortUnit::Percent, 0.25f, 25.0f},
        Case{PortUnit::Toggle, 1.0f, 1.0f}, Case{PortUnit::Enabled, 1.0f, 0.0f},
        Case{PortUnit::Enabled, 0.0f, 1.0f}}) {
    EXPECT_NEAR(portValue(c.unit, c.normalised), c.port, 1e-4f);
    EXPECT_NEAR(normalisedValue(c.unit, c.port), c.normalised, 1e-6f);
  }
  // Out of range and not a number: clamped as the instance clamps.
  EXPECT_EQ(normalisedValue(PortUnit::Percent, 250.0f), 1.0f);
  EXPECT_EQ(normalisedValue(PortUnit::Percent, std::nanf("")), 0.0f);
  EXPECT_EQ(portValue(PortUnit::Milliseconds, -1.0f), 0.0f);
}

TEST(Lv2Ports, EveryParameterPortOnce) {
  for (std::int32_t i = 0; i < tarn::kNumParams; ++i) {
    const tarn::ParamAction a = tarn::parameterInfo(i).action;
    const bool wants = a != tarn::ParamAction::Reserved && a != tarn::ParamAction::CheckSum &&
                       a != tarn::ParamAction::FileName;
    EXPECT_EQ(portOfParameter(i) >= 0, wants) << i;
  }
}
