// The editor session with a fake format host on the headless back end: what an opening
// reads and shows, what the format's changes reach (at once, or at the next tick when a
// host thread found the window's lock taken), the latency's help page, the credits line
// of a newer format, and the view that a format without the instance cannot give.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "editor/background.h"
#include "editor/editor_form.h"
#include "editor/editor_session.h"
#include "editor/platform/headless_backend.h"
#include "plugin/parameters.h"

namespace {

namespace param = tarn::param;

void* const kParent = reinterpret_cast<void*>(0x7a11);

// A format that records what the window asks of it and reaches no instance.
struct FakeFormat final : TEditorHost {
  Format format = Format::vst3;
  std::int32_t latency = 16384;
  std::string path;
  std::vector<std::pair<std::int32_t, float>> gestures;

  Format PluginFormat() override { return format; }
  float Value(std::int32_t index) override { return 0.01f * static_cast<float>(index); }
  void SetValueByUser(std::int32_t index, float value) override {
    gestures.emplace_back(index, value);
  }
  Meters TakeMeters() override { return {}; }
  LoadOutcome LoadResponse(const std::string&, TPluginInstance::LoadReport&) override {
    return LoadOutcome::Missing;
  }
  std::string ResponsePath() override { return path; }
  bool ResponseFoundElsewhere() override { return false; }
  std::int32_t Latency() override { return latency; }
  void HoldPreparation(bool) override {}
  void PrepareNow() override {}
  std::optional<TResponseViewLock> LockResponseView() override { return std::nullopt; }
  std::int32_t PreparationCount() override { return kNoView; }
};

bool samePicture(const gfx::Bitmap& a, const gfx::Bitmap& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) return false;
  return true;
}

struct Session : ::testing::Test {
  FakeFormat format;
  platform::HeadlessBackend* backend = nullptr;
  std::unique_ptr<TEditorSession> session;

  void open() {
    auto headless = std::make_unique<platform::HeadlessBackend>();
    backend = headless.get();
    session = std::make_unique<TEditorSession>(format, std::move(headless));
    ASSERT_TRUE(session->Open(kParent));
  }
  TPluginEditorWindow& window() { return *session->Window(); }
  const std::vector<std::string>& help() {
    return window().Component<TTextView>("RichEdit1").Lines();
  }
};

TEST_F(Session, AnOpeningShowsEveryValueAndRefreshesAtOnce) {
  format.path = "/responses/hall.wav";
  open();
  EXPECT_EQ(backend->createdCount(), 1);
  EXPECT_EQ(backend->window()->parent(), kParent);
  EXPECT_TRUE(window().Visible());
  EXPECT_EQ(window().ClientWidth(), TPluginEditorWindow::kDesignedWidth);
  EXPECT_EQ(window().TimerTicks(), 1);  // refreshed in the call, not 100 ms later
  EXPECT_EQ(window().listPath, format.path);
  for (std::int32_t i : tarn::kValueIndices)
    EXPECT_EQ(window().Mirror().cell(i).load(), format.Value(i)) << i;
  // Opening again shows the same window, refreshed.
  ASSERT_TRUE(session->Open(kParent));
  EXPECT_EQ(backend->createdCount(), 1);
  EXPECT_EQ(window().TimerTicks(), 2);
}

TEST_F(Session, ChangesReachTheWindowAndTheEditorOnlyReadsThePathWhenTold) {
  open();
  session->ValueChanged(param::Delay, 0.75f);
  session->ValueChanged(param::CheckSum, 0.5f);  // not shown: ignored
  EXPECT_EQ(window().Mirror().delay.load(), 0.75f);
  format.path = "/responses/plate.wav";
  backend->window()->stepTimer();
  EXPECT_EQ(window().listPath, "");  // nothing told: the list keeps what it was
  session->ResponseChanged();
  backend->window()->stepTimer();
  EXPECT_EQ(window().listPath, format.path);
}

