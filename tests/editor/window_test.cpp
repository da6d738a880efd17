// The editor window on the headless back end: creation, showing, the timer, the mouse
// reaching its controls (with capture), the modal alert and the file dialog, and the
// background picture against its reviewed reference.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "editor/background.h"
#include "editor/editor_window.h"
#include "editor/platform/headless_backend.h"
#include "editor/velto_blue_slider.h"
#include "tests/editor/reference_image.h"

namespace {

using platform::MouseButton;

void* const kParent = reinterpret_cast<void*>(0x1234);

TEST(EditorWindow, CreatedHiddenWithItsTimerAndShownWithTheFrame) {
  platform::HeadlessBackend backend;
  TPluginEditorWindow w(backend, kParent);
  platform::HeadlessWindow* native = backend.window();
  ASSERT_NE(native, nullptr);
  EXPECT_EQ(native->parent(), kParent);
  EXPECT_EQ(native->screen().width(), 736);
  EXPECT_EQ(native->screen().height(), 464);
  EXPECT_FALSE(w.Visible());
  EXPECT_TRUE(native->timerRunning());
  EXPECT_EQ(native->timerInterval(), 100);
  EXPECT_EQ(w.Host(), nullptr);

  const int presents = native->presentCount();
  w.Show();
  EXPECT_TRUE(w.Visible());
  // The whole form reaches the screen in one piece, pixel for pixel.
  EXPECT_EQ(native->presentCount(), presents + 1);
  for (int y = 0; y < 464; y += 7)
    for (int x = 0; x < 736; x += 5)
      ASSERT_EQ(native->screen().pixel(x, y), w.Frame().pixel(x, y)) << x << "," << y;
  // Where no component lies, the frame is the background.
  EXPECT_EQ(w.Frame().pixel(3, 300), w.Background().pixel(3, 300));

  native->stepTimer();
  native->stepTimer();
  EXPECT_EQ(w.TimerTicks(), 2);
  w.Hide();
  EXPECT_FALSE(w.Visible());
}

TEST(EditorWindow, DestroyingTheWindowRemovesTheNativeOne) {
  platform::HeadlessBackend backend;
  {
    TPluginEditorWindow w(backend, kParent);
    EXPECT_EQ(backend.createdCount(), 1);
  }
  EXPECT_EQ(backend.window(), nullptr);
  EXPECT_EQ(backend.destroyedCount(), 1);
}

TEST(EditorWindow, CreationFailureIsAnException) {
  platform::HeadlessBackend backend;
  backend.failNextCreate();
  EXPECT_THROW(TPluginEditorWindow(backend, kParent), std::runtime_error);
}

struct SliderInWindow : ::testing::Test {
  platform::HeadlessBackend backend;
  TPluginEditorWindow window{backend, kParent};
  Tvelto_blue_slider slider;
  std::string events;

