// The response views, drawn from the store's snapshot: what the waveform shows with
// and without a prepared response, its bars column by column, when the envelope curves
// appear and where they lie, its texts (the user's decimal separator included), the
// file name's alignment and clipping, a drawing while another thread prepares, and the
// reference pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cmath>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dsp/user_locale.h"
#include "dsp/wavfile.h"
#include "editor/response_views.h"
#include "tests/dsp/dsp_test_support.h"
#include "tests/editor/reference_image.h"

using dsptest::loadResponse;
using dsptest::makeStore;
using dsptest::noise;
using dsptest::prepare;
using dsptest::Shaping;
using response_views::kBarColor;
using response_views::kCurveColor;
using response_views::LengthText;
using response_views::RateText;

namespace {

constexpr gfx::Color kBackdrop = gfx::rgb(24, 22, 70);
constexpr int kW = 527, kH = 85;             // the editor's waveform box
constexpr int kUpper = 42, kLower = 84;      // its baselines
constexpr int kGraph = 452;                  // its last graph column

gfx::Bitmap backdrop(int w = kW, int h = kH) { return gfx::Bitmap(w, h, kBackdrop); }

bool samePixels(const gfx::Bitmap& a, const gfx::Bitmap& b) {
  return a.width() == b.width() && a.height() == b.height() &&
         std::equal(a.data(), a.data() + a.width() * a.height(), b.data());
}

int count(const gfx::Bitmap& b, gfx::Color c, const gfx::Rect& area) {
  int n = 0;
  const gfx::Rect r = area.intersect(b.bounds());
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) n += b.pixel(x, y) == c;
  return n;
}
int count(const gfx::Bitmap& b, gfx::Color c) { return count(b, c, b.bounds()); }

// The bar of column x above a baseline: bar-coloured pixels counted upward from
// the row above the baseline, within the channel's half (the lower half ends
// below the upper baseline).
int barAt(const gfx::Bitmap& b, int x, int baseline) {
  const int top = baseline == kLower ? kUpper + 1 : 0;
  int h = 0;
  while (baseline - 1 - h >= top && b.pixel(x, baseline - 1 - h) == kBarColor) ++h;
  return h;
}

// Rows of column x in the curve colour.
std::vector<int> curveRows(const gfx::Bitmap& b, int x) {
  std::vector<int> rows;
  for (int y = 0; y < b.height(); ++y)
    if (b.pixel(x, y) == kCurveColor) rows.push_back(y);
  return rows;
}

// A piece of a picture and where it lay.
struct Ink {
  gfx::Rect at;
  gfx::Bitmap pixels;
  friend bool operator==(const Ink& a, const Ink& b) {
    return a.at.width() == b.at.width() && a.at.height() == b.at.height() &&
           samePixels(a.pixels, b.pixels);
  }
  friend std::ostream& operator<<(std::ostream& out, const Ink& i) {
    return out << i.at.width() << " x " << i.at.height() << " at " << i.at.left << ","
               << i.at.top;
  }
};

// What was drawn within `area` of `b`: the smallest part holding every pixel that
// differs from the backdrop.
Ink inkIn(const gfx::Bitmap& b, const gfx::Rect& area) {
  gfx::Rect at;
  const gfx::Rect r = area.intersect(b.bounds());
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x)
      if (b.pixel(x, y) != kBackdrop) {
        const gfx::Rect p{x, y, x + 1, y + 1};
        at = at.empty() ? p
                        : gfx::Rect{std::min(at.left, x), std::min(at.top, y),
                                    std::max(at.right, x + 1), std::max(at.bottom, y + 1)};
      }
  gfx::Bitmap pixels(std::max(at.width(), 0), std::max(at.height(), 0));
  pixels.copyFrom(b, at, 0, 0);
  return Ink{at, std::move(pixels)};
}

// `text` alone, white over the backdrop, in the views' font at `points`: its whole ink.
Ink inkOf(const std::string& text, int points = 9) {
  gfx::Bitmap b = backdrop(400, 40);
  gfx::Canvas c(b);
  c.brush.style = gfx::BrushStyle::clear;
  c.font = gfx::Font{"MS Sans Serif", points, gfx::clWhite};
  c.textOut(20, 10, text);
  return inkIn(b, b.bounds());
}

