// The EQ editor: the point edit (hit test, highest free slot, deletion, clamps), the
// release and the reset with their writes and their one preparation, the alert for a
// ninth point, the timer's redraw that waits for the end of a drag, the axis labels,
// and the box and its axes against reviewed reference pictures. A recording host stands
// in for the window and the plug-in; the end of the file drives the EQ of the editor's
// form on the headless back end, with a real plug-in and its store.
#include <gtest/gtest.h>

#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dsp/wavfile.h"
#include "editor/background.h"
#include "editor/eq_editor.h"
#include "editor/editor_window.h"
#include "editor/platform/headless_backend.h"
#include "formats/vst2/plugin_editor.h"
#include "formats/vst2/aplugin.h"
#include "tests/editor/reference_image.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wav_builder.h"

namespace {

using platform::MouseButton;

constexpr int W = TEQEditor::kBoxWidth;
constexpr int H = TEQEditor::kBoxHeight;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Where a press at (x, y) puts a point: fx = x / W and fy = y / H as 32-bit floats.
float positionAt(int x) {
  const auto fx = static_cast<float>(static_cast<double>(x) / W);
  return static_cast<float>(fx * 0.6 + 0.4);
}
float gainAt(int y) {
  const auto fy = static_cast<float>(static_cast<double>(y) / H);
  return static_cast<float>(1.0 - static_cast<double>(fy));
}

TEQValues pointsAt(std::initializer_list<std::pair<int, std::pair<float, float>>> points) {
  TEQValues v{};
  for (const auto& [n, pg] : points) {
    v[static_cast<std::size_t>(2 * n - 2)] = pg.first;
    v[static_cast<std::size_t>(2 * n - 1)] = pg.second;
  }
  return v;
}

struct Write {
  std::int32_t index;
  float value;
  friend bool operator==(const Write&, const Write&) = default;
};
using Writes = std::vector<Write>;

std::ostream& operator<<(std::ostream& os, const Write& w) {
  return os << "(" << w.index << ", " << w.value << ")";
}

// The window and the plug-in as the EQ editor sees them: a write sets the plug-in's
// cell, and the bridge's update copies it into the mirror.
struct RecordingHost final : TEQEditorHost {
  TEQValues mirror{};
  Writes writes;
  bool held = false;
  bool wroteUnheld = false;
  int holds = 0;
  int prepares = 0;
  bool preparedWhileHeld = false;
  std::vector<std::string> alerts;
  int repaints = 0;

  float MirrorEQValue(int i) const override { return mirror[static_cast<std::size_t>(i)]; }
  void SetMirrorEQValue(int i, float value) override {
    mirror[static_cast<std::size_t>(i)] = value;
  }
  void WriteParameterAutomated(std::int32_t index, float value) override {
    writes.push_back({index, value});
    wroteUnheld = wroteUnheld || !held;
    mirror[static_cast<std::size_t>(index - 16)] = value;
  }
  void HoldPreparation(bool hold) override {
    held = hold;
    if (hold) ++holds;
  }
  void PrepareResponse() override {
    ++prepares;
    preparedWhileHeld = preparedWhileHeld || held;
  }
  void Alert(const std::string& text) override { alerts.push_back(text); }
  void RepaintEQBox() override { ++repaints; }
};

struct EQEdit : ::testing::Test {
  RecordingHost host;
  TEQEditor eq{host};

  void SetUp() override { eq.FormShow(); }

