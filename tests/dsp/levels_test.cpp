/*
 * Checks the helpers that turn fader positions into gains, and gains and numbers into display
 * text. The two scales are expected to be linear in decibels over 30 or 60 dB, with a much steeper
 * segment at the bottom. The text tests fix the rounding, the signs and the column layout exactly.
 */
#include "dsp/levels.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

TEST(FlushDenormal, SubnormalsBecomeZeroEverythingElsePasses) {
  const float tiny = std::numeric_limits<float>::denorm_min();
  EXPECT_EQ(flushDenormal(tiny), 0.0f);
  // A negative subnormal becomes positive zero, while a true negative zero below keeps its sign.
  EXPECT_FALSE(std::signbit(flushDenormal(-tiny)));
  EXPECT_EQ(flushDenormal(std::numeric_limits<float>::min()), std::numeric_limits<float>::min());
  const float negZero = flushDenormal(-0.0f);
  EXPECT_EQ(negZero, 0.0f);
  EXPECT_TRUE(std::signbit(negZero));
  EXPECT_EQ(flushDenormal(1.5f), 1.5f);
  EXPECT_TRUE(std::isinf(flushDenormal(std::numeric_limits<float>::infinity())));
  EXPECT_TRUE(std::isnan(flushDenormal(std::numeric_limits<float>::quiet_NaN())));
}

TEST(ScaleGain, KnownPoints) {
  struct Case {
    float p, gain30, gain60;
  };
  // A gain of -1 means that scale is not checked at this position. At 0.5 the scales give -15 dB
  // and -30 dB; at 0 they end at -69 dB and -139 dB, not at silence.
  const Case cases[] = {
      {1.0f, 1.0f, 1.0f},
      {0.5f, 0.17782794f, 0.031622777f},
      {1.0f / 30.0f, 0.035481339f, -1.0f},
      {1.0f / 60.0f, -1.0f, 0.0011220185f},
      {0.0f, 0.00035481339f, 1.1220185e-07f},
  };
  for (const Case& c : cases) {
    if (c.gain30 >= 0) {
      EXPECT_NEAR(scaleGain30(c.p), c.gain30, c.gain30 * 1e-5) << c.p;
    }
    if (c.gain60 >= 0) {
      EXPECT_NEAR(scaleGain60(c.p), c.gain60, c.gain60 * 1e-5) << c.p;
    }
  }
  // Inputs above 1 are not clamped: 1.5 is +15 dB.
  EXPECT_NEAR(scaleGain30(1.5f), 5.6234133f, 1e-4);
}

TEST(ScaleGain, MonotonicAndContinuous) {
  float previous30 = scaleGain30(0.0f), previous60 = scaleGain60(0.0f);
  for (int k = 1; k <= 3000; ++k) {
    const float p = static_cast<float>(k) / 3000.0f;
    const float g30 = scaleGain30(p), g60 = scaleGain60(p);
    EXPECT_GE(g30, previous30);
    EXPECT_GE(g60, previous60);
    // No step larger than the steep segment's slope allows.
    EXPECT_LT(g30 / previous30, 1.1f);
    EXPECT_LT(g60 / previous60, 1.3f);
    previous30 = g30;
    previous60 = g60;
  }
}

TEST(ScaleText30, Texts) {
  struct Case {
    float p;
    const char* text;
  };
  // Position 1/30 still shows a number, whereas 0.02 below it already reads as minus infinity.
  const Case cases[] = {
      {1.0f, "0 dB"},          {5.0f / 6.0f, "-5.0 dB"},  {4.0f / 6.0f, "-10.0 dB"},
      {3.0f / 6.0f, "-15.0 dB"}, {2.0f / 6.0f, "-20.0 dB"}, {1.0f / 6.0f, "-25.0 dB"},
      {0.0f, "-oo dB"},        {0.02f, "-oo dB"},        {1.0f / 30.0f, "-29.0 dB"},
  };
  for (const Case& c : cases) EXPECT_EQ(scaleText30(c.p), c.text) << c.p;
}

TEST(GainToDbText, Texts) {
  struct Case {
    float g;
    const char* text;
  };
  // Decibels are cut to one decimal, not rounded up: 0.999 is about -0.009 dB and shows as 0 dB
  // without a sign.
  const Case cases[] = {
      {0.5f, "-6.0 dB"},   {0.25f, "-12.0 dB"}, {2.0f, "+6.0 dB"},   {4.0f, "+12.0 dB"},
      {0.999f, "0 dB"},    {1.0f, "0 dB"},      {0.000001f, "-oo dB"}, {0.0f, "-oo dB"},
      // 0.1f lies just above 0.1, so its attenuation truncates to 19.9 dB.
      {0.1f, "-19.9 dB"},
  };
  for (const Case& c : cases) EXPECT_EQ(gainToDbText(c.g), c.text) << c.g;
}

TEST(NumberTexts, IntegersAndScientific) {
  EXPECT_EQ(intToText(0), "0");
  EXPECT_EQ(intToText(-7), "-7");
  EXPECT_EQ(intToText(118), "118");
  // The smallest value has no positive counterpart in 32 bits, so it cannot simply be negated
  // first.
  EXPECT_EQ(intToText(std::numeric_limits<std::int32_t>::min()), "-2147483648");
  EXPECT_EQ(floatToSciText(0.5L), " 5.00000000000000E-0001");
  EXPECT_EQ(floatToSciText(-2.0L), "-2.00000000000000E+0000");
  EXPECT_EQ(floatToSciText(0.0L), " 0.00000000000000E+0000");
  EXPECT_EQ(floatToSciText(12345.0L), " 1.23450000000000E+0004");
  // The width stays 23: sign or space, digit, point, 14 decimals, E, exponent sign and four
  // digits.
  EXPECT_EQ(floatToSciText(1e-300L).size(), 23u);
}

TEST(NumberTexts, PointDoesNotFollowTheLocale) {
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // Copied because later setlocale calls may overwrite the returned string.
  const std::string saved = old ? old : "C";
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr &&
      std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") == nullptr &&
      std::setlocale(LC_NUMERIC, "German_Germany.1252") == nullptr)  // the Windows name
    GTEST_SKIP() << "no locale with a decimal comma installed";
  // A failed EXPECT lets the test go on, so the locale is still restored for the tests after it.
  EXPECT_EQ(floatToSciText(0.5L), " 5.00000000000000E-0001");
  std::setlocale(LC_NUMERIC, saved.c_str());
}