// The texts right of the graph: the length's rows begin above 32, the rate's above 51.
Ink lengthInk(const gfx::Bitmap& b) { return inkIn(b, gfx::Rect{kGraph + 1, 28, kW, 47}); }
Ink rateInk(const gfx::Bitmap& b) { return inkIn(b, gfx::Rect{kGraph + 1, 47, kW, kH}); }

gfx::Bitmap drawResponse(const TWAVfile& store) {
  gfx::Bitmap b = backdrop();
  response_views::DrawResponse(*store.LockView(), b);
  return b;
}

// A store holding `left` and `right` as a file at `fileRate` would, prepared.
std::unique_ptr<TWAVfile> prepared(const std::vector<float>& left, const std::vector<float>& right,
                                   const Shaping& s = {}, float fileRate = 44100.0f) {
  auto store = makeStore();
  loadResponse(*store, left, right);
  store->fileSampleRate = fileRate;
  store->fileName = "/ir/response.wav";
  EXPECT_TRUE(prepare(*store, s));
  return store;
}

#if !defined(_WIN32)
// Runs a test part under a decimal-comma numeric locale, restoring the locale
// afterwards; false when no such locale is installed.
template <typename F>
bool underDecimalComma(F&& part) {
  struct Restore {
    std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    ~Restore() { std::setlocale(LC_NUMERIC, saved.c_str()); }
  } restore;
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr &&
      std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") == nullptr)
    return false;
  part();
  return true;
}
#endif

TEST(ResponseView, WithoutAPreparedResponseOnlyTheBackdropShows) {
  auto fresh = makeStore();
  EXPECT_TRUE(samePixels(drawResponse(*fresh), backdrop())) << "a new store";

  auto loaded = makeStore();
  loadResponse(*loaded, noise(1000, 1), noise(1000, 2));
  EXPECT_TRUE(samePixels(drawResponse(*loaded), backdrop())) << "loaded, not prepared";

  auto reset = prepared(noise(1000, 1), noise(1000, 2));
  ASSERT_FALSE(samePixels(drawResponse(*reset), backdrop()));
  reset->Reset();
  EXPECT_TRUE(samePixels(drawResponse(*reset), backdrop())) << "prepared, then reset";
  gfx::Bitmap name = backdrop(200, 13);
  gfx::Canvas canvas(name);
  response_views::DrawFileName(*reset->LockView(), canvas, name.bounds());
  EXPECT_TRUE(samePixels(name, backdrop(200, 13))) << "the reset store's name is gone";
}

// One sample per column (453 samples over columns 0 to 452): each bar is its
// sample's magnitude times 41, rounded half to even.
TEST(ResponseView, BarsAreTheRoundedPeaksOfTheirColumns) {
  const struct {
    int column;
    float left, right;
    int upper, lower;  // visible bar heights
  } cases[] = {
      {10, 1.0f, -1.0f, 41, 41},          // full scale
      {20, 0.5f, -0.25f, 20, 10},         // 20.5 and 10.25 rounded
      {30, 0.0122f, 0.0121f, 1, 0},       // 0.5002 and 0.4961
      {40, 1.5f, 0.0f, 42, 0},            // 62 pixels, cut at the top edge
      {50, 0.0f, 1.5f, 20, 41},           // 62 pixels, 20 of them in the upper half
      {452, -0.75f, 0.75f, 31, 31},       // the last column: 30.75
  };
  std::vector<float> l(453, 0.0f), r(453, 0.0f);
  for (const auto& c : cases) {
    l[static_cast<std::size_t>(c.column)] = c.left;
    r[static_cast<std::size_t>(c.column)] = c.right;
  }
  const gfx::Bitmap b = drawResponse(*prepared(l, r));
  int columnsWithBars = 0;
  for (int x = 0; x <= kGraph; ++x) columnsWithBars += barAt(b, x, kUpper) > 0 || barAt(b, x, kLower) > 0;
  EXPECT_EQ(columnsWithBars, static_cast<int>(std::size(cases))) << "all-zero columns have no bar";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.column);
    EXPECT_EQ(barAt(b, c.column, kUpper), c.upper);
    EXPECT_EQ(barAt(b, c.column, kLower), c.lower);
  }
  // The baselines span columns 0 to 451 (a line stops short of its end point).
  EXPECT_EQ(count(b, kBarColor, gfx::Rect{0, kUpper, kW, kUpper + 1}), kGraph);
  EXPECT_EQ(count(b, kBarColor, gfx::Rect{0, kLower, kW, kLower + 1}), kGraph);
  EXPECT_EQ(count(b, kCurveColor), 0);
}

