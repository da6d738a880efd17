// The CLAP editor for real: tarn.clap's gui embedded in a host window on an X server
// (Xvfb in the x11 stage), driven as hosts drive it: through the host's timer and the X
// connection's descriptor where the host offers timer-support and posix-fd-support, and
// through main-thread callbacks where it offers neither. Its pixels are the VST 2
// editor's, opened in the same host window with the same values. Skipped where no
// display is set.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <thread>

#include "clap_test_host.h"
#include "editor/background.h"
#include "formats/clap/clap_state.h"
#include "formats/vst2/vst2.h"
#include "gfx/color.h"
#include "plugin/parameters.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wav_builder.h"
#include "tests/support/x11_host_window.h"
#include "tools/vsthost.h"

// After everything else: Xlib's macros (None, Bool) would rewrite the other headers.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

using namespace claptest;
namespace param = tarn::param;

namespace {

// The host's side of the editor's plumbing: one timer and one descriptor at most.
struct EditorPlumbing {
  clap_host_timer_support_t timer{};
  clap_host_posix_fd_support_t fd{};
  static EditorPlumbing* current;
  clap_id timerId = CLAP_INVALID_ID;
  std::uint32_t period = 0;
  int watched = -1;
  int registrations = 0, unregistrations = 0;

  EditorPlumbing() {
    current = this;
    timer.register_timer = [](const clap_host_t*, std::uint32_t ms, clap_id* id) {
      if (!id || current->timerId != CLAP_INVALID_ID) return false;
      current->timerId = *id = 7;
      current->period = ms;
      ++current->registrations;
      return true;
    };
    timer.unregister_timer = [](const clap_host_t*, clap_id id) {
      if (id != current->timerId) return false;
      current->timerId = CLAP_INVALID_ID;
      ++current->unregistrations;
      return true;
    };
    fd.register_fd = [](const clap_host_t*, int f, std::uint32_t flags) {
      if (current->watched >= 0 || !(flags & CLAP_POSIX_FD_READ)) return false;
      current->watched = f;
      ++current->registrations;
      return true;
    };
    fd.modify_fd = [](const clap_host_t*, int, std::uint32_t) { return true; };
    fd.unregister_fd = [](const clap_host_t*, int f) {
      if (f != current->watched) return false;
      current->watched = -1;
      ++current->unregistrations;
      return true;
    };
  }
  ~EditorPlumbing() { current = nullptr; }
};
EditorPlumbing* EditorPlumbing::current = nullptr;

std::vector<unsigned long> pictureOf(Display* display, ::Window w) {
  XSync(display, False);
  std::vector<unsigned long> pixels;
  XImage* image = XGetImage(display, w, 0, 0, 736, 464, AllPlanes, ZPixmap);
  if (!image) return pixels;
  for (int y = 0; y < 464; ++y)
    for (int x = 0; x < 736; ++x) pixels.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
  XDestroyImage(image);
  return pixels;
}

// The only child of a window, 0 when it has none or several.
::Window childOf(Display* display, ::Window parent) {
  XSync(display, False);
  ::Window root = 0, up = 0, *children = nullptr;
  unsigned count = 0;
  XQueryTree(display, parent, &root, &up, &children, &count);
  const ::Window child = count == 1 ? children[0] : 0;
  if (children) XFree(children);
  return child;
}

class X11ClapGui : public ::testing::Test {
 protected:
  void SetUp() override {
    CLAP_REQUIRE_LIBRARY();
    testsupport::openHostWindow(display_, host_);
  }
  void TearDown() override {
    instance_.reset();
    testsupport::closeHostWindow(display_, host_);
    for (const std::string& f : host_table_.hostFaults())
      ADD_FAILURE() << "host rule broken: " << f;
  }

