// The editor view for real: attached to a host window on an X server (Xvfb in the x11
// stage), run only by the host's run loop (its descriptor and its timer), and compared
// pixel for pixel with the VST 2 build's editor showing the same instance state.
// Skipped where no display is set.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "fixtures.h"
#include "editor/background.h"
#include "gfx/bitmap.h"
#include "tests/support/x11_host_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace vst3test;
namespace param = tarn::param;

namespace {

constexpr int kWidth = 736;
constexpr int kHeight = 464;

class X11Vst3View : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::openHostWindow(display_, host_);
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(Module::get().ok()) << "no module at " << binaryPath();
    ASSERT_TRUE(plugin_.ok());
    frame_.runLoop = &loop_;
  }
  void TearDown() override {
    if (view_) {
      if (attached_) view_->removed();
      view_->setFrame(nullptr);
      view_->release();
    }
    testsupport::closeHostWindow(display_, host_);
  }

  void attach() {
    view_ = plugin_.controller()->createView("editor");
    ASSERT_NE(view_, nullptr);
    ASSERT_EQ(view_->setFrame(&frame_), kResultOk);
    ASSERT_EQ(view_->attached(reinterpret_cast<void*>(static_cast<std::uintptr_t>(host_)),
                              kPlatformTypeX11EmbedWindowID),
              kResultOk);
    attached_ = true;
  }

  std::optional<::Window> onlyChild(::Window of) {
    XSync(display_, False);
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    XQueryTree(display_, of, &root, &parent, &children, &count);
    std::optional<::Window> child;
    if (count == 1) child = children[0];
    if (children) XFree(children);
    return child;
  }

  std::vector<unsigned long> picture(::Window w) {
    XSync(display_, False);
    std::vector<unsigned long> pixels;
    XImage* image = XGetImage(display_, w, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
    if (!image) return pixels;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) pixels.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
    XDestroyImage(image);
    return pixels;
  }

  // Turns the host's run loop until `done`.
  template <typename Done>
  bool turnUntil(Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      loop_.turn();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  Display* display_ = nullptr;
  ::Window host_ = 0;
  Plugin plugin_{0};
  RunLoop loop_;
  PlugFrame frame_;
  IPlugView* view_ = nullptr;
  bool attached_ = false;
  testsupport::TempDir dir_{"tarn vst3 view"};
};

}  // namespace