// Where a full-scale sample's bar appears for a response of `frames` samples.
TEST(ResponseView, ABarIsDrawnAtItsColumnsFirstSampleWithThePeakSinceThePreviousBar) {
  const struct {
    const char* what;
    int frames;
    int index;   // of the one full-scale sample
    int column;  // of its bar
  } cases[] = {
      {"two samples a column: the first of a column", 905, 10, 5},
      {"two samples a column: the second goes to the next bar", 905, 11, 6},
      {"a single sample: column 0", 1, 0, 0},
      {"fewer samples than columns", 101, 50, 226},
      {"fewer samples than columns: the last", 101, 100, 452},
      {"the longest response: its last sample", 960001, 960000, 452},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<float> l(static_cast<std::size_t>(c.frames), 0.0f);
    l[static_cast<std::size_t>(c.index)] = 1.0f;
    const gfx::Bitmap b = drawResponse(*prepared(l, l));
    std::vector<int> bars;
    for (int x = 0; x < kW; ++x)
      if (barAt(b, x, kUpper) > 0) bars.push_back(x);
    EXPECT_EQ(bars, std::vector<int>{c.column});
    EXPECT_EQ(barAt(b, c.column, kUpper), 41);
    EXPECT_EQ(barAt(b, c.column, kLower), 41);
  }
}

// The bars of every column as the plain walk over the samples gives them: the
// column graph * i / n of each sample, its magnitude times 41 rounded, and the
// peak carried until the first sample of a new column draws it.
std::vector<std::pair<int, int>> plainBars(const std::vector<float>& l, const std::vector<float>& r) {
  const auto n = static_cast<std::int64_t>(l.size()) - 1;
  std::vector<std::pair<int, int>> bars(kGraph + 1, {0, 0});
  std::int64_t lastX = 9999;
  double peak1 = 0, peak2 = 0;
  for (std::int64_t i = 0; i <= n; ++i) {
    const std::int64_t x = n == 0 ? 0 : kGraph * i / n;
    const double a1 = std::max(peak1, std::nearbyint(std::fabs(41.0 * l[static_cast<std::size_t>(i)])));
    const double a2 = std::max(peak2, std::nearbyint(std::fabs(41.0 * r[static_cast<std::size_t>(i)])));
    peak1 = a1;
    peak2 = a2;
    if (x != lastX) {
      peak1 = peak2 = 0;
      bars[static_cast<std::size_t>(x)] = {static_cast<int>(a1), static_cast<int>(a2)};
    }
    lastX = x;
  }
  return bars;
}

TEST(ResponseView, BarsMatchThePlainWalkForEveryLength) {
  for (const int frames : {1, 2, 3, 452, 453, 454, 905, 906, 1001, 66150, 960001}) {
    SCOPED_TRACE(frames);
    // Noise with sparse spikes, so that where a peak lands matters.
    std::vector<float> l = noise(static_cast<std::size_t>(frames), 31, 0.3f);
    std::vector<float> r = noise(static_cast<std::size_t>(frames), 32, 0.3f);
    std::mt19937 gen(33);
    for (int k = 0; k < frames / 50 + 1; ++k) {
      const auto at = static_cast<std::size_t>(gen() % static_cast<unsigned>(frames));
      (k % 2 ? l : r)[at] = (k % 3 ? 1.0f : -0.9f);
    }
    const gfx::Bitmap b = drawResponse(*prepared(l, r));
    std::vector<std::pair<int, int>> drawn;
    for (int x = 0; x <= kGraph; ++x) drawn.emplace_back(barAt(b, x, kUpper), barAt(b, x, kLower));
    EXPECT_EQ(drawn, plainBars(l, r));
  }
}

