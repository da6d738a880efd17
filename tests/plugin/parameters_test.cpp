// The parameter table's laws and texts: a stored value that one host sets comes back
// unchanged through another format's plain value wherever a float can tell it from its
// neighbours, and every value text reads back as the value it shows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "plugin/parameters.h"

using namespace tarn;

namespace {

const ValueLaw kLaws[] = {ValueLaw::LinearDb, ValueLaw::FaderDb, ValueLaw::Milliseconds,
                          ValueLaw::Percent, ValueLaw::Switch, ValueLaw::Stored};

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

std::string text(std::int32_t index, float stored) {
  char t[kValueTextBytes];
  valueText(index, stored, t, sizeof t);
  return t;
}

}  // namespace

TEST(ParameterLaws, StoredValuesComeBackExactly) {
  for (ValueLaw law : kLaws) {
    for (float v : hostValues()) {
      const float plain = plainValue(law, v);
      const float back = storedValue(law, plain);
      // A float cannot tell apart values that share one plain value (below about -9 dB,
      // say, the dB value's floats are coarser than the gain's): one of them comes back,
      // with the same plain value, between the values of the next plain values. Every
      // other value comes back exactly.
      const bool shared = plainValue(law, std::nextafter(v, -1.0f)) == plain ||
                          plainValue(law, std::nextafter(v, 2.0f)) == plain;
      if (law == ValueLaw::LinearDb && plain == plainRange(law).minimum) continue;  // silence
      if (!shared) {
        EXPECT_EQ(back, v) << static_cast<int>(law) << " " << v;
        continue;
      }
      EXPECT_EQ(plainValue(law, back), plain) << static_cast<int>(law) << " " << v;
      EXPECT_GE(back, storedValue(law, std::nextafter(plain, -1000.0f))) << v;
      EXPECT_LE(back, storedValue(law, std::nextafter(plain, 1000.0f))) << v;
    }
  }
}

// The other way: a value a host shows and sets (whole and tenth units) stays what it
// is when the instance's value is read back.
TEST(ParameterLaws, HostsPlainValuesAreStable) {
  for (ValueLaw law : kLaws) {
    const PlainRange r = plainRange(law);
    for (float p = r.minimum; p <= r.maximum; p += 0.1f) {
      const float rounded = std::round(p * 10.0f) / 10.0f;
      EXPECT_NEAR(plainValue(law, storedValue(law, rounded)), rounded, 1e-4f)
          << static_cast<int>(law);
    }
  }
}

TEST(ParameterLaws, LawsAtTheirEnds) {
  struct Case {
    ValueLaw law;
    float stored;
    float plain;
  };
  for (const Case& c :
       {Case{ValueLaw::LinearDb, 1.0f, 0.0f}, Case{ValueLaw::LinearDb, 0.0f, -100.0f},
        Case{ValueLaw::FaderDb, 1.0f, 0.0f}, Case{ValueLaw::FaderDb, 0.5f, -15.0f},
        Case{ValueLaw::FaderDb, 0.0f, -69.0f}, Case{ValueLaw::FaderDb, 1.0f / 30.0f, -29.0f},
        Case{ValueLaw::Milliseconds, 1.0f, 300.0f}, Case{ValueLaw::Percent, 0.25f, 25.0f},
        Case{ValueLaw::Switch, 1.0f, 1.0f}}) {
    EXPECT_NEAR(plainValue(c.law, c.stored), c.plain, 1e-4f);
    EXPECT_NEAR(storedValue(c.law, c.plain), c.stored, 1e-6f);
  }
  // Out of range and not a number: clamped as the instance clamps.
  EXPECT_EQ(storedValue(ValueLaw::Percent, 250.0f), 1.0f);
  EXPECT_EQ(storedValue(ValueLaw::Percent, std::nanf("")), 0.0f);
  EXPECT_EQ(plainValue(ValueLaw::Milliseconds, -1.0f), 0.0f);
}

TEST(ParameterTable, ExposedValuesAndProgramOrder) {
  // Exposed: the 28 values; the path's cells and checksum are hidden, reserved indices
  // have nothing.
  EXPECT_EQ(kValueIndices.front(), param::Dry);
  EXPECT_EQ(kValueIndices.back(), param::Autogain);
  for (std::int32_t i : {2, 44, param::CheckSum, param::FirstFileName, param::LastFileName, 200})
    EXPECT_FALSE(hasValue(i)) << i;
  EXPECT_TRUE(hasCell(param::CheckSum) && hasCell(param::LastFileName));
  std::int32_t bypass = -1;
  for (std::int32_t i : kValueIndices) {
    EXPECT_TRUE(isAutomatable(i)) << i;
    if (parameterInfo(i).flags & kBypass) bypass = i;
  }
  EXPECT_EQ(bypass, param::Bypass);
  EXPECT_EQ(stepCount(param::MuteDry), 1);
  EXPECT_EQ(stepCount(param::Wet), 0);
  EXPECT_STREQ(parameterInfo(param::Delay).name, "Delay");
  EXPECT_STREQ(parameterInfo(param::Delay).title, "Predelay");
  EXPECT_STREQ(unitText(param::Delay), "ms");
  EXPECT_STREQ(unitText(param::FirstEQ + 1), "dB");
  EXPECT_STREQ(unitText(param::CheckSum), "");
  // The program sets the switches after the gains' and the path's facts, the EQ points
  // next, and the path's cells last, in ascending order.
  const std::vector<std::int32_t> head(kProgramOrder.begin(), kProgramOrder.begin() + 14);
  EXPECT_EQ(head, (std::vector<std::int32_t>{param::Wet, param::StereoRouting, param::Delay,
                                             param::CheckSum, param::Bypass, param::MuteDry,
                                             param::Dry, param::Envelope, param::Stereo,
                                             param::Length, param::AttackTime,
                                             param::AttackLevel, param::Autogain,
                                             param::FirstEQ}));
  EXPECT_EQ(kProgramOrder[13 + param::NumEQ], param::FirstFileName);
  EXPECT_EQ(kProgramOrder.back(), param::LastFileName);
}