  void click(MouseButton b, int x, int y) {
    eq.p_eq_boxMouseDown(b, false, x, y);
    eq.p_eq_boxMouseUp(b, false, x, y);
  }
  // One bracketed batch of writes and exactly one preparation after it.
  void expectOnePreparation() {
    EXPECT_EQ(host.holds, 1);
    EXPECT_FALSE(host.held);
    EXPECT_FALSE(host.wroteUnheld);
    EXPECT_EQ(host.prepares, 1);
    EXPECT_FALSE(host.preparedWhileHeld);
  }
};

TEST_F(EQEdit, ALeftClickOnEmptySpaceAddsThePointInTheHighestFreeSlot) {
  struct Case {
    const char* name;
    TEQValues before;
    int slot;
  };
  const Case cases[] = {
      {"three in use, slot 8 first",
       pointsAt({{1, {0.5f, 0.5f}}, {2, {0.6f, 0.5f}}, {3, {0.7f, 0.5f}}}), 8},
      {"slot 8 taken", pointsAt({{1, {0.5f, 0.5f}}, {2, {0.6f, 0.5f}}, {8, {0.7f, 0.5f}}}), 7},
      // A slot with a gain but no position is not free.
      {"slot 8 half used", pointsAt({{8, {0.0f, 0.5f}}}), 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host = RecordingHost{};
    host.mirror = c.before;
    eq.p_eq_boxMouseDown(MouseButton::left, false, 250, 30);
    EXPECT_TRUE(eq.eqDragging());
    EXPECT_EQ(eq.eqDragIndex(), c.slot);
    EXPECT_TRUE(host.writes.empty());  // nothing is written before the release
    EXPECT_EQ(host.prepares, 0);
    eq.p_eq_boxMouseUp(MouseButton::left, false, 250, 30);

    const std::int32_t position = 14 + 2 * c.slot;
    EXPECT_EQ(host.writes, (Writes{{position, positionAt(250)}, {position + 1, gainAt(30)}}));
    expectOnePreparation();
    EXPECT_FALSE(eq.eqDragging());
    EXPECT_EQ(eq.eqDragIndex(), -1);
    EXPECT_TRUE(host.alerts.empty());
  }
}

TEST_F(EQEdit, AClickOnAPointWithoutMovementWritesOnlyWhatTheSnapChanged) {
  // Point 2 at (0.6, 0.5) lies at x = nearest(110.33) = 110, y = nearest(54.5) = 54.
  struct Case {
    const char* name;
    float position, gain;
    int x, y;
    Writes expected;
  };
  const Case cases[] = {
      {"both change", 0.6f, 0.5f, 110, 54, {{18, positionAt(110)}, {19, gainAt(54)}}},
      {"only the gain", positionAt(110), 0.5f, 110, 54, {{19, gainAt(54)}}},
      {"only the position", 0.6f, gainAt(50), 108, 50, {{18, positionAt(108)}}},
      {"already under the pointer", positionAt(110), gainAt(54), 110, 54, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host = RecordingHost{};
    host.mirror = pointsAt({{2, {c.position, c.gain}}, {5, {0.9f, 0.1f}}});
    eq.p_eq_boxMouseDown(MouseButton::left, false, c.x, c.y);
    EXPECT_EQ(eq.eqDragIndex(), 2);
    eq.p_eq_boxMouseUp(MouseButton::left, false, c.x, c.y);
    EXPECT_EQ(host.writes, c.expected);
    expectOnePreparation();  // the store skips it when nothing changed
  }
}

TEST_F(EQEdit, ARightClickDeletesAHitPointAndNothingElse) {
  const TEQValues before = pointsAt({{2, {0.6f, 0.5f}}, {5, {0.9f, 0.1f}}});
  host.mirror = before;
  eq.p_eq_boxMouseDown(MouseButton::right, false, 112, 52);
  EXPECT_FALSE(eq.eqDragging());
  EXPECT_EQ(eq.eqDragIndex(), 2);  // kept until the release
  EXPECT_EQ(host.mirror, pointsAt({{5, {0.9f, 0.1f}}}));
  EXPECT_EQ(host.repaints, 1);
  eq.p_eq_boxMouseMove(false, 200, 30);  // no drag with the right button
  EXPECT_EQ(host.mirror, pointsAt({{5, {0.9f, 0.1f}}}));
  EXPECT_TRUE(host.writes.empty());
  eq.p_eq_boxMouseUp(MouseButton::right, false, 200, 30);
  EXPECT_EQ(host.writes, (Writes{{18, 0.0f}, {19, 0.0f}}));
  expectOnePreparation();
  EXPECT_EQ(eq.eqDragIndex(), -1);

  host = RecordingHost{};
  host.mirror = before;
  click(MouseButton::right, 200, 30);
  EXPECT_EQ(host.mirror, before);
  EXPECT_TRUE(host.writes.empty());
  EXPECT_EQ(host.prepares, 1);
}

TEST_F(EQEdit, TheAlertComesAtTheReleaseOfALeftPressThatNeitherGrabbedNorAdded) {
  TEQValues eight{};
  for (int n = 1; n <= 8; ++n) {
    eight[static_cast<std::size_t>(2 * n - 2)] = 0.4f + 0.075f * static_cast<float>(n);
    eight[static_cast<std::size_t>(2 * n - 1)] = 0.5f;
  }
  // Point n lies at x = nearest(41.375 n), y = nearest(54.5) = 54.
  const int x3 = 124;

  // Eight in use, empty space: at the release, not at the press.
  host.mirror = eight;
  eq.p_eq_boxMouseDown(MouseButton::left, false, x3 + 20, 90);
  EXPECT_TRUE(eq.eqDragging());
  EXPECT_EQ(eq.eqDragIndex(), -1);
  EXPECT_TRUE(host.alerts.empty());
  eq.p_eq_boxMouseUp(MouseButton::left, false, x3 + 20, 90);
  EXPECT_EQ(host.alerts, (std::vector<std::string>{"Maximum 8 Filter Points!"}));
  EXPECT_EQ(host.mirror, eight);
  EXPECT_TRUE(host.writes.empty());
  EXPECT_EQ(host.prepares, 1);

  struct Case {
    const char* name;
    MouseButton button;
    int pressX, pressY, moveX, moveY;
  };
  const Case quiet[] = {
      {"a left click on a point", MouseButton::left, x3 + 3, 57, x3 + 3, 57},
      // With nothing held every move repeats the hit test: passing over a point grabs it.
      {"a drag from empty space over a point", MouseButton::left, x3 + 20, 90, x3, 54},
      {"a right click on empty space", MouseButton::right, x3 + 20, 90, x3 + 20, 90},
  };
  for (const Case& c : quiet) {
    SCOPED_TRACE(c.name);
    host = RecordingHost{};
    host.mirror = eight;
    eq.p_eq_boxMouseDown(c.button, false, c.pressX, c.pressY);
    eq.p_eq_boxMouseMove(false, c.moveX, c.moveY);
    eq.p_eq_boxMouseUp(c.button, false, c.moveX, c.moveY);
    EXPECT_TRUE(host.alerts.empty());
  }

  // Seven in use: the click adds the eighth, no alert.
  host = RecordingHost{};
  host.mirror = eight;
  host.mirror[8] = host.mirror[9] = 0.0f;
  click(MouseButton::left, x3 + 20, 90);
  EXPECT_TRUE(host.alerts.empty());
  EXPECT_EQ(host.writes, (Writes{{24, positionAt(x3 + 20)}, {25, gainAt(90)}}));
}

TEST_F(EQEdit, ADraggedPointIsHeldInsideTheBoxsRange) {
  host.mirror = pointsAt({{4, {0.7f, 0.5f}}});  // at 165, 54
  eq.p_eq_boxMouseDown(MouseButton::left, false, 166, 54);
  struct Step {
    int x, y;
    float position, gain;
  };
  const Step steps[] = {
      {-40, 500, 0.4f, 0.0f},  // past the left edge and the bottom
      {400, -30, 1.0f, 1.0f},  // past the right edge and the top
      {0, H, 0.4f, 0.0f},
      {W, 0, 1.0f, 1.0f},
      {100, 20, positionAt(100), gainAt(20)},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::to_string(s.x) + "," + std::to_string(s.y));
    eq.p_eq_boxMouseMove(false, s.x, s.y);
    EXPECT_EQ(eq.eqDragIndex(), 4);
    EXPECT_EQ(host.mirror, pointsAt({{4, {s.position, s.gain}}}));
    EXPECT_EQ(eq.eqDrawn(), host.mirror);  // the move drew it
  }
  eq.p_eq_boxMouseMove(false, -100, 200);
  eq.p_eq_boxMouseUp(MouseButton::left, false, -100, 200);
  EXPECT_EQ(host.writes, (Writes{{22, 0.4f}, {23, 0.0f}}));
  EXPECT_NEAR(PositionToFrequency(eq.eqDisplayCurve(), 0.4f), 54.6f, 0.05f);

  // Not-a-number from the pointer gives gain 0, and the lowest position.
  TEQValues v{};
  std::int32_t index = -1;
  EditPoint(10, 10, kNaN, kNaN, W, H, v, index, false);
  EXPECT_EQ(index, 8);
  EXPECT_EQ(v[14], 0.4f);
  EXPECT_EQ(v[15], 0.0f);
}

TEST(EQEditPoint, TheHitTestIsAStrictSevenPixelBoxAndTheLastMatchWins) {
  // Point 3 at (166, 54) and point 5 at (170, 57).
  const TEQValues base =
      pointsAt({{3, {positionAt(166), 0.5f}}, {5, {positionAt(170), gainAt(57)}}});
  ASSERT_EQ(EQBoxX(positionAt(166), W), 166);
  ASSERT_EQ(EQBoxY(0.5f, H), 54);  // 54.5, halves to even
  ASSERT_EQ(EQBoxX(0.7f, W), 165);  // 0.7f lies a little below 0.7: 165.49998
  ASSERT_EQ(EQBoxX(0.0f, W), -221);  // where a free slot lies
  struct Case {
    int x, y;
    std::int32_t grabbed;  // 0: a new point (slot 8)
  };
  const Case cases[] = {
      {168, 55, 5},  // both within reach: the higher-numbered one
      {160, 54, 3},  // 6 left of point 3, 10 left of point 5
      {159, 54, 0},  // 7 left of point 3: outside
      {173, 54, 5},  // 7 right of point 3: outside; 3 right of point 5
      {166, 48, 3}, {166, 47, 0}, {166, 61, 5}, {166, 62, 5}, {166, 64, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    TEQValues v = base;
    std::int32_t index = -1;
    EditPoint(c.x, c.y, static_cast<float>(c.x) / W, static_cast<float>(c.y) / H, W, H, v,
              index, false);
    EXPECT_EQ(index, c.grabbed == 0 ? 8 : c.grabbed);
  }
  // A held point is not tested again: it follows the pointer over the others.
  TEQValues v = base;
  std::int32_t index = 3;
  EditPoint(170, 57, 170.0f / W, 57.0f / H, W, H, v, index, false);
  EXPECT_EQ(index, 3);
  EXPECT_EQ(v[8], base[8]);
}

TEST_F(EQEdit, ResetWritesOnlyTheNonZeroValuesPositionsFirst) {
  eq.Panel6Click();
  EXPECT_TRUE(host.writes.empty());
  expectOnePreparation();

  host = RecordingHost{};
  host.mirror = pointsAt({{2, {0.7f, 0.0f}}, {5, {0.5f, 0.3f}}, {7, {0.9f, 1.0f}}, {8, {0.0f, 0.2f}}});
  const int repaints = host.repaints;
  eq.Panel6Click();
  EXPECT_EQ(host.writes, (Writes{{18, 0.0f}, {24, 0.0f}, {28, 0.0f},  //
                                 {25, 0.0f}, {29, 0.0f}, {31, 0.0f}}));
  EXPECT_EQ(host.mirror, TEQValues{});
  expectOnePreparation();
  EXPECT_EQ(host.repaints, repaints);  // the next timer step redraws
  eq.updaterTimerStep();
  EXPECT_EQ(host.repaints, repaints + 1);
}

TEST_F(EQEdit, TheTimerRedrawsTheBoxOnAChangeButNotDuringADrag) {
  eq.updaterTimerStep();  // the first step draws, whatever the values
  EXPECT_EQ(host.repaints, 1);
  eq.updaterTimerStep();
  EXPECT_EQ(host.repaints, 1);
  host.mirror[3] = 0.25f;  // the host changes point 2's gain
  eq.updaterTimerStep();
  EXPECT_EQ(host.repaints, 2);

  eq.p_eq_boxMouseDown(MouseButton::left, false, 200, 40);
  EXPECT_EQ(host.repaints, 3);  // the press draws the new point
  host.mirror[3] = 0.75f;       // a host change during the drag
  eq.updaterTimerStep();
  eq.updaterTimerStep();
  EXPECT_EQ(host.repaints, 3);
  eq.p_eq_boxMouseUp(MouseButton::left, false, 200, 40);
  EXPECT_EQ(host.repaints, 3);
  eq.updaterTimerStep();
  EXPECT_EQ(host.repaints, 4);
  eq.updaterTimerStep();
  EXPECT_EQ(host.repaints, 4);
}

TEST(EQAxes, LabelsOfTheFrequencyAndTheLevelAxis) {
  TEQCurve curve;
  InitCurve(curve);
  std::vector<std::string> texts;
  std::vector<int> xs;
  for (const TEQAxisLabel& l : FrequencyAxisLabels(curve, 331)) {
    texts.push_back(l.text);
    xs.push_back(l.x);
    EXPECT_EQ(l.y, 1);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"55", "101", "187", "347", "642", "1k", "2k", "4k",
                                             "7k", "13k"}));
  EXPECT_EQ(xs, (std::vector<int>{0, 34, 68, 102, 136, 170, 204, 238, 272, 306}));

  texts.clear();
  std::vector<int> ys;
  for (const TEQAxisLabel& l : LevelAxisLabels(107)) {
    texts.push_back(l.text);
    ys.push_back(l.y);
    EXPECT_EQ(l.x, 1);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"0 dB", "-5.0 dB", "-10.0 dB", "-15.0 dB",
                                             "-20.0 dB", "-25.0 dB", "-oo dB"}));
  EXPECT_EQ(ys, (std::vector<int>{0, 15, 30, 45, 60, 75, 90}));
}