struct ShapingCase {
  const char* what;
  Shaping shaping;
  bool curves;
};

Shaping shaping(float attackLevel, float attackTime, float envelope, float length) {
  Shaping s;
  s.attackLevel = attackLevel;
  s.attackTime = attackTime;
  s.envelope = envelope;
  s.length = length;
  return s;
}

TEST(ResponseView, CurvesOnlyWhileTheShapingIsInForce) {
  const ShapingCase cases[] = {
      {"all neutral", shaping(1.0f, 0.0f, 0.0f, 1.0f), false},
      {"attack level 1: a flat attack", shaping(1.0f, 0.5f, 0.0f, 1.0f), false},
      {"attack level 0.5 without attack time", shaping(0.5f, 0.0f, 0.0f, 1.0f), false},
      {"an attack", shaping(0.5f, 0.3f, 0.0f, 1.0f), true},
      {"a decay", shaping(1.0f, 0.0f, 0.4f, 1.0f), true},
      {"a cut", shaping(1.0f, 0.0f, 0.0f, 0.5f), true},
  };
  const auto l = noise(44100, 3), r = noise(44100, 4);
  for (const ShapingCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto store = prepared(l, r, c.shaping);
    const gfx::Bitmap b = drawResponse(*store);
    EXPECT_EQ(count(b, kCurveColor) > 0, c.curves);
    EXPECT_GT(count(b, kBarColor), 2 * kGraph) << "bars and baselines";
    const double seconds = static_cast<double>(store->ir_length_in_seconds) *
                           static_cast<double>(c.shaping.length);
    EXPECT_EQ(lengthInk(b), inkOf(LengthText(seconds)));
    EXPECT_EQ(rateInk(b), inkOf("44100 hz "));
    // The preview draws the curves for any values, and neither bars nor baselines.
    gfx::Bitmap preview = backdrop();
    response_views::DrawEnvelopePreview(*store->LockView(), preview, 1.0f, c.shaping.length,
                                        c.shaping.envelope, c.shaping.attackTime,
                                        c.shaping.attackLevel);
    EXPECT_GT(count(preview, kCurveColor), 2 * kGraph);
    EXPECT_EQ(count(preview, kBarColor), 0);
    if (c.curves) {
      // With the values of the preparation, the preview's curves are the response's.
      for (int x = 0; x <= kGraph; x += 7) EXPECT_EQ(curveRows(preview, x), curveRows(b, x)) << x;
    }
  }
}