  // The CLAP TARN with its editor in the host window; `plumbing` offers the host's
  // timer and descriptor.
  void open(bool plumbing) {
    if (plumbing) {
      host_table_.offer(CLAP_EXT_TIMER_SUPPORT, &plumbing_.timer);
      host_table_.offer(CLAP_EXT_POSIX_FD_SUPPORT, &plumbing_.fd);
    }
    instance_ = std::make_unique<Instance>(host_table_, kTarnId);
    ASSERT_TRUE(instance_->ok());
    gui_ = instance_->ext<clap_plugin_gui_t>(CLAP_EXT_GUI);
    ASSERT_NE(gui_, nullptr);
    const clap_plugin_t* p = instance_->plugin();
    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE(gui_->get_preferred_api(p, &api, &floating));
    EXPECT_STREQ(api, "x11");
    EXPECT_FALSE(floating);
    EXPECT_FALSE(gui_->is_api_supported(p, "x11", true));
    EXPECT_FALSE(gui_->is_api_supported(p, "wayland", false));
    ASSERT_TRUE(gui_->is_api_supported(p, "x11", false));
    ASSERT_TRUE(gui_->create(p, "x11", false));
    // The host's scale sets the size; the test goes on at 1.
    EXPECT_FALSE(gui_->set_scale(p, 0.0));
    ASSERT_TRUE(gui_->set_scale(p, 2.0));
    std::uint32_t scaledW = 0, scaledH = 0;
    ASSERT_TRUE(gui_->get_size(p, &scaledW, &scaledH));
    EXPECT_EQ(scaledW, 1472u);
    EXPECT_EQ(scaledH, 928u);
    EXPECT_TRUE(gui_->set_size(p, 1472, 928));
    ASSERT_TRUE(gui_->set_scale(p, 1.0));
    EXPECT_FALSE(gui_->can_resize(p));
    clap_gui_resize_hints_t hints{true, true, true, 1, 1};
    ASSERT_TRUE(gui_->get_resize_hints(p, &hints));
    EXPECT_FALSE(hints.can_resize_horizontally || hints.can_resize_vertically);
    std::uint32_t w = 0, h = 0;
    ASSERT_TRUE(gui_->get_size(p, &w, &h));
    EXPECT_EQ(w, 736u);
    EXPECT_EQ(h, 464u);
    EXPECT_FALSE(gui_->set_size(p, 800, 600));
    EXPECT_TRUE(gui_->set_size(p, 736, 464));
    clap_window_t window{};
    window.api = "x11";
    window.x11 = host_;
    ASSERT_TRUE(gui_->set_parent(p, &window));
    ASSERT_TRUE(gui_->show(p));
  }

  // What a host's loop does for `ms`: timer ticks, the descriptor when readable, the
  // main-thread callbacks asked for.
  void run(int ms) {
    const clap_plugin_t* p = instance_->plugin();
    const auto* timer = instance_->ext<clap_plugin_timer_support_t>(CLAP_EXT_TIMER_SUPPORT);
    const auto* fd = instance_->ext<clap_plugin_posix_fd_support_t>(CLAP_EXT_POSIX_FD_SUPPORT);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    auto nextTick = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < end) {
      if (plumbing_.watched >= 0) {
        pollfd pfd{plumbing_.watched, POLLIN, 0};
        if (poll(&pfd, 1, 0) > 0) fd->on_fd(p, plumbing_.watched, CLAP_POSIX_FD_READ);
      }
      if (plumbing_.timerId != CLAP_INVALID_ID && std::chrono::steady_clock::now() >= nextTick) {
        timer->on_timer(p, plumbing_.timerId);
        nextTick += std::chrono::milliseconds(plumbing_.period);
      }
      if (host_table_.takeCallbackRequest()) p->on_main_thread(p);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  // Runs the host's loop until `done` holds (the limit bounds a failure only).
  template <class Done>
  bool runUntil(Done done, int limitMs = 20000) {
    for (int waited = 0; waited < limitMs; waited += 20) {
      if (done()) return true;
      run(20);
    }
    return done();
  }

  Display* display_ = nullptr;
  ::Window host_ = 0;
  EditorPlumbing plumbing_;
  Host host_table_;
  std::unique_ptr<Instance> instance_;
  const clap_plugin_gui_t* gui_ = nullptr;
};

// The VST 2 TARN's editor in the host window, with the same values.
class Vst2Editor {
 public:
  Vst2Editor(Display* display, ::Window parent,
             const std::vector<std::pair<std::int32_t, float>>& values)
      : display_(display), window_(parent) {
    std::string error;
    EXPECT_TRUE(host_.load(env("TARN_PLUGIN"), error)) << error;
    if (!host_.isLoaded()) return;
    host_.open();
    host_.setSampleRate(44100.0f);
    host_.resume();
    for (const auto& [index, value] : values) host_.setParameter(index, value);
    host_.dispatch(vst2::effEditOpen, 0, 0,
                   reinterpret_cast<void*>(static_cast<std::uintptr_t>(window_)));
  }
  ~Vst2Editor() {
    if (host_.isLoaded()) host_.dispatch(vst2::effEditClose);
    host_.close();
  }
  void idle() { host_.dispatch(vst2::effEditIdle); }
  std::vector<unsigned long> picture() {
    const ::Window child = childOf(display_, window_);
    return child ? pictureOf(display_, child) : std::vector<unsigned long>{};
  }

