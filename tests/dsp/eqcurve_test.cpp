/*
 * Checks a gain curve built from position and gain pairs, with 1 Hz to 22000 Hz mapped
 * logarithmically onto positions 0 to 1. InitCurve prepares the curve, BuildCurve fills in the
 * points, and CurveValue reads the gain at a position. The tests expect the used points sorted by
 * position between two added end points, straight lines between neighbours and constant gain
 * outside.
 */
#include "dsp/eqcurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <utility>

namespace {

// Packs the pairs as alternating position and gain into 16 floats, so it takes at most eight
// pairs. Slots left at zero stand for points not in use.
TEQCurve curveFrom(std::initializer_list<std::pair<float, float>> pointsInOrder) {
  float values[16] = {};
  int n = 0;
  for (const auto& [pos, gain] : pointsInOrder) {
    values[2 * n] = pos;
    values[2 * n + 1] = gain;
    ++n;
  }
  TEQCurve c;
  InitCurve(c);
  BuildCurve(c, values);
  return c;
}

}  // namespace

TEST(EQCurve, Bounds) {
  TEQCurve c;
  InitCurve(c);
  EXPECT_EQ(c.logLow, 0.0f);
  EXPECT_NEAR(c.logHigh, 14.4252, 1e-4);
  EXPECT_FLOAT_EQ(FrequencyToPosition(c, 1.0f), 0.0f);
  EXPECT_FLOAT_EQ(FrequencyToPosition(c, 22000.0f), 1.0f);
  // Half the position is half the logarithm, hence the square root of 22000, about 148.32 Hz.
  EXPECT_NEAR(FrequencyToPosition(c, 148.32f), 0.5f, 1e-4);
}

TEST(EQCurve, NoPointInUseIsFlat) {
  const TEQCurve c = curveFrom({});
  // lastPoint is an index: 2 means three points, the two ends and one between them.
  ASSERT_EQ(c.lastPoint, 2);
  EXPECT_EQ(c.points[0].position, 0.0f);
  EXPECT_EQ(c.points[0].gain, 1.0f);
  EXPECT_EQ(c.points[1].position, 0.5f);
  EXPECT_EQ(c.points[1].gain, 1.0f);
  EXPECT_EQ(c.points[2].position, 1.0f);
  EXPECT_EQ(c.points[2].gain, 1.0f);
  for (float x : {0.0f, 0.1f, 0.5f, 0.77f, 1.0f}) EXPECT_EQ(CurveValue(c, x), 1.0f) << x;
}

TEST(EQCurve, OnePointHoldsItsGainEverywhere) {
  const TEQCurve c = curveFrom({{0.25f, 0.5f}});
  ASSERT_EQ(c.lastPoint, 2);
  EXPECT_EQ(c.points[0].position, 0.0f);
  EXPECT_EQ(c.points[1].position, 0.25f);
  EXPECT_EQ(c.points[2].position, 1.0f);
  for (float x : {0.0f, 0.2f, 0.25f, 0.6f, 1.0f}) EXPECT_EQ(CurveValue(c, x), 0.5f) << x;
}

TEST(EQCurve, TwoPointsSlopeBetweenThem) {
  const TEQCurve c = curveFrom({{0.2f, 1.0f}, {0.6f, 0.0f}});
  struct Case {
    float x, value;
  };
  // At x = 0.5 three quarters of the way from 0.2 to 0.6 is done, so the gain is 1 - 0.75 = 0.25.
  for (const Case& k : {Case{0.0f, 1.0f}, Case{0.1f, 1.0f}, Case{0.2f, 1.0f}, Case{0.4f, 0.5f},
                        Case{0.5f, 0.25f}, Case{0.6f, 0.0f}, Case{0.8f, 0.0f}, Case{1.0f, 0.0f}})
    EXPECT_NEAR(CurveValue(c, k.x), k.value, 1e-6) << k.x;
}

TEST(EQCurve, ParameterOrderDoesNotMatter) {
  const TEQCurve a = curveFrom({{0.7f, 0.2f}, {0.1f, 0.9f}, {0.4f, 0.5f}});
  const TEQCurve b = curveFrom({{0.4f, 0.5f}, {0.7f, 0.2f}, {0.1f, 0.9f}});
  // The two extra points at position 0 must be dropped: lastPoint stays 4, three points plus two
  // ends.
  const TEQCurve c = curveFrom({{0.0f, 0.3f}, {0.1f, 0.9f}, {0.0f, 0.1f}, {0.4f, 0.5f},
                                {0.7f, 0.2f}});
  ASSERT_EQ(a.lastPoint, 4);
  ASSERT_EQ(b.lastPoint, 4);
  ASSERT_EQ(c.lastPoint, 4);
  for (int k = 0; k <= 50; ++k) {
    const float x = static_cast<float>(k) / 50.0f;
    EXPECT_EQ(CurveValue(a, x), CurveValue(b, x)) << x;
    EXPECT_EQ(CurveValue(a, x), CurveValue(c, x)) << x;
  }
}

TEST(EQCurve, EqualPositionsKeepTheirOrder) {
  // After sorting, the point with gain 0.8 comes first, the one with 0.2 second.
  const TEQCurve c = curveFrom({{0.5f, 0.8f}, {0.5f, 0.2f}});
  ASSERT_EQ(c.lastPoint, 3);
  EXPECT_EQ(c.points[1].gain, 0.8f);
  EXPECT_EQ(c.points[2].gain, 0.2f);
  EXPECT_EQ(CurveValue(c, 0.4999f), 0.8f);
  // Exactly on a shared position the later point wins, so the gain jumps there.
  EXPECT_EQ(CurveValue(c, 0.5f), 0.2f);
  EXPECT_EQ(CurveValue(c, 0.7f), 0.2f);
}

TEST(EQCurve, PointAtTheTopEnd) {
  const TEQCurve c = curveFrom({{0.5f, 1.0f}, {1.0f, 0.25f}});
  ASSERT_EQ(c.lastPoint, 3);
  EXPECT_EQ(c.points[2].position, 1.0f);
  // The added end point coincides with the user's point, which leaves a last segment of zero
  // width.
  EXPECT_EQ(c.points[3].position, 1.0f);
  EXPECT_EQ(c.points[3].gain, 0.25f);
  EXPECT_EQ(CurveValue(c, 1.0f), 0.25f);
  EXPECT_NEAR(CurveValue(c, 0.75f), 0.625f, 1e-6);
}

TEST(EQCurve, FlatBeyondItsEnds) {
  // The 0 Hz bin sits at position -infinity, bins above 22000 Hz above 1: the
  // curve keeps the gain of its end points there, the same value every time.
  const TEQCurve c = curveFrom({{0.3f, 0.4f}, {0.9f, 0.7f}});
  const float at0Hz = FrequencyToPosition(c, 0.0f);
  EXPECT_TRUE(std::isinf(at0Hz) && at0Hz < 0);
  // Repeated lookups would expose a result that depends on an earlier call.
  for (int repeat = 0; repeat < 3; ++repeat) {
    EXPECT_EQ(CurveValue(c, at0Hz), 0.4f);
    EXPECT_EQ(CurveValue(c, -0.5f), 0.4f);
    EXPECT_EQ(CurveValue(c, FrequencyToPosition(c, 24000.0f)), 0.7f);
    EXPECT_EQ(CurveValue(c, 3.0f), 0.7f);
  }
}