// The curves' scale is 38 pixels over each baseline, drawn 2 pixels wide.
TEST(ResponseView, CurvesLieTheirGainTimes38AboveEachBaseline) {
  const auto store = prepared(noise(44100, 3), noise(44100, 4));
  const struct {
    const char* what;
    float length;
    int column;
    std::vector<int> rows;
  } cases[] = {
      {"gain 1: 38 above", 1.0f, 100, {4, 5, 46, 47}},
      {"after the cut, gain 0: on the baselines", 0.5f, 400, {42, 43, 84}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gfx::Bitmap preview = backdrop();
    response_views::DrawEnvelopePreview(*store->LockView(), preview, 1.0f, c.length, 0.0f, 0.0f,
                                        1.0f);
    EXPECT_EQ(curveRows(preview, c.column), c.rows);
  }
  // Without a response the preview still draws (the curves of an empty store).
  auto empty = makeStore();
  gfx::Bitmap preview = backdrop();
  response_views::DrawEnvelopePreview(*empty->LockView(), preview, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f);
  EXPECT_EQ(curveRows(preview, 200), (std::vector<int>{4, 5, 46, 47}));
}

TEST(ResponseViewTexts, LengthAndRate) {
  const struct {
    double seconds;
    const char* text;
  } lengths[] = {{1.25, "1.250 sec. "}, {0.0, "0.000 sec. "}, {21.76871, "21.769 sec. "},
                 {0.0004, "0.000 sec. "}, {-1.0 / 44100.0, "0.000 sec. "},
                 {std::nan(""), "0.000 sec. "}};
  for (const auto& c : lengths) EXPECT_EQ(LengthText(c.seconds), c.text);
  const struct {
    double rate;
    const char* text;
  } rates[] = {{44100.0, "44100 hz "}, {96000.4, "96000 hz "}, {22050.5, "22050 hz "},
               {22051.5, "22052 hz "}, {0.0, "0 hz "},         {4294967295.0, "4294967295 hz "}};
  for (const auto& c : rates) EXPECT_EQ(RateText(c.rate), c.text);
}

// What the file-name line tells of a request that did not load, in the alerts' words.
TEST(ResponseViewTexts, Problems) {
  EXPECT_EQ(response_views::ProblemText(LoadOutcome::Missing, "/a/b.wav"),
            "ERROR: \"/a/b.wav\" file not existent.");
  EXPECT_EQ(response_views::ProblemText(LoadOutcome::Refused, "/a/b.wav"),
            "ERROR: \"/a/b.wav\" WAV file invalid.");
  EXPECT_EQ(response_views::ProblemText(LoadOutcome::Loaded, "/a/b.wav"), "");
  EXPECT_EQ(response_views::ProblemText(LoadOutcome::Unchanged, "/a/b.wav"), "");
}

TEST(ResponseViewTexts, TheLengthIsTheResponsesTimesTheLengthSetting) {
  // 2.5 s at 44100 Hz: samples 0 to 110250.
  const auto store = prepared(noise(110251, 5), noise(110251, 6), shaping(1.0f, 0.0f, 0.0f, 0.5f));
  const gfx::Bitmap b = drawResponse(*store);
  EXPECT_EQ(lengthInk(b), inkOf("1.250 sec. "));
  EXPECT_EQ(rateInk(b), inkOf("44100 hz "));
  // The preview's length follows its own Length value.
  gfx::Bitmap preview = backdrop();
  response_views::DrawEnvelopePreview(*store->LockView(), preview, 1.0f, 0.2f, 0.0f, 0.0f, 1.0f);
  EXPECT_EQ(lengthInk(preview), inkOf("0.500 sec. "));

#if !defined(_WIN32)
  // The separator is the user's, the one the parameter texts take (on Windows
  // the regional setting, which a test does not change).
  const bool ran = underDecimalComma([&] {
    ASSERT_EQ(tarn::userDecimalSeparator(), ',');
    EXPECT_EQ(LengthText(1.25), "1,250 sec. ");
    EXPECT_EQ(lengthInk(drawResponse(*store)), inkOf("1,250 sec. "));
  });
  if (!ran) GTEST_SKIP() << "no decimal-comma locale installed";
#endif
}

// The texts right of the graph are wider in the built-in face than in the one the
// layout was made for. Where one fits between its place (W - 60) and the bitmap's last
// column it stays there; otherwise it moves left, no closer to the graph than a column
// apart; where even that is not room enough it is drawn smaller. Whole in every case.
TEST(ResponseViewTexts, EachTextIsWholeAtItsPlaceWhereItFitsAndMovedOrSmallerWhereNot) {
  const struct {
    double seconds;
    float rate;
    const char* length;  // as the view writes them
    const char* hz;
    int lengthPoints;
    bool lengthAtItsPlace;
    bool rateAtItsPlace;
  } cases[] = {
      {0.476, 44100.0f, "0.476 sec. ", "44100 hz ", 9, false, true},
      {10.8, 48000.0f, "10.800 sec. ", "48000 hz ", 9, false, true},
      {21.769, 192000.0f, "21.769 sec. ", "192000 hz ", 9, false, false},
      {120.0, 8000.0f, "120.000 sec. ", "8000 hz ", 8, false, true},
  };
  TResponseView view;  // no response prepared: the preview still writes the texts
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    view.ir_length_in_seconds = static_cast<float>(c.seconds);
    view.fileSampleRate = c.rate;
    gfx::Bitmap b = backdrop();
    response_views::DrawEnvelopePreview(view, b, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f);
    const Ink length = lengthInk(b), rate = rateInk(b);
    EXPECT_EQ(length, inkOf(c.length, c.lengthPoints));
    EXPECT_EQ(rate, inkOf(c.hz));
    for (const Ink* ink : {&length, &rate}) {
      EXPECT_GE(ink->at.left, kGraph + 2);
      EXPECT_LE(ink->at.right, kW - 1);
    }
    // At its place the text's first ink lies where the glyph's bearing puts it.
    const int place = kW - 60 + inkOf(c.length, c.lengthPoints).at.left - 20;
    EXPECT_EQ(length.at.left == place, c.lengthAtItsPlace) << length;
    EXPECT_EQ(rate.at.left == kW - 60 + inkOf(c.hz).at.left - 20, c.rateAtItsPlace) << rate;
    EXPECT_EQ(length.at.top, 32 + inkOf(c.length, c.lengthPoints).at.top - 10);
  }
}