TEST_F(X11Vst3View, OpensAtItsFixedSizeOnTheHostsRunLoop) {
  attach();
  EXPECT_EQ(view_->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
  EXPECT_EQ(view_->isPlatformTypeSupported(kPlatformTypeHWND), kResultFalse);
  EXPECT_EQ(view_->canResize(), kResultFalse);
  ViewRect size{};
  ASSERT_EQ(view_->getSize(&size), kResultOk);
  EXPECT_EQ(size.right - size.left, kWidth);
  EXPECT_EQ(size.bottom - size.top, kHeight);
  ViewRect wish{10, 20, 1000, 900};
  view_->checkSizeConstraint(&wish);
  EXPECT_EQ(wish.right - wish.left, kWidth);
  EXPECT_EQ(wish.bottom - wish.top, kHeight);
  ViewRect other{0, 0, 800, 600};
  EXPECT_EQ(view_->onSize(&other), kResultFalse);
  EXPECT_EQ(view_->onSize(&size), kResultOk);

  // The X connection and a 100 ms timer on the host's loop; the connection is the
  // editor's own, not the host's.
  ASSERT_EQ(loop_.handlers.size(), 1u);
  EXPECT_GE(loop_.handlers[0].second, 0);
  EXPECT_NE(loop_.handlers[0].second, ConnectionNumber(display_));
  ASSERT_EQ(loop_.timers.size(), 1u);
  EXPECT_EQ(loop_.timers[0].second, 100u);

  const std::optional<::Window> child = onlyChild(host_);
  ASSERT_TRUE(child.has_value());
  XWindowAttributes a{};
  XGetWindowAttributes(display_, *child, &a);
  EXPECT_EQ(a.width, kWidth);
  EXPECT_EQ(a.height, kHeight);
  EXPECT_TRUE(turnUntil([&] {
    const auto p = picture(*child);
    return !p.empty() && p[static_cast<std::size_t>(300 * kWidth + 600)] != 0;
  }));

  // A state with a response, handed over while the view is open: the view's next tick
  // tells the host of the new tail, once.
  const std::string response = writeResponse(dir_, "room.wav", 44100, 12000);
  ASSERT_EQ(plugin_.setState(makeState({}, response)), kResultOk);
  EXPECT_TRUE(plugin_.handler.restarts.empty());
  EXPECT_TRUE(turnUntil([&] { return !plugin_.handler.restarts.empty(); }));
  for (int i = 0; i < 3; ++i) loop_.turn();
  EXPECT_EQ(plugin_.handler.restarts, std::vector<int32>{kLatencyChanged});

  // Removed, the view leaves the loop and the host's window.
  ASSERT_EQ(view_->removed(), kResultOk);
  attached_ = false;
  EXPECT_TRUE(loop_.handlers.empty());
  EXPECT_TRUE(loop_.timers.empty());
  EXPECT_FALSE(onlyChild(host_).has_value());
}

TEST_F(X11Vst3View, ShowsWhatTheVst2EditorShowsForTheSameState) {
  const std::string response = writeResponse(dir_, "hall.wav");
  const std::vector<std::pair<std::int32_t, float>> values = {
      {param::Wet, 0.8f}, {param::Length, 0.6f}, {param::Envelope, 0.3f}, {param::MuteDry, 1.0f}};
  ASSERT_EQ(plugin_.setState(makeState(values, response)), kResultOk);
  attach();
  std::optional<::Window> child = onlyChild(host_);
  ASSERT_TRUE(child.has_value());
  // Ours, once it shows the response (the waveform's area is no longer the background).
  std::vector<unsigned long> ours;
  ASSERT_TRUE(turnUntil([&] {
    ours = picture(*child);
    return !ours.empty() && ours[static_cast<std::size_t>(300 * kWidth + 600)] != 0;
  }));
  for (int i = 0; i < 5; ++i) loop_.turn();
  ours = picture(*child);
  ASSERT_EQ(view_->removed(), kResultOk);
  attached_ = false;

  // Its credits box names VST 3: the last line is the VST 3 picture's.
  const gfx::Bitmap& vst3Picture = editor_art::BackgroundPicture(editor_art::CreditLine::vst3);
  const auto inCredits = [](int x, int y) { return y >= 38 && y < 51 && x >= 333 && x < 535; };
  int creditsDiffer = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      if (inCredits(x, y))
        creditsDiffer += ours[static_cast<std::size_t>(y * kWidth + x)] !=
                         gfx::toNative(vst3Picture.pixel(x, y));
  EXPECT_EQ(creditsDiffer, 0);

  // The VST 2 build's editor in the same host window, with the same values and
  // response, pumped by its idle calls: the same picture but for that line.
  Vst2Reference vst2(44100.0f);
  ASSERT_TRUE(vst2.ok());
  for (const auto& [index, value] : values) vst2.setValue(index, value);
  vst2.setResponse(response);
  ASSERT_EQ(vst2.host().dispatch(vst2::effEditOpen, 0, 0,
                                 reinterpret_cast<void*>(static_cast<std::uintptr_t>(host_))),
            1);
  child = onlyChild(host_);
  ASSERT_TRUE(child.has_value());
  long differing = -1;
  const bool same = turnUntil([&] {
    vst2.host().dispatch(vst2::effEditIdle);
    const std::vector<unsigned long> theirs = picture(*child);
    if (theirs.size() != ours.size()) return false;
    differing = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const auto i = static_cast<std::size_t>(y * kWidth + x);
        differing += !inCredits(x, y) && ours[i] != theirs[i];
      }
    return differing == 0;
  });
  EXPECT_TRUE(same) << differing << " pixels differ";
  vst2.host().dispatch(vst2::effEditClose);
}

TEST_F(X11Vst3View, AClickIsAGestureTheHostHearsOf) {
  attach();
  const std::optional<::Window> child = onlyChild(host_);
  ASSERT_TRUE(child.has_value());
  ASSERT_TRUE(turnUntil([&] { return !picture(*child).empty(); }));
  // Bypass's button, as the VST 2 editor has it.
  testsupport::sendClick(display_, *child, 509, 418);
  EXPECT_TRUE(turnUntil([&] { return !plugin_.handler.edits.empty(); }));
  ASSERT_FALSE(plugin_.handler.edits.empty());
  EXPECT_EQ(plugin_.handler.edits.back(), (std::pair<ParamID, ParamValue>(param::Bypass, 1.0)));
  const std::vector<std::string> gesture = {"begin 41", "perform 41", "end 41"};
  EXPECT_EQ(std::vector<std::string>(plugin_.handler.log.end() - 3, plugin_.handler.log.end()),
            gesture);
  EXPECT_EQ(plugin_.controller()->getParamNormalized(param::Bypass), 1.0);
  // The host's value reaches the button back.
  plugin_.controller()->setParamNormalized(param::Bypass, 0.0);
  const auto unlit = [&] {
    const auto p = picture(*child);
    return !p.empty() && p[static_cast<std::size_t>(413 * kWidth + 489)] == gfx::toNative(0xFFB2B8);
  };
  EXPECT_TRUE(turnUntil(unlit));
}