 private:
  Display* display_;
  vsthost::VstHost host_;
  ::Window window_ = 0;
};

// The credits box's last line, which names the format.
bool inCreditLine(std::size_t i) {
  const auto x = static_cast<int>(i % 736), y = static_cast<int>(i / 736);
  return y >= 38 && y < 51 && x >= 333 && x < 535;
}

// Pixels that differ, outside the credit line (inside it when `credit`).
int differingPixels(const std::vector<unsigned long>& a, const std::vector<unsigned long>& b,
                    bool credit = false) {
  if (a.size() != b.size()) return -1;
  int n = 0;
  for (std::size_t i = 0; i < a.size(); ++i) n += inCreditLine(i) == credit && a[i] != b[i];
  return n;
}

std::vector<unsigned long> pixelsOf(const gfx::Bitmap& b) {
  std::vector<unsigned long> p;
  for (int y = 0; y < 464; ++y)
    for (int x = 0; x < 736; ++x) {
      const gfx::Color c = b.pixel(x, y);
      p.push_back(static_cast<unsigned long>(gfx::redOf(c)) << 16 | gfx::greenOf(c) << 8 |
                  gfx::blueOf(c));
    }
  return p;
}

}  // namespace

// Embedded at its size, driven by the host's timer and descriptor, and pixel for pixel
// the VST 2 editor with the same values (set in the CLAP TARN after it opened: the window
// follows the instance), but for the credit line, which names CLAP.
TEST_F(X11ClapGui, EmbedsAndShowsTheVst2EditorsPicture) {
  if (env("TARN_PLUGIN").empty()) GTEST_SKIP() << "TARN_PLUGIN names no VST 2 build";
  open(true);
  EXPECT_EQ(plumbing_.registrations, 2);
  EXPECT_GE(plumbing_.period, 1u);
  const ::Window child = childOf(display_, host_);
  ASSERT_NE(child, 0u);
  XWindowAttributes a{};
  XGetWindowAttributes(display_, child, &a);
  EXPECT_EQ(a.width, 736);
  EXPECT_EQ(a.height, 464);

  const std::vector<std::pair<std::int32_t, float>> values = {
      {param::Wet, 0.3f}, {param::Length, 0.6f}, {param::MuteDry, 1.0f}, {param::Delay, 0.25f}};
  EventList events;
  for (const auto& [index, value] : values) events.value(0, static_cast<clap_id>(index), value);
  instance_->flush(events);
  // The picture once painted and a few timer ticks later; then the editor goes, and the
  // VST 2 editor takes its place in the same host window (X hands out only what shows).
  std::vector<unsigned long> mine;
  ASSERT_TRUE(runUntil([&] {
    mine = pictureOf(display_, child);
    return !mine.empty() && mine[static_cast<std::size_t>(300 * 736 + 600)] != 0;
  }));
  run(400);
  mine = pictureOf(display_, child);
  gui_->hide(instance_->plugin());
  gui_->destroy(instance_->plugin());
  EXPECT_EQ(plumbing_.unregistrations, 2);
  EXPECT_EQ(childOf(display_, host_), 0u);

  Vst2Editor vst2(display_, host_, values);
  std::vector<unsigned long> theirs;
  const bool same = runUntil([&] {
    vst2.idle();
    theirs = vst2.picture();
    return differingPixels(mine, theirs) == 0;
  });
  EXPECT_TRUE(same) << differingPixels(mine, theirs) << " pixels differ";
  const auto clapPicture = pixelsOf(editor_art::BackgroundPicture(editor_art::CreditLine::clap));
  EXPECT_EQ(differingPixels(mine, clapPicture, true), 0);
  EXPECT_GT(differingPixels(theirs, clapPicture, true), 20);
}
// A host with neither timer-support nor posix-fd-support: the editor asks for main-thread
// callbacks and runs in them; a click on Bypass reaches the instance at once and the host
// as an event of its next flush.
TEST_F(X11ClapGui, RunsOnMainThreadCallbacksWithoutTheHostsTimer) {
  open(false);
  EXPECT_EQ(plumbing_.registrations, 0);
  const ::Window child = childOf(display_, host_);
  ASSERT_NE(child, 0u);
  ASSERT_TRUE(runUntil([&] {
    const auto p = pictureOf(display_, child);
    return !p.empty() && p[static_cast<std::size_t>(300 * 736 + 600)] != 0;
  }));
  testsupport::sendClick(display_, child, 509, 418);
  ASSERT_TRUE(runUntil([&] { return instance_->value(param::Bypass) == 1.0; }));
  const auto calls = host_table_.calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "params.request_flush"), calls.end());
  EventList none, out;
  instance_->flush(none, &out);
  // The click as a whole gesture: its start, the value, its end.
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out.at(0)->type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
  EXPECT_EQ(out.at(2)->type, CLAP_EVENT_PARAM_GESTURE_END);
  ASSERT_EQ(out.at(1)->type, CLAP_EVENT_PARAM_VALUE);
  const auto* v = reinterpret_cast<const clap_event_param_value_t*>(out.at(1));
  EXPECT_EQ(v->param_id, static_cast<clap_id>(param::Bypass));
  EXPECT_EQ(v->value, 1.0);
  EXPECT_EQ(reinterpret_cast<const clap_event_param_gesture_t*>(out.at(0))->param_id,
            static_cast<clap_id>(param::Bypass));
  // Destroyed without a hide first: the ticker stops, the window goes.
  gui_->destroy(instance_->plugin());
  EXPECT_EQ(childOf(display_, host_), 0u);
}