// A host thread's change that finds the lock taken returns at once and is passed on at
// the window's next tick: the values are read from the format anew, the path too.
TEST_F(Session, ChangesThatFindTheLockTakenArriveAtTheNextTick) {
  open();
  {
    auto lock = session->HoldWindowLock();
    std::thread host([&] {
      session->ValueChanged(param::Wet, 0.9f);
      session->ResponseChanged();
    });
    host.join();  // returned while the lock was held
  }
  EXPECT_EQ(window().Mirror().wet.load(), format.Value(param::Wet));
  format.path = "/responses/room.wav";
  session->ValueChanged(param::Wet, 0.9f);  // the lock is free again: at once
  EXPECT_EQ(window().Mirror().wet.load(), 0.9f);
  EXPECT_EQ(window().listPath, "");
  backend->window()->stepTimer();
  EXPECT_EQ(window().Mirror().wet.load(), format.Value(param::Wet));  // read anew
  EXPECT_EQ(window().listPath, format.path);
  // Closed: changes find no window, and nothing breaks.
  session->Close();
  EXPECT_EQ(backend->destroyedCount(), 1);
  session->ValueChanged(param::Wet, 0.1f);
  session->ResponseChanged();
  session->Idle();
}

TEST_F(Session, TheHelpPageFollowsTheLatency) {
  format.latency = 0;
  open();
  EXPECT_EQ(help(), HelpLines(true, false));
  session->LatencyChanged(16384);
  EXPECT_EQ(help(), HelpLines(false, false));
  session->LatencyChanged(0);
  EXPECT_EQ(help(), HelpLines(true, false));
}

TEST_F(Session, TheCreditsLineNamesTheFormat) {
  open();
  const gfx::Bitmap& expected = editor_art::BackgroundPicture(editor_art::CreditLine::vst3);
  const gfx::Bitmap& vst2 = editor_art::BackgroundPicture(editor_art::CreditLine::vst2);
  EXPECT_TRUE(samePicture(window().Background(), expected));
  EXPECT_FALSE(samePicture(expected, vst2));
}

TEST_F(Session, AWindowThatCannotBeCreatedLeavesNone) {
  auto headless = std::make_unique<platform::HeadlessBackend>();
  headless->failNextCreate();
  TEditorSession failing(format, std::move(headless));
  EXPECT_FALSE(failing.Open(kParent));
  EXPECT_EQ(failing.Window(), nullptr);
  EXPECT_TRUE(failing.Open(kParent));
}

// The scale: the host's where it tells one, else the desktop's (also after a move to
// another monitor), within 1..4; a new size of the open window is told to the format.
TEST_F(Session, TheHostsScaleWinsOverTheDesktopsAndTheFormatHearsOfNewSizes) {
  auto headless = std::make_unique<platform::HeadlessBackend>();
  backend = headless.get();
  backend->setDesktopScale(1.5);
  session = std::make_unique<TEditorSession>(format, std::move(headless));
  std::vector<std::pair<int, int>> sizes;
  session->SetOnResize([&](int w, int h) { sizes.emplace_back(w, h); });
  EXPECT_EQ(session->PixelWidth(), 1104);  // before an opening: what it would take
  ASSERT_TRUE(session->Open(kParent));
  EXPECT_EQ(window().Scale(), 1.5);
  EXPECT_EQ(backend->window()->screen().width(), 1104);
  EXPECT_EQ(backend->window()->screen().height(), 696);
  EXPECT_TRUE(sizes.empty());  // the opening's size is the format's to give

  struct Step {
    const char* what;
    std::function<void()> act;
    double scale;
  };
  const Step steps[] = {
      {"desktop moves to 2", [&] { backend->window()->changeDesktopScale(2.0); }, 2.0},
      {"host tells 1.25", [&] { session->ScaleChanged(1.25); }, 1.25},
      {"desktop ignored then", [&] { backend->window()->changeDesktopScale(3.0); }, 1.25},
      {"host tells none", [&] { session->ScaleChanged(0.0); }, 3.0},
      {"host tells too much", [&] { session->ScaleChanged(10.0); }, 4.0},
      {"host tells too little", [&] { session->ScaleChanged(0.5); }, 1.0},
  };
  for (const Step& step : steps) {
    sizes.clear();
    step.act();
    EXPECT_EQ(window().Scale(), step.scale) << step.what;
    const int w = TPluginEditorWindow::PixelWidthAt(step.scale);
    const int h = TPluginEditorWindow::PixelHeightAt(step.scale);
    EXPECT_EQ(backend->window()->screen().width(), w) << step.what;
    EXPECT_EQ(backend->window()->screen().height(), h) << step.what;
    EXPECT_EQ(session->PixelWidth(), w) << step.what;
    if (std::string(step.what) != "desktop ignored then") {
      EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{w, h}})) << step.what;
    } else {
      EXPECT_TRUE(sizes.empty());
    }
  }
  // The picture follows: the frame is what the screen shows.
  EXPECT_TRUE(samePicture(window().Frame(), backend->window()->screen()));
}

}  // namespace
