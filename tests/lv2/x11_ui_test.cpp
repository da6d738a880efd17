// The LV2 UI for real: the bundle's tarn_ui.so instantiated as a host does, inside a
// small host window on an X server (Xvfb in the x11 stage), pumped through its idle
// interface, with the plug-in instance of the lilv host given by instance-access (or
// not). Skipped where no display is set.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "editor/background.h"
#include "gfx/color.h"
#include "lv2_test_host.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x11_host_window.h"
#include "tests/support/wav_builder.h"

// After the LV2 headers: Xlib's macros (Bool, None) would rewrite them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace lv2test;

namespace {

// One write of the UI through the host's write function.
struct Write {
  std::uint32_t port;
  std::uint32_t format;
  std::vector<std::uint8_t> bytes;
  float value() const {
    float v = 0.0f;
    if (bytes.size() == sizeof v) std::memcpy(&v, bytes.data(), sizeof v);
    return v;
  }
};

class X11Lv2Ui : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::openHostWindow(display_, host_);
    if (IsSkipped() || HasFatalFailure()) return;
    library_ = dlopen((bundlePath() + "/tarn_ui.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
    auto entry = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(library_, "lv2ui_descriptor"));
    ASSERT_NE(entry, nullptr);
    descriptor_ = entry(0);
    ASSERT_NE(descriptor_, nullptr);
    EXPECT_STREQ(descriptor_->URI, tarn::lv2::kUiUri);
    idle_ = static_cast<const LV2UI_Idle_Interface*>(
        descriptor_->extension_data(LV2_UI__idleInterface));
    ASSERT_NE(idle_, nullptr);
  }

  void TearDown() override {
    if (ui_) descriptor_->cleanup(ui_);
    if (library_) dlclose(library_);
    testsupport::closeHostWindow(display_, host_);
  }

  // An option of the UI's: the host's scale (ui:scaleFactor, an atom:Float).
  LV2_Options_Option scaleOption(const float& scale) {
    LV2_URID_Map* map = World::get().urids().map();
    return LV2_Options_Option{LV2_OPTIONS_INSTANCE,
                              0,
                              map->map(map->handle, LV2_UI__scaleFactor),
                              sizeof(float),
                              map->map(map->handle, LV2_ATOM__Float),
                              &scale};
  }

  // `scale` above 0: the host tells its scale among the options.
  void open(bool instanceAccess, float scale = 0.0f) {
    LV2_Feature map{LV2_URID__map, World::get().urids().map()};
    LV2_Feature parent{LV2_UI__parent, reinterpret_cast<void*>(host_)};
    resize_.handle = this;
    resize_.ui_resize = [](LV2UI_Feature_Handle h, int w, int height) {
      static_cast<X11Lv2Ui*>(h)->resized_ = {w, height};
      return 0;
    };
    LV2_Feature resize{LV2_UI__resize, &resize_};
    LV2_Feature access{LV2_INSTANCE_ACCESS_URI, plugin_.handle()};
    std::vector<const LV2_Feature*> features = {&map, &parent, &resize};
    if (instanceAccess) features.push_back(&access);
    const LV2_Options_Option options[] = {scaleOption(scale), LV2_Options_Option{}};
    LV2_Feature optionsFeature{LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(options)};
    if (scale > 0.0f) features.push_back(&optionsFeature);
    features.push_back(nullptr);
    ui_ = descriptor_->instantiate(descriptor_, tarn::lv2::kPluginUri, bundlePath().c_str(),
                                   writeFunction, this, &widget_, features.data());
    ASSERT_NE(ui_, nullptr);
  }

  static void writeFunction(LV2UI_Controller c, std::uint32_t port, std::uint32_t size,
                            std::uint32_t format, const void* buffer) {
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    static_cast<X11Lv2Ui*>(c)->writes_.push_back({port, format, {bytes, bytes + size}});
  }