// A click on a row of the response's folder loads that file, marks the project changed
// for the host, and a save names it.
TEST_F(X11ClapGui, APickInTheListLoadsAndMarksTheProjectChanged) {
  const testsupport::TempDir dir("tarn clap ui");
  std::vector<float> samples(2 * 2000, 0.0f);
  for (std::size_t i = 0; i < samples.size(); i += 74) samples[i] = 0.5f;
  const std::string first = dir.file("a first.wav"), second = dir.file("b second.wav");
  for (const std::string& f : {first, second})
    ASSERT_TRUE(wavtest::writeFile(f, wavtest::float32(samples, 2, 44100)));
  open(true);
  tarn::clapstate::State state;
  state.path = first;
  ASSERT_TRUE(instance_->load(tarn::clapstate::encode(state)));
  EXPECT_EQ(host_table_.dirtyMarks(), 0);
  const ::Window child = childOf(display_, host_);
  run(250);
  testsupport::sendClick(display_, child, 600, 42 + 17 + 8);
  ASSERT_TRUE(runUntil([&] { return host_table_.dirtyMarks() == 1; }));
  std::vector<std::uint8_t> saved;
  ASSERT_TRUE(instance_->save(saved));
  EXPECT_EQ(tarn::clapstate::decode(saved)->path, second);
}

// The host's scale: the window draws at it, at the size get_size told.
TEST_F(X11ClapGui, TakesTheHostsScale) {
  instance_ = std::make_unique<Instance>(host_table_, kTarnId);
  ASSERT_TRUE(instance_->ok());
  gui_ = instance_->ext<clap_plugin_gui_t>(CLAP_EXT_GUI);
  const clap_plugin_t* p = instance_->plugin();
  ASSERT_TRUE(gui_->create(p, "x11", false));
  ASSERT_TRUE(gui_->set_scale(p, 2.0));
  std::uint32_t w = 0, h = 0;
  ASSERT_TRUE(gui_->get_size(p, &w, &h));
  EXPECT_EQ(w, 1472u);
  EXPECT_EQ(h, 928u);
  EXPECT_FALSE(gui_->set_size(p, 736, 464));
  EXPECT_TRUE(gui_->set_size(p, w, h));
  clap_window_t window{};
  window.api = "x11";
  window.x11 = host_;
  ASSERT_TRUE(gui_->set_parent(p, &window));
  ASSERT_TRUE(gui_->show(p));
  const ::Window child = childOf(display_, host_);
  ASSERT_NE(child, 0u);
  XWindowAttributes a{};
  XGetWindowAttributes(display_, child, &a);
  EXPECT_EQ(a.width, 1472);
  EXPECT_EQ(a.height, 928);
  gui_->destroy(p);
}
