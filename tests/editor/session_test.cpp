// The editor session with a fake format host on the headless back end: what an opening
// reads and shows, what the format's changes reach (at once, or at the next tick when a
// host thread found the window's lock taken), the latency's help page, the credits line
// of a newer format, and the view that a format without the instance cannot give.
#include <gtest/gtest.h>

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

}  // namespace
