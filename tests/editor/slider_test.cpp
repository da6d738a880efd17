// The slider: its events for presses and drags inside and outside the track, coarse
// and fine dragging, clamps and not-a-number guards, texts of the three kinds, the
// value curve, level bars, and its painting in both layouts against reference pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "editor/velto_blue_slider.h"
#include "tests/editor/reference_image.h"

namespace {

using platform::MouseButton;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The editor's slider colours.
void editorColours(Tvelto_blue_slider& s) {
  s.SetColor(0x712B2E);
  s.SetTextColor(gfx::clWhite);
  s.SetSliColor(0xC46200);
  s.SetScalColor(0xFFB2B8);
  s.SetScal(true);
}

// Counts the repaints the slider asks of its window.
struct PaintCounter : TControlHost {
  int paints = 0;
  void ClientAreaChanged(const gfx::Rect&) override { ++paints; }
};

// A slider with its three events written into `events`.
struct Fixture {
  Tvelto_blue_slider s;
  std::vector<std::string> events;
  PaintCounter host;

  Fixture(bool horizontal, int width, int height) {
    s.SetVertical(horizontal);
    s.SetBounds(0, 0, width, height);
    s.SetParent(&host);
    s.OnChanged = [this](TEventSender* sender) {
      EXPECT_EQ(sender, &s);
      events.push_back("changed");
    };
    s.OnpostChanged = [this](TEventSender*) { events.push_back("post"); };
    s.OnNothingChanged = [this](TEventSender*) { events.push_back("nothing"); };
  }
  std::vector<std::string> take() { return std::exchange(events, {}); }
};

using Events = std::vector<std::string>;

TEST(SliderMouse, PressInTheTextBoxStartsNoDragButTheReleaseReports) {
  Fixture f(true, 331, 19);
  f.s.MouseDown(MouseButton::left, false, 20, 9);
  EXPECT_FALSE(f.s.dragging());
  f.s.MouseMove(false, 200, 9);
  EXPECT_EQ(f.s.position(), 0.0f);
  f.s.MouseUp(MouseButton::left, false, 200, 9);
  EXPECT_EQ(f.take(), (Events{"post", "nothing"}));
}

TEST(SliderMouse, PressOnTheTrackBorderIsOutside) {
  // Inside means strictly inside the track rectangle.
  Fixture f(true, 331, 19);
  f.s.MouseDown(MouseButton::left, false, 40, 9);
  EXPECT_FALSE(f.s.dragging());
  f.s.MouseUp(MouseButton::left, false, 40, 9);
  f.s.MouseDown(MouseButton::left, false, 100, 0);
  EXPECT_FALSE(f.s.dragging());
  f.s.MouseUp(MouseButton::left, false, 100, 0);
  f.s.MouseDown(MouseButton::right, false, 41, 1);
  EXPECT_TRUE(f.s.dragging());  // any button drags
  f.s.MouseUp(MouseButton::right, false, 41, 1);
}

TEST(SliderMouse, PressAndReleaseWithoutMovingChangesNothing) {
  Fixture f(true, 331, 19);
  f.s.SetValueSilent(0.4f);
  f.s.MouseDown(MouseButton::left, false, 150, 9);
  EXPECT_TRUE(f.s.dragging());
  EXPECT_EQ(f.s.position(), 0.4f);  // no jump to the pointer
  f.s.MouseUp(MouseButton::left, false, 150, 9);
  EXPECT_FALSE(f.s.dragging());
  EXPECT_EQ(f.take(), (Events{"post", "nothing"}));
}

TEST(SliderMouse, CoarseDragCoversTheTravelAndKeepsFiringAtTheEnd) {
  // 331 pixels: track 291, travel 291 - 35 = 256 pixels for 0..1.
  Fixture f(true, 331, 19);
  f.s.MouseDown(MouseButton::left, false, 60, 9);
  f.s.MouseMove(false, 60 + 128, 9);
  EXPECT_FLOAT_EQ(f.s.position(), 0.5f);
  f.s.MouseMove(false, 60 + 256, 9);
  EXPECT_EQ(f.s.position(), 1.0f);
  f.s.MouseMove(false, 60 + 300, 9);
  f.s.MouseMove(false, 60 + 301, 9);
  EXPECT_EQ(f.s.position(), 1.0f);
  f.s.MouseUp(MouseButton::left, false, 361, 9);
  // Beyond the end the unclamped input differs from the position, so it still fires.
  EXPECT_EQ(f.take(), (Events{"changed", "changed", "changed", "changed", "post"}));
}

TEST(SliderMouse, DragAwayAndBackReportsNothingChanged) {
  Fixture f(true, 331, 19);
  f.s.SetValueSilent(0.25f);
  f.s.MouseDown(MouseButton::left, false, 100, 9);
  f.s.MouseMove(false, 164, 9);
  f.s.MouseMove(false, 100, 9);
  f.s.MouseUp(MouseButton::left, false, 100, 9);
  EXPECT_EQ(f.take(), (Events{"changed", "changed", "post", "nothing"}));
}

TEST(SliderMouse, FineDragIsAQuarterOfTheFullTrackPerPixel) {
  Fixture f(true, 331, 19);
  f.s.MouseDown(MouseButton::left, true, 60, 9);
  f.s.MouseMove(true, 60 + 582, 9);  // 582 / 291 / 4 = 0.5
  EXPECT_FLOAT_EQ(f.s.position(), 0.5f);
  f.s.MouseMove(true, 60 + 1164, 9);
  EXPECT_EQ(f.s.position(), 1.0f);  // 1164 pixels move it by 1.0 at most
  f.s.MouseUp(MouseButton::left, true, 0, 9);
}

TEST(SliderMouse, ReleasingShiftReturnsToTheTotalDisplacement) {
  Fixture f(true, 331, 19);
  f.s.MouseDown(MouseButton::left, false, 60, 9);
  f.s.MouseMove(false, 124, 9);  // coarse: 64 / 256
  EXPECT_FLOAT_EQ(f.s.position(), 0.25f);
  f.s.MouseMove(true, 124 + 291, 9);  // fine from the last coarse point: + 0.25
  EXPECT_FLOAT_EQ(f.s.position(), 0.5f);
  f.s.MouseMove(false, 124 + 32, 9);  // coarse again: (156 - 60) / 256 from the press
  EXPECT_FLOAT_EQ(f.s.position(), 0.375f);
  f.s.MouseUp(MouseButton::left, false, 0, 0);
}

TEST(SliderMouse, UprightDragsUpwards) {
  // 209 high: track 189, travel 169.
  Fixture f(false, 47, 209);
  f.s.MouseDown(MouseButton::left, false, 20, 150);
  f.s.MouseMove(false, 20, 150 - 169);
  EXPECT_EQ(f.s.position(), 1.0f);
  f.s.MouseMove(false, 20, 150 + 10);
  EXPECT_EQ(f.s.position(), 0.0f);
  f.s.MouseUp(MouseButton::left, false, 20, 160);
  // The text box at the bottom starts no drag.
  f.s.MouseDown(MouseButton::left, false, 20, 200);
  EXPECT_FALSE(f.s.dragging());
  f.s.MouseUp(MouseButton::left, false, 20, 200);
}

TEST(SliderSetters, ClampsGuardsAndEvents) {
  Fixture f(true, 331, 19);
  f.s.SetValueSilent(2.0f);
  EXPECT_EQ(f.s.position(), 1.0f);
  f.s.SetValueSilent(-3.0f);
  EXPECT_EQ(f.s.position(), 0.0f);
  EXPECT_TRUE(f.take().empty());  // the silent setter fires nothing

  f.s.SetValue(0.3f);
  EXPECT_EQ(f.s.Value(), 0.3f);
  f.s.SetValue(0.3f);  // same value: nothing
  f.s.SetValue(7.0f);
  EXPECT_EQ(f.s.position(), 1.0f);
  EXPECT_EQ(f.take(), (Events{"changed", "changed"}));

  // Not a number counts as equal: each setter does nothing.
  f.s.SetValue(kNaN);
  f.s.SetValueSilent(kNaN);
  f.s.SetPosition(kNaN);
  EXPECT_EQ(f.s.position(), 1.0f);
  EXPECT_TRUE(f.take().empty());

  f.s.SetPosition(-0.5f);
  EXPECT_EQ(f.s.position(), 0.0f);
  EXPECT_EQ(f.take(), (Events{"changed"}));
}

TEST(SliderSetters, PropertiesRepaintOnlyOnChange) {
  Fixture f(true, 331, 19);
  const int before = f.host.paints;
  f.s.SetColor(gfx::clBlue);  // the constructor's value
  f.s.SetTime(false);
  f.s.SetVertical(true);
  EXPECT_EQ(f.host.paints, before);
  f.s.SetTime(true);
  f.s.SetSliColor(0x123456);
  EXPECT_EQ(f.host.paints, before + 2);
  f.s.SetValueSilent(0.5f);
  f.s.SetValueSilent(0.5f);
  EXPECT_EQ(f.host.paints, before + 3);
}

TEST(SliderLog, CurveValuesAndRoundTrip) {
  auto twice = [](float x) {
    return Tvelto_blue_slider::LogCurve(Tvelto_blue_slider::LogCurve(x));
  };
  EXPECT_NEAR(twice(0.5f), 0.10398f, 5e-6f);
  EXPECT_NEAR(twice(0.75f), 0.43444f, 5e-6f);
  EXPECT_NEAR(twice(0.875f), 0.69833f, 5e-6f);
  EXPECT_EQ(twice(0.0f), 0.0f);
  EXPECT_EQ(twice(1.0f), 1.0f);
  for (int i = 1; i <= 20; ++i) {
    const float x = static_cast<float>(i) / 20.0f;
    EXPECT_NEAR(Tvelto_blue_slider::LogCurveInverse(Tvelto_blue_slider::LogCurve(x)), x, 2e-4f)
        << x;
  }

  Fixture f(false, 47, 209);
  f.s.SetLog(true);
  f.s.SetValue(0.5f);
  EXPECT_NEAR(f.s.position(), 0.78365f, 5e-6f);
  EXPECT_NEAR(f.s.Value(), 0.5f, 1e-6f);
  EXPECT_EQ(f.take(), (Events{"changed"}));
  // The guard compares a value with a position: the same value set again passes it,
  // but lands on the same position, which needs no new picture.
  const int paints = f.host.paints;
  const float position = f.s.position();
  f.s.SetValueSilent(0.5f);
  EXPECT_EQ(f.s.position(), position);
  EXPECT_EQ(f.host.paints, paints);
  f.s.SetValueSilent(0.25f);
  EXPECT_EQ(f.host.paints, paints + 1);
}

struct TextCase {
  bool log;
  bool time;
  float position;
  const char* value;
  const char* scale;
};

TEST(SliderTexts, ValueAndScaleTextsOfTheThreeKinds) {
  const TextCase cases[] = {
      {false, false, 0.5f, "50%", "50"},      {false, false, 0.125f, "12%", "12"},
      {false, false, 1.0f, "100%", "100"},    {false, false, 0.0f, "0%", "0"},
      {false, true, 0.5f, "150 ms", "150"},   {false, true, 1.0f, "300 ms", "300"},
      {false, true, 0.0f, "0 ms", "0"},       {true, false, 0.5f, "-19.6 dB", "-19.6"},
      {true, false, 1.0f, "0 dB", "0"},       {true, false, 0.0f, "-oo dB", "-oo"},
      {true, true, 0.5f, "-19.6 dB", "-19.6"},  // log wins over time
  };
  for (const auto& c : cases) {
    Tvelto_blue_slider s;
    s.SetLog(c.log);
    s.SetTime(c.time);
    EXPECT_EQ(s.ValueText(c.position), c.value) << c.position;
    EXPECT_EQ(s.ScaleText(c.position), c.scale) << c.position;
  }
}

TEST(SliderTexts, DecibelTexts) {
  const std::pair<float, const char*> cases[] = {
      {0.0f, "-oo dB"}, {1e-5f, "-100.0 dB"}, {1e-6f, "-oo dB"}, {1.0f, "0 dB"},
      {0.5f, "-6.0 dB"}, {-1.0f, "-oo dB"},   {0.99f, "0 dB"},  {0.95f, "-0.4 dB"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(Tvelto_blue_slider::DbText(v), text) << v;
  EXPECT_EQ(Tvelto_blue_slider::DbScaleText(0.5f), "-6.0");
  EXPECT_EQ(Tvelto_blue_slider::DbScaleText(1.0f), "0");
  EXPECT_EQ(Tvelto_blue_slider::DbScaleText(0.0f), "-oo");
}

TEST(SliderTexts, ScaleLabelsOfTheEditorsSizes) {
  // The upright 209-pixel decibel bar: N = 169 div 20 = 8, from the top.
  Tvelto_blue_slider bar;
  bar.SetLog(true);
  std::vector<std::string> labels;
  for (int i = 0; i <= 8; ++i) labels.push_back(bar.ScaleText(1.0f - static_cast<float>(i) / 8));
  EXPECT_EQ(labels, (std::vector<std::string>{"0", "-3.1", "-7.2", "-12.6", "-19.6", "-29.1",
                                              "-42.9", "-66.8", "-oo"}));
  // The 331-pixel strip: N = 256 div 40 = 6.
  Tvelto_blue_slider strip;
  labels.clear();
  for (int i = 0; i <= 6; ++i) labels.push_back(strip.ScaleText(static_cast<float>(i) / 6));
  EXPECT_EQ(labels, (std::vector<std::string>{"0", "17", "33", "50", "67", "83", "100"}));
  strip.SetTime(true);
  labels.clear();
  for (int i = 0; i <= 6; ++i) labels.push_back(strip.ScaleText(static_cast<float>(i) / 6));
  EXPECT_EQ(labels, (std::vector<std::string>{"0", "50", "100", "150", "200", "250", "300"}));
}

TEST(SliderLayout, RectanglesAndKnobOfBothLayouts) {
  Tvelto_blue_slider h;
  h.SetVertical(true);
  h.SetBounds(0, 0, 331, 19);
  h.Layout();
  EXPECT_EQ(h.textRect(), (gfx::Rect{0, 0, 40, 19}));
  EXPECT_EQ(h.trackRect(), (gfx::Rect{40, 0, 331, 19}));
  EXPECT_EQ(h.trackLength(), 291);
  EXPECT_EQ(h.trackOffset(), 40);
  EXPECT_EQ(h.knobRect(), (gfx::Rect{42, 2, 73, 17}));
  h.SetValueSilent(1.0f);
  h.Layout();
  EXPECT_EQ(h.knobRect(), (gfx::Rect{298, 2, 329, 17}));

  Tvelto_blue_slider u;
  u.SetBounds(0, 0, 47, 209);
  u.Layout();
  EXPECT_EQ(u.textRect(), (gfx::Rect{0, 189, 47, 209}));
  EXPECT_EQ(u.trackRect(), (gfx::Rect{0, 0, 47, 189}));
  EXPECT_EQ(u.trackLength(), 189);
  EXPECT_EQ(u.trackOffset(), 0);
  EXPECT_EQ(u.knobRect(), (gfx::Rect{10, 171, 37, 187}));
  u.SetValueSilent(1.0f);
  u.Layout();
  EXPECT_EQ(u.knobRect(), (gfx::Rect{10, 2, 37, 18}));
}

TEST(SliderLevels, BarsFollowSetVuUprightOnly) {
  Tvelto_blue_slider u;
  editorColours(u);
  u.SetBounds(0, 0, 47, 209);
  const gfx::Color bar = 0xFFB2B8;
  // B = 189: a full bar runs from 185 up to 4, 4 pixels wide, 4 pixels in from each side.
  u.set_vu(1.0f, 5.0f);
  EXPECT_EQ(u.vuLeft(), 1.0f);
  EXPECT_EQ(u.vuRight(), 1.0f);  // levels above full scale give a full bar too
  EXPECT_EQ(u.Surface().pixel(4, 4), bar);
  EXPECT_EQ(u.Surface().pixel(7, 184), bar);
  EXPECT_NE(u.Surface().pixel(4, 3), bar);
  EXPECT_NE(u.Surface().pixel(4, 185), bar);
  EXPECT_EQ(u.Surface().pixel(39, 100), bar);
  EXPECT_EQ(u.Surface().pixel(42, 100), bar);
  EXPECT_NE(u.Surface().pixel(43, 100), bar);

  u.set_vu(0.0f, kNaN);  // not a number gives no bar
  EXPECT_EQ(u.vuLeft(), 0.0f);
  EXPECT_EQ(u.vuRight(), 0.0f);
  EXPECT_NE(u.Surface().pixel(5, 184), bar);
  EXPECT_NE(u.Surface().pixel(40, 184), bar);

  u.set_vu(0.5f, 0.25f);
  EXPECT_NEAR(u.vuLeft(), 0.78365f, 5e-6f);

  // The strip shows no bars, whatever it is given.
  Tvelto_blue_slider h;
  editorColours(h);
  h.SetVertical(true);
  h.SetBounds(0, 0, 331, 19);
  const gfx::Bitmap before = h.Surface();
  h.set_vu(1.0f, 1.0f);
  EXPECT_EQ(h.vuLeft(), 1.0f);
  for (int y = 0; y < 19; ++y)
    for (int x = 0; x < 331; ++x) ASSERT_EQ(h.Surface().pixel(x, y), before.pixel(x, y));
}

// The editor's three slider kinds at their sizes, side by side.
gfx::Bitmap paintedSliders() {
  gfx::Bitmap sheet(331 + 149 + 2 * 47 + 5 * 6, 209 + 12, 0x303030);
  struct Kind {
    bool horizontal, log, time;
    int x, y, w, h;
    float value, vuL, vuR;
  };
  const Kind kinds[] = {
      {true, false, true, 6, 6, 331, 19, 0.3f, 0, 0},         // Predelay
      {true, false, false, 6, 31, 331, 19, 0.875f, 0, 0},     // Envelope
      {true, false, false, 6, 56, 149, 19, 0.5f, 0, 0},       // Attack
      {false, true, false, 343, 6, 47, 209, 0.5f, 0, 0},      // Dry, no levels
      {false, true, false, 396, 6, 47, 209, 0.7f, 0.3f, 1.0f},  // Wet with levels
  };
  for (const auto& k : kinds) {
    Tvelto_blue_slider s;
    editorColours(s);
    s.SetVertical(k.horizontal);
    s.SetLog(k.log);
    s.SetTime(k.time);
    s.SetBounds(0, 0, k.w, k.h);
    s.SetValueSilent(k.value);
    s.set_vu(k.vuL, k.vuR);
    sheet.copyFrom(s.Surface(), s.Surface().bounds(), k.x, k.y);
  }
  // A fourth slider kind, too short for a scale, on its own.
  Tvelto_blue_slider tiny;
  editorColours(tiny);
  tiny.SetVertical(true);
  tiny.SetBounds(0, 0, 100, 19);
  sheet.copyFrom(tiny.Surface(), tiny.Surface().bounds(), 6, 81);
  return sheet;
}

TEST(SliderPaint, MatchesTheReviewedReference) {
  const gfx::Bitmap sheet = paintedSliders();
  const std::string diff = testing_png::CompareWithReference(sheet, "sliders.png");
  EXPECT_TRUE(diff.empty()) << diff;
}

TEST(SliderPaint, FramesFollowTheBlendRule) {
  Tvelto_blue_slider s;
  editorColours(s);
  s.SetVertical(true);
  s.SetBounds(0, 0, 331, 19);
  const gfx::Bitmap& b = s.Surface();
  // Track frame (colour 0x712B2E): dark two thirds black at the top-left, two thirds
  // white light at the bottom-right, the colour itself inside.
  EXPECT_EQ(b.pixel(40, 10), gfx::rgb(0x2E / 3, 0x2B / 3, 0x71 / 3));
  EXPECT_EQ(b.pixel(41, 10), gfx::rgb(0x2E * 2 / 3, 0x2B * 2 / 3, 0x71 * 2 / 3));
  EXPECT_EQ(b.pixel(330, 10), gfx::rgb(0x2E / 3 + 170, 0x2B / 3 + 170, 0x71 / 3 + 170));
  EXPECT_EQ(b.pixel(200, 18), gfx::rgb(0x2E / 3 + 170, 0x2B / 3 + 170, 0x71 / 3 + 170));
  EXPECT_EQ(b.pixel(200, 2), 0x712B2Eu);
  // Knob at position 0 (0xC46200): "or 0xBBBBBB" at its top-left corner.
  EXPECT_EQ(b.pixel(42, 2), 0xC46200u | 0xBBBBBBu);
  EXPECT_EQ(b.pixel(72, 16), 0xC46200u & 0xAAAAAAu);
  EXPECT_EQ(b.pixel(50, 9), 0xC46200u);
}

}  // namespace