  void SetUp() override {
    slider.SetVertical(true);
    slider.SetBounds(66, 184, 331, 19);
    slider.OnChanged = [this](TEventSender*) { events += "c"; };
    slider.OnpostChanged = [this](TEventSender*) { events += "p"; };
    slider.OnNothingChanged = [this](TEventSender*) { events += "n"; };
    window.InsertControl(slider);
    window.Show();
  }
  platform::HeadlessWindow& native() { return *backend.window(); }
};

TEST_F(SliderInWindow, ControlsAreComposedOverTheBackground) {
  const gfx::Bitmap& screen = native().screen();
  for (int y = 184; y < 203; ++y)
    for (int x = 66; x < 397; ++x)
      ASSERT_EQ(screen.pixel(x, y), slider.Surface().pixel(x - 66, y - 184));
  EXPECT_EQ(screen.pixel(65, 190), window.Background().pixel(65, 190));
  // Gone, it uncovers the form's own Predelay slider.
  window.RemoveControl(slider);
  window.ProcessPaints();
  EXPECT_EQ(screen.pixel(100, 190), window.FindComponent("scrollbar3")->Surface().pixel(34, 6));
}

TEST_F(SliderInWindow, ChangesArePresentedOncePerBatch) {
  const int presents = native().presentCount();
  // Nine setters and two level pairs between two batches: one picture put out.
  for (const char* name : {"DryBar", "wetbar", "scrollbar3", "Scrollbar4", "scrollbar6",
                           "scrollbar5", "attacktime_slider", "attackgain_slider",
                           "velto_blue_slider3"})
    window.Component<Tvelto_blue_slider>(name).SetValueSilent(0.37f);
  window.Component<Tvelto_blue_slider>("DryBar").set_vu(0.5f, 0.25f);
  window.Component<Tvelto_blue_slider>("wetbar").set_vu(0.5f, 0.25f);
  EXPECT_EQ(native().presentCount(), presents);
  window.ProcessPaints();
  EXPECT_EQ(native().presentCount(), presents + 1);
  window.ProcessPaints();  // nothing new: nothing put out
  EXPECT_EQ(native().presentCount(), presents + 1);
  for (int y = 0; y < 464; y += 3)
    for (int x = 0; x < 736; x += 3)
      ASSERT_EQ(native().screen().pixel(x, y), window.Frame().pixel(x, y)) << x << "," << y;
}

TEST_F(SliderInWindow, TheControlThatTookThePressGetsTheDragAndTheRelease) {
  native().pressMouse(MouseButton::left, false, 66 + 60, 190);
  native().moveMouse(false, 66 + 60 + 128, 500);  // far below the slider: still its drag
  EXPECT_FLOAT_EQ(slider.position(), 0.5f);
  native().releaseMouse(MouseButton::left, false, 700, 500);
  EXPECT_EQ(events, "cp");
  EXPECT_FALSE(slider.dragging());
  // A press on the bare background and a release over the slider reach no control.
  native().pressMouse(MouseButton::left, false, 10, 10);
  native().releaseMouse(MouseButton::left, false, 150, 190);
  EXPECT_EQ(events, "cp");
  // The slider's new picture is on the screen.
  EXPECT_EQ(native().screen().pixel(66 + 40 + 128 + 2, 186), slider.Surface().pixel(170, 2));
}

TEST_F(SliderInWindow, AnAlertIsModalUntilItsOkButtonIsClicked) {
  window.Report("trace text", false);
  EXPECT_FALSE(native().modalActive());
  window.Report("The file cannot be loaded.", true);
  window.Report("A second alert.", true);
  ASSERT_TRUE(native().modalActive());
  EXPECT_EQ(native().alertTexts().size(), 2u);

  // The editor gets no mouse while the alert is up; the timer goes on.
  native().pressMouse(MouseButton::left, false, 66 + 60, 190);
  native().moveMouse(false, 66 + 200, 190);
  native().releaseMouse(MouseButton::left, false, 66 + 200, 190);
  EXPECT_EQ(events, "");
  native().stepTimer();
  EXPECT_EQ(window.TimerTicks(), 1);

  // A click beside the button does nothing; pressing on it and releasing elsewhere
  // neither.
  const gfx::Rect ok = native().currentAlert()->okButton();
  native().click(ok.left - 5, ok.top + 3);
  native().pressMouse(MouseButton::left, false, ok.left + 3, ok.top + 3);
  native().releaseMouse(MouseButton::left, false, ok.right + 20, ok.top + 3);
  EXPECT_EQ(native().alertTexts().size(), 2u);
  // Each alert that closes puts the whole window out anew (what lay under it may have
  // been drawn over by the desktop too).
  const int wholeOutputs = native().wholeOutputCount();
  native().click(ok.left + 3, ok.top + 3);
  ASSERT_EQ(native().alertTexts().size(), 1u);
  EXPECT_EQ(native().alertTexts().front(), "A second alert.");
  EXPECT_EQ(native().wholeOutputCount(), wholeOutputs + 1);
  native().dismissAlert();
  EXPECT_FALSE(native().modalActive());
  EXPECT_EQ(native().wholeOutputCount(), wholeOutputs + 2);
  // Gone without a trace.
  for (int y = 0; y < 464; y += 3)
    for (int x = 0; x < 736; x += 3)
      ASSERT_EQ(native().screen().pixel(x, y), window.Frame().pixel(x, y)) << x << "," << y;

  native().click(66 + 60, 190);
  EXPECT_EQ(events, "pn");
}

TEST_F(SliderInWindow, FileDialogAnswersOnceAndIsModal) {
  std::optional<std::string> first, second;
  int calls = 0;
  platform::OpenFileRequest request;
  request.defaultExtension = "wav";
  request.fileName = "*.wav";
  request.filter = "Wave files (*.wav)|*.wav|All files (*.*)|*.*";
  native().openFileDialog(request, [&](std::optional<std::string> p) {
    ++calls;
    first = p;
  });
  ASSERT_TRUE(native().dialogPending());
  EXPECT_EQ(native().dialogRequest()->filter, request.filter);
  // One dialog at a time: a second request is answered with nothing at once.
  bool secondAnswered = false;
  native().openFileDialog(request, [&](std::optional<std::string> p) {
    secondAnswered = true;
    second = p;
  });
  EXPECT_TRUE(secondAnswered);
  EXPECT_FALSE(second.has_value());

  native().click(66 + 60, 190);
  EXPECT_EQ(events, "");  // modal

  // The whole window goes out anew when the dialog closes, before its answer is used.
  const int wholeOutputs = native().wholeOutputCount();
  native().answerDialog(std::string("/tmp/room.wav"));
  EXPECT_EQ(native().wholeOutputCount(), wholeOutputs + 1);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(first, std::optional<std::string>("/tmp/room.wav"));
  EXPECT_FALSE(native().modalActive());
  native().answerDialog(std::nullopt);  // nothing pending: ignored
  EXPECT_EQ(calls, 1);

  native().openFileDialog(request, [&](std::optional<std::string> p) { first = p; });
  native().answerDialog(std::nullopt);
  EXPECT_FALSE(first.has_value());
  EXPECT_EQ(native().wholeOutputCount(), wholeOutputs + 2) << "a cancel too";
}

TEST(Background, MatchesTheReviewedReference) {
  gfx::Bitmap bmp;
  editor_art::PaintBackground(bmp);
  EXPECT_EQ(bmp.width(), 736);
  EXPECT_EQ(bmp.height(), 464);
  const std::string diff = testing_png::CompareWithReference(bmp, "background.png");
  EXPECT_TRUE(diff.empty()) << diff;
}

TEST(Background, FramesEncloseTheLayoutsAreas) {
  gfx::Bitmap bmp;
  editor_art::PaintBackground(bmp);
  // Raised frames: the top-left edge is lighter than the bottom-right edge of the
  // same frame, at the areas' corners.
  struct Area {
    int x0, y0, x1, y1;
  };
  const Area areas[] = {{8, 62, 543, 170}, {8, 175, 407, 455}, {415, 175, 543, 455},
                        {550, 8, 728, 455}};
  auto brightness = [&](int x, int y) {
    const gfx::Color c = bmp.pixel(x, y);
    return gfx::redOf(c) + gfx::greenOf(c) + gfx::blueOf(c);
  };
  for (const auto& a : areas) {
    const int midX = (a.x0 + a.x1) / 2, midY = (a.y0 + a.y1) / 2;
    EXPECT_GT(brightness(midX, a.y0), brightness(midX, a.y1) + 100) << a.x0 << "," << a.y0;
    EXPECT_GT(brightness(a.x0, midY), brightness(a.x1, midY) + 100) << a.x0 << "," << a.y0;
    EXPECT_GT(brightness(midX, a.y0), brightness(midX, a.y0 - 1) + 60) << a.x0 << "," << a.y0;
  }
  // The light grey key behind "Help".
  EXPECT_EQ(bmp.pixel(160, 16), gfx::rgb(200, 200, 200));
  // The surface is dark blue: blue dominates everywhere outside the key and the text.
  EXPECT_GT(gfx::blueOf(bmp.pixel(3, 300)), gfx::redOf(bmp.pixel(3, 300)) + 20);
}

}  // namespace