// The file-name box of the editor is 527 x 13; here it stands at (20, 10) of a
// larger bitmap, so that drawing outside it would show.
TEST(ResponseViewFileName, RightAlignedTrimmedAndCutAtTheLeft) {
  const gfx::Rect box = gfx::boundsRect(20, 10, 200, 13);
  const auto store = prepared(noise(100, 1), noise(100, 2));
  auto drawName = [&](const std::string& name) {
    store->fileName = name;
    store->recalcNeeded = true;
    EXPECT_TRUE(prepare(*store));
    gfx::Bitmap b = backdrop(260, 40);
    gfx::Canvas canvas(b);
    response_views::DrawFileName(*store->LockView(), canvas, box);
    return b;
  };
  // The columns in which anything was drawn, and whether anything lies outside
  // the box less its 10 right-hand columns.
  struct Extent {
    int left = 1 << 20, right = -1;
    bool outside = false;
  };
  auto extent = [&](const gfx::Bitmap& b) {
    Extent e;
    const gfx::Rect allowed{box.left, box.top, box.right - 10, box.bottom};
    for (int y = 0; y < b.height(); ++y)
      for (int x = 0; x < b.width(); ++x)
        if (b.pixel(x, y) != kBackdrop) {
          e.left = std::min(e.left, x);
          e.right = std::max(e.right, x);
          e.outside = e.outside || !allowed.contains(x, y);
        }
    return e;
  };

  for (const char* blank : {"", "   ", " \t\r\n"})
    EXPECT_TRUE(samePixels(drawName(blank), backdrop(260, 40))) << '"' << blank << '"';

  const gfx::Bitmap shortName = drawName("/ir/tail.wav");
  const Extent s = extent(shortName);
  EXPECT_FALSE(s.outside);
  EXPECT_GE(s.right, box.right - 10 - 3) << "ends at the right margin";
  EXPECT_GT(s.left, box.left + 100) << "a short path stays at the right";
  EXPECT_TRUE(samePixels(drawName("  /ir/tail.wav \t "), shortName)) << "blanks are trimmed";

  const gfx::Bitmap longName = drawName("/" + std::string(80, 'x') + "/ir/tail.wav");
  const Extent l = extent(longName);
  EXPECT_FALSE(l.outside);
  EXPECT_LE(l.left, box.left + 1) << "the beginning is cut at the box's left edge";
  // Right-aligned: the ends of both paths lie in the same pixels.
  EXPECT_TRUE(samePixels(
      [&] {
        gfx::Bitmap part(50, 13);
        part.copyFrom(longName, gfx::boundsRect(box.right - 60, box.top, 50, 13), 0, 0);
        return part;
      }(),
      [&] {
        gfx::Bitmap part(50, 13);
        part.copyFrom(shortName, gfx::boundsRect(box.right - 60, box.top, 50, 13), 0, 0);
        return part;
      }()));
}