TEST(EQAxes, PositionToFrequencyInvertsTheCurvesAxis) {
  TEQCurve curve;
  InitCurve(curve);
  for (float f : {1.0f, 54.6f, 148.3f, 1000.0f, 22000.0f})
    EXPECT_NEAR(PositionToFrequency(curve, FrequencyToPosition(curve, f)), f, f * 1e-5f) << f;
}

// --- pictures ----------------------------------------------------------------------

// The box's four points, in slots out of their frequency order.
const TEQValues kFourPoints =
    pointsAt({{1, {0.8f, 0.75f}}, {3, {0.5f, 0.9f}}, {6, {0.95f, 0.2f}}, {8, {0.65f, 0.6f}}});

constexpr gfx::Point kBoxAt{66, 328};
constexpr gfx::Point kLevelAxisAt{20, 328};
constexpr gfx::Point kFrequencyAxisAt{66, 438};

TEST(EQPicture, TheBoxWithFourPoints) {
  RecordingHost host;
  host.mirror = kFourPoints;
  TEQEditor eq(host);
  const gfx::Bitmap background = editor_art::BackgroundPicture();
  gfx::Bitmap box(W, H);
  box.copyFrom(background, gfx::boundsRect(kBoxAt.x, kBoxAt.y, W, H), 0, 0);
  gfx::Canvas canvas(box);
  eq.p_eq_boxPaint(canvas);

  // Sorted, the points run 0.5/0.9, 0.65/0.6, 0.8/0.75, 0.95/0.2, held flat to both ends:
  // column 0 is light from y = nearest(109 * 0.1) = 11 down, column 30 dark below the
  // curve, the background above it.
  EXPECT_EQ(box.pixel(0, 11), 0xFFB2B8u);
  EXPECT_EQ(box.pixel(0, 10), background.pixel(66, 338));
  EXPECT_EQ(box.pixel(30, 12), 0x712B2Eu);
  EXPECT_EQ(box.pixel(30, 11), 0xFFB2B8u);  // the outline
  EXPECT_EQ(box.pixel(30, 9), background.pixel(96, 337));
  EXPECT_EQ(box.pixel(W - 1, 100), 0xFFB2B8u);
  EXPECT_EQ(box.pixel(200, H - 1), 0xFFB2B8u);  // the base line
  // Point 3 at (55, 11): a light ring around a centre of 0xC46200.
  EXPECT_EQ(box.pixel(55, 11), 0xC46200u);
  EXPECT_EQ(box.pixel(55, 4), 0xFFB2B8u);
  EXPECT_EQ(box.pixel(55, 5), 0xC46200u);
  EXPECT_EQ(box.pixel(55, 3), background.pixel(66 + 55, 328 + 3));

  const std::string diff = testing_png::CompareWithReference(box, "eq_box.png");
  EXPECT_TRUE(diff.empty()) << diff;
}