  // The host's idle calls until `done` holds (the limit bounds a failure only).
  template <class Done>
  bool idleUntil(Done done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      EXPECT_EQ(idle_->idle(ui_), 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  void click(int x, int y) {
    const auto w = static_cast<::Window>(reinterpret_cast<std::uintptr_t>(widget_));
    testsupport::sendClick(display_, w, x, y);
  }

  // The window's pixels.
  std::vector<unsigned long> picture() {
    const auto w = static_cast<::Window>(reinterpret_cast<std::uintptr_t>(widget_));
    XSync(display_, False);
    std::vector<unsigned long> pixels;
    XImage* image = XGetImage(display_, w, 0, 0, 736, 464, AllPlanes, ZPixmap);
    if (!image) return pixels;
    for (int y = 0; y < 464; ++y)
      for (int x = 0; x < 736; ++x) pixels.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
    XDestroyImage(image);
    return pixels;
  }

  std::optional<Write> lastWriteTo(std::uint32_t port) const {
    for (auto it = writes_.rbegin(); it != writes_.rend(); ++it)
      if (it->port == port) return *it;
    return std::nullopt;
  }

  // The path of the last patch:Set of the response that the UI sent.
  std::string lastResponseSent() {
    const std::optional<Write> w = lastWriteTo(tarn::lv2::kControl);
    if (!w || w->format != plugin_.id(LV2_ATOM__eventTransfer)) return "";
    const auto* obj = reinterpret_cast<const LV2_Atom_Object*>(w->bytes.data());
    if (obj->atom.type != plugin_.id(LV2_ATOM__Object) ||
        obj->body.otype != plugin_.id(LV2_PATCH__Set))
      return "";
    const LV2_Atom* value = nullptr;
    lv2_atom_object_get(obj, plugin_.id(LV2_PATCH__value), &value, 0);
    if (!value || value->type != plugin_.id(LV2_ATOM__Path)) return "";
    return static_cast<const char*>(LV2_ATOM_BODY_CONST(value));
  }

  Display* display_ = nullptr;
  ::Window host_ = 0;
  void* library_ = nullptr;
  const LV2UI_Descriptor* descriptor_ = nullptr;
  const LV2UI_Idle_Interface* idle_ = nullptr;
  LV2UI_Resize resize_{};
  std::pair<int, int> resized_{0, 0};
  LV2UI_Handle ui_ = nullptr;
  LV2UI_Widget widget_ = nullptr;
  std::vector<Write> writes_;
  Instance plugin_;
};

std::string writeResponse(const testsupport::TempDir& dir, const std::string& name) {
  std::vector<float> samples(2 * 2000, 0.0f);
  for (std::size_t i = 0; i < samples.size(); i += 74) samples[i] = 0.5f;
  const std::string path = dir.file(name);
  EXPECT_TRUE(wavtest::writeFile(path, wavtest::float32(samples, 2, 44100)));
  return path;
}

}  // namespace

// The host's scale among the options at instantiation, and later through the options
// interface: the window and the size asked of the host follow.
TEST_F(X11Lv2Ui, OpensAtTheHostsScaleAndFollowsANewOne) {
  open(false, 1.5f);
  EXPECT_EQ(resized_, (std::pair<int, int>{1104, 696}));
  const auto* options = static_cast<const LV2_Options_Interface*>(
      descriptor_->extension_data(LV2_OPTIONS__interface));
  ASSERT_NE(options, nullptr);
  const float two = 2.0f;
  const LV2_Options_Option set[] = {scaleOption(two), LV2_Options_Option{}};
  EXPECT_EQ(options->set(ui_, set), 0u);
  EXPECT_EQ(resized_, (std::pair<int, int>{1472, 928}));
  XSync(display_, False);
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  XQueryTree(display_, host_, &root, &parent, &children, &count);
  ASSERT_EQ(count, 1u);
  XWindowAttributes a{};
  EXPECT_TRUE(idleUntil([&] {
    XGetWindowAttributes(display_, children[0], &a);
    return a.width == 1472;
  }));
  XFree(children);
  // Another option is not the UI's.
  LV2_URID_Map* map = World::get().urids().map();
  const LV2_Options_Option other[] = {
      {LV2_OPTIONS_INSTANCE, 0, map->map(map->handle, "urn:tarn:test#other"), sizeof(float),
       map->map(map->handle, LV2_ATOM__Float), &two},
      LV2_Options_Option{}};
  EXPECT_NE(options->set(ui_, other) & LV2_OPTIONS_ERR_BAD_KEY, 0u);
}

TEST_F(X11Lv2Ui, OpensInTheHostWindowAtItsSize) {
  open(true);
  EXPECT_EQ(resized_, (std::pair<int, int>{736, 464}));
  XSync(display_, False);
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  XQueryTree(display_, host_, &root, &parent, &children, &count);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(widget_), children[0]);
  XWindowAttributes a{};
  XGetWindowAttributes(display_, children[0], &a);
  XFree(children);
  EXPECT_EQ(a.width, 736);
  EXPECT_EQ(a.height, 464);
  // The background picture is there, not the host's black.
  ASSERT_TRUE(idleUntil([&] {
    const auto p = picture();
    return !p.empty() && p[static_cast<std::size_t>(300 * 736 + 600)] != 0;
  }));
  // Its credits box names LV2: the last line is the LV2 picture's, not the VST 2 one's.
  const gfx::Bitmap& lv2 = editor_art::BackgroundPicture(true);
  const gfx::Bitmap& vst2 = editor_art::BackgroundPicture(false);
  const auto unlike = [](const std::vector<unsigned long>& shown, const gfx::Bitmap& b) {
    int differing = 0;
    for (int y = 38; y < 51; ++y)
      for (int x = 333; x < 535; ++x) {
        const gfx::Color c = b.pixel(x, y);
        const unsigned long expected =
            static_cast<unsigned long>(gfx::redOf(c)) << 16 | gfx::greenOf(c) << 8 | gfx::blueOf(c);
        differing += shown[static_cast<std::size_t>(y * 736 + x)] != expected;
      }
    return differing;
  };
  std::vector<unsigned long> shown;
  EXPECT_TRUE(idleUntil([&] {
    shown = picture();
    return !shown.empty() && unlike(shown, lv2) == 0;
  }));
  EXPECT_GT(unlike(shown, vst2), 20);
}