// The name line's box is 13 rows high; the built-in face's descenders reach a row
// lower when the text's top is at the box's top. A name whose ink fits the rows there
// stays; one that does not moves up just enough, or is drawn smaller. Whole in every case.
TEST(ResponseViewFileName, WholeInTheBoxsRowsAndAtItsTopWhereItFits) {
  const gfx::Rect box = gfx::boundsRect(20, 10, 300, 13);
  const struct {
    const char* name;
    int points;
    int moved;  // rows up from the box's top
  } cases[] = {
      {"/IR/HALL.WAV", 9, 0},
      {"/ir/hall.wav", 9, 0},
      {"/ir/gjpqy.wav", 9, 1},
      {"/home/user/impulses/hall/large hall.wav", 9, 1},
#if !defined(_WIN32)
      // A capital's accent above the cell and a descender below: a point smaller does
      // not do, two do; the accent keeps the text a row down.
      {"/ir/\xc3\x89glise.wav", 7, -1},
#endif
  };
  TResponseView view;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    view.fileName = c.name;
    gfx::Bitmap b = backdrop(360, 40);
    gfx::Canvas canvas(b);
    response_views::DrawFileName(view, canvas, box);
    const Ink drawn = inkIn(b, b.bounds());
    const Ink whole = inkOf(c.name, c.points);
    EXPECT_EQ(drawn, whole);
    EXPECT_GE(drawn.at.top, box.top);
    EXPECT_LE(drawn.at.bottom, box.bottom);
    EXPECT_EQ(drawn.at.top, box.top + whole.at.top - 10 - c.moved);
  }
}

// A host may prepare on its own thread while the editor paints: every drawing
// must show one of the two preparations whole.
TEST(ResponseViewThreads, ADrawingShowsOneWholePreparation) {
  auto store = makeStore();
  loadResponse(*store, noise(20000, 7), noise(20000, 8, 0.9f));
  store->fileSampleRate = 44100.0f;
  Shaping wide = shaping(1.0f, 0.0f, 0.0f, 1.0f);
  Shaping narrow = shaping(0.3f, 0.4f, 0.8f, 0.6f);
  narrow.stereo = 0.0f;
  // The waveform and the name are drawn one after the other, as the window
  // paints its two boxes: each shows one preparation whole.
  auto name = [&] {
    gfx::Bitmap b = backdrop(kW, 13);
    gfx::Canvas canvas(b);
    response_views::DrawFileName(*store->LockView(), canvas, b.bounds());
    return b;
  };
  store->fileName = "/ir/wide.wav";
  ASSERT_TRUE(prepare(*store, wide));
  const gfx::Bitmap waveWide = drawResponse(*store), nameWide = name();
  store->fileName = "/ir/narrow.wav";
  ASSERT_TRUE(prepare(*store, narrow));
  const gfx::Bitmap waveNarrow = drawResponse(*store), nameNarrow = name();
  ASSERT_FALSE(samePixels(waveWide, waveNarrow));
  ASSERT_FALSE(samePixels(nameWide, nameNarrow));

  std::atomic<bool> done{false};
  std::thread host([&] {
    for (int k = 0; k < 30; ++k) {
      const bool isWide = k % 2 == 0;
      store->fileName = isWide ? "/ir/wide.wav" : "/ir/narrow.wav";
      prepare(*store, isWide ? wide : narrow);
    }
    done.store(true);
  });
  int drawings = 0, wholeWaves = 0, wholeNames = 0;
  while (!done.load() || drawings < 10) {
    const gfx::Bitmap wave = drawResponse(*store);
    wholeWaves += samePixels(wave, waveWide) || samePixels(wave, waveNarrow);
    const gfx::Bitmap n = name();
    wholeNames += samePixels(n, nameWide) || samePixels(n, nameNarrow);
    gfx::Bitmap preview = backdrop();
    response_views::DrawEnvelopePreview(*store->LockView(), preview, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f);
    ++drawings;
  }
  host.join();
  EXPECT_EQ(wholeWaves, drawings);
  EXPECT_EQ(wholeNames, drawings);
}