TEST(EQPicture, TheAxesBesideAndBelowTheBox) {
  RecordingHost host;
  host.mirror = kFourPoints;
  TEQEditor eq(host);
  const gfx::Bitmap background = editor_art::BackgroundPicture();
  // The corner of the window that holds the EQ: from the level axis to the right of the
  // box, from the box's top to below the frequency axis.
  const gfx::Rect corner{20, 328, 397, 451};
  gfx::Bitmap picture(corner.width(), corner.height());
  picture.copyFrom(background, corner, 0, 0);
  // Each paint box over the picture under it, as the window gives it.
  auto paintAt = [&](gfx::Point at, int w, int h, auto paint) {
    gfx::Bitmap part(w, h);
    part.copyFrom(background, gfx::boundsRect(at.x, at.y, w, h), 0, 0);
    gfx::Canvas c(part);
    (eq.*paint)(c);
    picture.copyFrom(part, part.bounds(), at.x - corner.left, at.y - corner.top);
  };
  paintAt(kLevelAxisAt, 43, 107, &TEQEditor::PaintBox6Paint);
  paintAt(kBoxAt, W, H, &TEQEditor::p_eq_boxPaint);
  paintAt(kFrequencyAxisAt, 331, 13, &TEQEditor::PaintBox7Paint);

  const std::string diff = testing_png::CompareWithReference(picture, "eq_axes.png");
  EXPECT_TRUE(diff.empty()) << diff;
}