TEST(ParameterTexts, ValueToText) {
  struct Case {
    std::int32_t index;
    float stored;
    const char* text;
  };
  for (const Case& c : {
           Case{param::Wet, 0.5f, "-6.0 dB"},
           Case{param::Dry, 1.0f, "0.0 dB"},
           Case{param::Dry, 0.0f, "-oo dB"},
           Case{param::Dry, 1.0001e-5f, "-99.9 dB"},  // just above silence: still a gain
           Case{param::Dry, 0.9999f, "0.0 dB"},       // no "-0.0"
           Case{param::Delay, 0.5f, "150.0 ms"},
           Case{param::AttackTime, 0.01f, "3.0 ms"},
           Case{param::Envelope, 0.25f, "25.0 %"},
           Case{param::FirstEQ, 0.0f, "off"},  // the point unused
           Case{param::FirstEQ, 0.5f, "50.0 %"},
           Case{param::FirstEQ, 1e-4f, "0.1 %"},  // beside "off": still a point
           Case{param::FirstEQ + 1, 0.5f, "-15.0 dB"},
           Case{param::FirstEQ + 1, 0.0f, "-69.0 dB"},
           Case{param::Bypass, 1.0f, "on"},
           Case{param::Bypass, 0.0f, "off"},
           Case{param::MuteDry, 0.5f, "0.50"},  // a host's value between the ends
           Case{param::MuteDry, 1e-3f, "0.01"},
           Case{param::Wet, 7.0f, "0.0 dB"},    // clamped
           Case{param::CheckSum, 0.123f, "0.1230"},
           Case{2, 0.0f, "0.0000"},
       }) {
    EXPECT_EQ(text(c.index, c.stored), c.text) << c.index << " " << c.stored;
  }
  // A short buffer takes what fits, terminated.
  char small[4];
  EXPECT_EQ(valueText(param::Wet, 0.5f, small, sizeof small), 3u);
  EXPECT_STREQ(small, "-6.");
}

TEST(ParameterTexts, TextToValue) {
  struct Case {
    std::int32_t index;
    const char* text;
    bool ok;
    float stored;
  };
  for (const Case& c : {
           Case{param::Wet, "-6.0 dB", true, storedValue(param::Wet, -6.0f)},
           Case{param::Wet, " -6,0dB ", true, storedValue(param::Wet, -6.0f)},
           Case{param::Wet, "-6", true, storedValue(param::Wet, -6.0f)},
           Case{param::Wet, "-oo dB", true, 0.0f},
           Case{param::Wet, "-INF", true, 0.0f},
           Case{param::Wet, "+12 dB", true, 1.0f},  // beyond the range: clamped
           Case{param::Delay, "150 ms", true, 0.5f},
           Case{param::Delay, "75", true, 0.25f},
           Case{param::Delay, "5000 ms", true, 1.0f},
           Case{param::Length, "50 %", true, 0.5f},
           Case{param::FirstEQ, "off", true, 0.0f},
           Case{param::Bypass, "On", true, 1.0f},
           Case{param::Bypass, "off", true, 0.0f},
           Case{param::Bypass, "0.25", true, 0.25f},
           Case{param::Wet, "12 ms", false, 0.0f},  // another parameter's unit
           Case{param::Wet, "on", false, 0.0f},
           Case{param::Delay, "", false, 0.0f},
           Case{param::Delay, "-", false, 0.0f},
           Case{param::Delay, "1.2.3", false, 0.0f},
           Case{param::Delay, "1e3", false, 0.0f},
           Case{param::Delay, "12 ms x", false, 0.0f},
           Case{param::Delay, "123456789012345678901234", false, 0.0f},
       }) {
    float stored = -1.0f;
    EXPECT_EQ(parseValueText(c.index, c.text, stored), c.ok) << c.text;
    EXPECT_EQ(stored, c.ok ? c.stored : -1.0f) << c.text;
  }
  float untouched = -1.0f;
  EXPECT_FALSE(parseValueText(param::Wet, nullptr, untouched));
}

// Every text reads back as a value with the same text, for every exposed parameter.
TEST(ParameterTexts, TextsReadBackAsTheirValue) {
  for (std::int32_t i : kValueIndices) {
    for (int k = 0; k <= 1000; ++k) {
      const float v = static_cast<float>(k) / 1000.0f;
      const std::string shown = text(i, v);
      float back = -1.0f;
      ASSERT_TRUE(parseValueText(i, shown.c_str(), back)) << i << " " << shown;
      EXPECT_EQ(text(i, back), shown) << i << " " << v;
    }
  }
}