// A decaying stereo response with an early reflection, as the editor shows it.
std::unique_ptr<TWAVfile> pictureResponse(const Shaping& s) {
  const int frames = 66150;  // 1.5 s at 44100 Hz
  std::vector<float> l = noise(static_cast<std::size_t>(frames), 11, 1.0f);
  std::vector<float> r = noise(static_cast<std::size_t>(frames), 12, 1.0f);
  for (int i = 0; i < frames; ++i) {
    const double t = i / 44100.0;
    l[static_cast<std::size_t>(i)] *= static_cast<float>(0.8 * std::exp(-t / 0.25));
    r[static_cast<std::size_t>(i)] *= static_cast<float>(0.7 * std::exp(-t / 0.35));
  }
  l[2000] = 0.95f;
  r[2600] = -0.9f;
  auto store = makeStore();
  loadResponse(*store, l, r);
  store->fileSampleRate = 48000.0f;
  store->fileName = "/home/user/impulses/hall/large hall.wav";
  EXPECT_TRUE(prepare(*store, s));
  return store;
}

// A four-path response: each path a decay of its own, the cross paths quieter.
std::unique_ptr<TWAVfile> pathsResponse(const Shaping& s) {
  const int frames = 66150;
  const float level[4] = {0.8f, 0.35f, 0.3f, 0.7f};
  const double decay[4] = {0.25, 0.4, 0.5, 0.35};
  std::vector<float> p[4];
  for (int c = 0; c < 4; ++c) {
    p[c] = noise(static_cast<std::size_t>(frames), 20u + static_cast<unsigned>(c), 1.0f);
    for (int i = 0; i < frames; ++i)
      p[c][static_cast<std::size_t>(i)] *=
          static_cast<float>(level[c] * std::exp(-i / 44100.0 / decay[c]));
  }
  auto store = makeStore();
  dsptest::loadPaths(*store, {&p[0], &p[1], &p[2], &p[3]});
  store->fileSampleRate = 48000.0f;
  store->fileName = "/home/user/impulses/hall/true stereo hall.wav";
  EXPECT_TRUE(prepare(*store, s));
  return store;
}

TEST(ResponseView, FourPathsStandInFourLanesInTheFilesOrder) {
  // Path c has one full-scale sample at 1000 (c + 1), the first of its column:
  // its bar stands in lane c alone, to the lane's full scale of H / 4 - 1 pixels.
  const int frames = 10 * kGraph + 1;
  std::vector<float> p[4];
  for (int c = 0; c < 4; ++c) {
    p[c].assign(frames, 0.0f);
    p[c][static_cast<std::size_t>(1000 * (c + 1))] = 1.0f;
  }
  auto store = makeStore();
  dsptest::loadPaths(*store, {&p[0], &p[1], &p[2], &p[3]});
  ASSERT_TRUE(prepare(*store));
  const gfx::Bitmap b = drawResponse(*store);
  const int baselines[4] = {kH / 4, kH / 2, 3 * kH / 4, kH - 1};
  for (int c = 0; c < 4; ++c) {
    const int x = kGraph * 1000 * (c + 1) / (frames - 1);
    for (int lane = 0; lane < 4; ++lane) {
      const int top = lane == 0 ? 0 : baselines[lane - 1] + 1;
      int h = 0;
      while (baselines[lane] - 1 - h >= top && b.pixel(x, baselines[lane] - 1 - h) == kBarColor)
        ++h;
      EXPECT_EQ(h, lane == c ? kH / 4 - 1 : 0) << "path " << c << " lane " << lane;
    }
  }
}

TEST(ResponseViewPicture, WaveformWithoutAndWithCurves) {
  const struct {
    const char* name;
    Shaping shaping;
  } cases[] = {
      {"view_waveform.png", shaping(1.0f, 0.0f, 0.0f, 1.0f)},
      {"view_waveform_curves.png", shaping(0.2f, 0.6f, 0.7f, 0.8f)},
      {"view_waveform_paths.png", shaping(0.2f, 0.6f, 0.7f, 0.8f)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool paths = std::string(c.name) == "view_waveform_paths.png";
    const gfx::Bitmap b =
        drawResponse(paths ? *pathsResponse(c.shaping) : *pictureResponse(c.shaping));
    const std::string diff = testing_png::CompareWithReference(b, c.name);
    EXPECT_TRUE(diff.empty()) << diff;
  }
}

}  // namespace