// --- in the form, with the plug-in --------------------------------------------------

// The host's side of automated writes.
std::vector<Write> automated;
vst2::intptr VST2_CALL recordingHost(vst2::AEffect*, vst2::int32 opcode, vst2::int32 index,
                                     vst2::intptr, void*, float value) {
  if (opcode == vst2::audioMasterAutomate) automated.push_back({index, value});
  return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

// The editor opened through the bridge on the headless back end, on a plug-in whose store
// holds a prepared response, driven at the form's pixel positions.
struct EQInForm : ::testing::Test {
  testsupport::TempDir folder{"tarn-eq"};
  std::unique_ptr<APlugin> plugin;
  APluginEditor* bridge = nullptr;
  platform::HeadlessBackend* backend = nullptr;
  TPluginEditorWindow* window = nullptr;

  void SetUp() override {
    automated.clear();
    std::vector<float> s(2 * 2000, 0.0f);
    s[0] = 0.5f;
    s[2 * 10 + 1] = 0.25f;
    const std::string file = folder.file("room.wav");
    ASSERT_TRUE(wavtest::writeFile(file, wavtest::float32(s, 2, 44100)));

    plugin = std::make_unique<APlugin>(recordingHost, [this](APlugin& p) {
      auto headless = std::make_unique<platform::HeadlessBackend>();
      backend = headless.get();
      bridge = new APluginEditor(p, std::move(headless));
      return bridge;
    });
    ASSERT_TRUE(plugin->wavFile().LoadFromFile(file, 44100));
    ASSERT_TRUE(plugin->prepareResponse());
    ASSERT_TRUE(bridge->open(reinterpret_cast<void*>(0x5150)));
    window = bridge->window();
  }
  void TearDown() override { plugin.reset(); }
  platform::HeadlessWindow& native() { return *backend->window(); }
  gfx::Color screenInBox(int x, int y) {
    return native().screen().pixel(kBoxAt.x + x, kBoxAt.y + y);
  }
  std::int32_t preparations() const { return plugin->wavFile().preparationCount.load(); }
  float cell(std::int32_t index) const { return plugin->getParameter(index); }
};

TEST_F(EQInForm, AddingAPointWritesItAtTheReleaseAndPreparesOnce) {
  for (std::int32_t i = 16; i < 22; i += 2) {  // points 1 to 3
    plugin->setParameter(i, 0.5f + 0.1f * static_cast<float>(i - 16));
    plugin->setParameter(i + 1, 0.5f);
  }
  automated.clear();
  const std::int32_t before = preparations();

  native().pressMouse(MouseButton::left, false, kBoxAt.x + 250, kBoxAt.y + 30);
  native().moveMouse(false, kBoxAt.x + 260, kBoxAt.y + 35);
  EXPECT_TRUE(window->EQEditor().eqDragging());
  EXPECT_TRUE(automated.empty());
  EXPECT_EQ(cell(30), 0.0f);
  EXPECT_EQ(screenInBox(260, 35), 0xC46200u);  // the held point under the pointer
  native().releaseMouse(MouseButton::left, false, kBoxAt.x + 260, kBoxAt.y + 35);

  EXPECT_EQ(automated, (Writes{{30, positionAt(260)}, {31, gainAt(35)}}));
  EXPECT_EQ(cell(30), positionAt(260));
  EXPECT_EQ(preparations(), before + 1);
  EXPECT_FALSE(plugin->wavFile().holdPreparation.load());
  EXPECT_EQ(window->Mirror().eqValues[14].load(), positionAt(260));
  EXPECT_FALSE(window->EQEditor().eqDragging());
}

TEST_F(EQInForm, ResetWithoutPointsSkipsThePreparationAndWithPointsPreparesOnce) {
  const gfx::Point reset{20 + 20, 438 + 5};
  const std::int32_t before = preparations();
  native().click(reset.x, reset.y);
  EXPECT_TRUE(automated.empty());
  EXPECT_EQ(preparations(), before);

  plugin->setParameter(20, 0.7f);
  plugin->setParameter(21, 0.4f);
  plugin->setParameter(26, 0.9f);
  native().stepTimer();
  automated.clear();
  const std::int32_t withPoints = preparations();
  native().click(reset.x, reset.y);
  EXPECT_EQ(automated, (Writes{{20, 0.0f}, {26, 0.0f}, {21, 0.0f}}));
  EXPECT_EQ(preparations(), withPoints + 1);
  for (std::int32_t i = 16; i < 32; ++i) EXPECT_EQ(cell(i), 0.0f) << i;
  // Point 3 is gone from the box at the next tick.
  const int x = EQBoxX(0.7f, W), y = EQBoxY(0.4f, H);
  EXPECT_EQ(screenInBox(x, y), 0xC46200u);
  native().stepTimer();
  EXPECT_NE(screenInBox(x, y), 0xC46200u);
}

TEST_F(EQInForm, EightPointsAndAClickOnEmptySpaceShowTheAlert) {
  for (std::int32_t n = 1; n <= 8; ++n) {
    plugin->setParameter(14 + 2 * n, 0.4f + 0.075f * static_cast<float>(n));
    plugin->setParameter(15 + 2 * n, 0.5f);
  }
  native().click(kBoxAt.x + 144, kBoxAt.y + 90);
  ASSERT_TRUE(native().modalActive());
  EXPECT_EQ(native().alertTexts().front(), "Maximum 8 Filter Points!");
  native().dismissAlert();
}

TEST_F(EQInForm, HostChangesDuringADragWaitForTheFirstTickAfterTheRelease) {
  plugin->setParameter(16, positionAt(110));  // point 1 at (110, 54)
  plugin->setParameter(17, 0.5f);
  native().stepTimer();
  EXPECT_EQ(screenInBox(110, 54), 0xC46200u);

  native().pressMouse(MouseButton::left, false, kBoxAt.x + 250, kBoxAt.y + 80);
  plugin->setParameter(17, gainAt(11));  // the host moves point 1 up to y = 11
  native().stepTimer();
  native().stepTimer();
  EXPECT_EQ(screenInBox(110, 54), 0xC46200u);
  EXPECT_NE(screenInBox(110, 11), 0xC46200u);
  native().releaseMouse(MouseButton::left, false, kBoxAt.x + 250, kBoxAt.y + 80);
  EXPECT_NE(screenInBox(110, 11), 0xC46200u);
  native().stepTimer();
  EXPECT_EQ(screenInBox(110, 11), 0xC46200u);
  EXPECT_NE(screenInBox(110, 54), 0xC46200u);
}

TEST_F(EQInForm, TheAxesAreDrawnInTheirPaintBoxes) {
  // Label texts are light on the dark picture: some pixels of the first frequency label
  // ("55" at 66, 439) and of the level axis' "0 dB" (at 21, 328) are light.
  auto lightPixels = [&](gfx::Rect r) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x)
        if (gfx::blueOf(native().screen().pixel(x, y)) > 0xC0) ++n;
    return n;
  };
  EXPECT_GT(lightPixels({66, 438, 80, 451}), 5);
  EXPECT_GT(lightPixels({21, 328, 50, 338}), 5);
  EXPECT_EQ(lightPixels({21, 339, 50, 343}), 0);  // between "0 dB" and "-5.0 dB"
}

}  // namespace