// The switches write their ports through the host; a port event moves the control.
TEST_F(X11Lv2Ui, ControlsWriteTheirPortsAndFollowPortEvents) {
  for (bool access : {true, false}) {
    SCOPED_TRACE(access ? "with the instance" : "without the instance");
    if (ui_) descriptor_->cleanup(ui_);
    ui_ = nullptr;
    writes_.clear();
    open(access);
    const auto bypass = static_cast<std::uint32_t>(tarn::lv2::portOfParameter(tarn::param::Bypass));
    click(509, 418);
    ASSERT_TRUE(idleUntil([&] { return lastWriteTo(bypass).has_value(); }));
    EXPECT_EQ(lastWriteTo(bypass)->format, 0u);
    // The Bypass button drives the host's enabled port: bypassed is 0 there.
    EXPECT_EQ(lastWriteTo(bypass)->value(), 0.0f);

    const auto before = picture();
    const auto dry = static_cast<std::uint32_t>(tarn::lv2::portOfParameter(tarn::param::Dry));
    const float silence = -100.0f;
    descriptor_->port_event(ui_, dry, sizeof silence, 0, &silence);
    EXPECT_TRUE(idleUntil([&] { return picture() != before; }));
  }
}

// A click on a row of the response's folder sends patch:Set with its path, and the
// instance has loaded it when the host's next cycle tells of it.
TEST_F(X11Lv2Ui, AFilePickSendsPatchSetAndLoads) {
  const testsupport::TempDir dir("tarn lv2 ui");
  const std::string first = writeResponse(dir, "a first.wav");
  const std::string second = writeResponse(dir, "b second.wav");
  plugin_.sendResponse(first);
  plugin_.settle();
  open(true);
  // The list shows the folder of the response in force: a click on the second row.
  idleUntil([] { return false; }, std::chrono::milliseconds(250));
  click(600, 42 + 17 + 8);
  ASSERT_TRUE(idleUntil([&] { return !lastResponseSent().empty(); }));
  EXPECT_EQ(lastResponseSent(), second);
  // The host hands the message to the plug-in, as it does a control's write.
  plugin_.sendAtom(
      reinterpret_cast<const LV2_Atom*>(lastWriteTo(tarn::lv2::kControl)->bytes.data()));
  plugin_.settle();
  plugin_.settle();
  ASSERT_FALSE(plugin_.notified().empty());
  EXPECT_EQ(plugin_.notified().back(), second);
}

// Without the instance the file list follows the path the notify port reports.
TEST_F(X11Lv2Ui, WithoutTheInstanceTheListFollowsTheNotifiedPath) {
  const testsupport::TempDir dir("tarn lv2 ui");
  const std::string response = writeResponse(dir, "a first.wav");
  writeResponse(dir, "b second.wav");
  open(false);
  idleUntil([] { return false; }, std::chrono::milliseconds(150));
  auto listArea = [&] {
    const auto p = picture();
    std::vector<unsigned long> area;
    for (int y = 42; y < 42 + 2 * 17 && !p.empty(); ++y)
      for (int x = 560; x < 720; ++x) area.push_back(p[static_cast<std::size_t>(y * 736 + x)]);
    return area;
  };
  const auto empty = listArea();
  // The notification as the host hands it over: the atom of the notify port's event.
  std::vector<std::uint8_t> buffer(1024);
  LV2_Atom_Forge forge;
  lv2_atom_forge_init(&forge, World::get().urids().map());
  lv2_atom_forge_set_buffer(&forge, buffer.data(), buffer.size());
  LV2_Atom_Forge_Frame frame;
  auto* atom = reinterpret_cast<LV2_Atom*>(
      lv2_atom_forge_object(&forge, &frame, 0, plugin_.id(LV2_PATCH__Set)));
  lv2_atom_forge_key(&forge, plugin_.id(LV2_PATCH__property));
  lv2_atom_forge_urid(&forge, plugin_.id(tarn::lv2::kResponseUri));
  lv2_atom_forge_key(&forge, plugin_.id(LV2_PATCH__value));
  lv2_atom_forge_path(&forge, response.c_str(), static_cast<std::uint32_t>(response.size()));
  lv2_atom_forge_pop(&forge, &frame);
  descriptor_->port_event(ui_, tarn::lv2::kNotify, lv2_atom_total_size(atom),
                          plugin_.id(LV2_ATOM__eventTransfer), atom);
  EXPECT_TRUE(idleUntil([&] { return listArea() != empty; }));
}

// The file-name line tells what a request of the host's found when it did not load: a
// missing file (as after a restored state whose file is away) and a file refused through
// the host's own chooser, until a response loads.
TEST_F(X11Lv2Ui, TheNameLineTellsAMissingOrARefusedFile) {
  const testsupport::TempDir dir("tarn lv2 ui");
  const std::string good = writeResponse(dir, "good.wav");
  const std::string text = dir.file("text.wav");
  std::ofstream(text) << "plain text";
  open(true);
  // The line's pixels (PaintBox3 of the form).
  const auto nameLine = [&] {
    const std::vector<unsigned long> all = picture();
    std::vector<unsigned long> line;
    for (int y = 67; y < 80; ++y)
      for (int x = 12; x < 539; ++x) line.push_back(all[static_cast<std::size_t>(y * 736 + x)]);
    return line;
  };
  const auto request = [&](const std::string& path) {
    plugin_.sendResponse(path);
    plugin_.settle();
    plugin_.settle();
  };
  idleUntil([] { return false; }, std::chrono::milliseconds(250));
  const auto blank = nameLine();
  request(dir.file("gone.wav"));
  EXPECT_TRUE(idleUntil([&] { return nameLine() != blank; })) << "the missing file";
  request(good);
  idleUntil([] { return false; }, std::chrono::milliseconds(250));
  const auto shown = nameLine();
  EXPECT_NE(shown, blank);
  request(text);
  EXPECT_TRUE(idleUntil([&] { return nameLine() != shown; })) << "the refused file";
  request(good);
  EXPECT_TRUE(idleUntil([&] { return nameLine() == shown; })) << "the response in force again";
}
