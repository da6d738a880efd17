// The editor's form on a real plug-in, opened through the bridge on the headless back end
// and driven at the form's pixel positions, with a host that records what the plug-in
// tells it (audioMasterAutomate): the slider bindings, the toggle buttons and their
// captions, the file list and the open dialog, loading and its alerts, the clip signal,
// the help page, the scrolling, and pictures of the whole window.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dsp/wavfile.h"
#include "editor/editor_form.h"
#include "editor/editor_window.h"
#include "editor/platform/headless_backend.h"
#include "editor/response_views.h"
#include "formats/vst2/plugin_editor.h"
#include "formats/vst2/aplugin.h"
#include "formats/vst2/filename_codec.h"
#include "tests/editor/reference_image.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wav_builder.h"
#include "wavio/response_search.h"
#include "wavio/folder_list.h"

namespace {

namespace fs = std::filesystem;
namespace param = tarn::param;
using platform::MouseButton;

// What the plug-in told the host: (index, value) of every automated write, in order.
std::vector<std::pair<int, float>>* recorded = nullptr;

vst2::intptr VST2_CALL recordingHost(vst2::AEffect*, vst2::int32 opcode, vst2::int32 index,
                                     vst2::intptr, void*, float opt) {
  if (opcode == vst2::audioMasterAutomate && recorded) recorded->emplace_back(index, opt);
  return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

// A folder of the test's own.
struct Folder {
  std::optional<testsupport::TempDir> scratch;
  fs::path path;
  // A scratch folder of the test's own.
  Folder() : scratch(std::in_place, "tarn-form"), path(scratch->path()) {}
  // A folder at a fixed place, for the pictures that show its path. Tests that share
  // the place may run at once in other processes (a suite split into shards): each holds
  // the place's lock while it uses the folder.
  explicit Folder(fs::path where) : path(std::move(where)) {
#if !defined(_WIN32)
    lock = ::open((path.string() + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    if (lock >= 0) ::flock(lock, LOCK_EX);
#endif
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~Folder() {
    if (scratch) return;
    std::error_code ec;
    fs::remove_all(path, ec);
#if !defined(_WIN32)
    if (lock >= 0) ::close(lock);
#endif
  }
  int lock = -1;
  // A stereo response of `frames` frames: a decaying tap train, peak `peak`.
  std::string response(const std::string& name, int frames = 4000, float peak = 0.8f) const {
    std::vector<float> s(static_cast<std::size_t>(frames) * 2, 0.0f);
    for (int i = 0; i < frames; i += 37) {
      const float g = peak * static_cast<float>(frames - i) / static_cast<float>(frames);
      s[static_cast<std::size_t>(i) * 2] = g;
      s[static_cast<std::size_t>(i) * 2 + 1] = (i / 37) % 2 ? -g : g * 0.5f;
    }
    const std::string file = (path / name).string();
    EXPECT_TRUE(wavtest::writeFile(file, wavtest::float32(s, 2, 44100)));
    return file;
  }
  // `count` responses of `frames` frames, named by the printf `pattern` with 0, 1, ...
  std::vector<std::string> responses(const char* pattern, int count, int frames) const {
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, pattern, i);
      files.push_back(response(name, frames));
    }
    return files;
  }
  std::string garbage(const std::string& name) const {
    const std::string file = (path / name).string();
    std::ofstream(file) << "RIFF this is no wave file at all";
    return file;
  }
};

struct Form : ::testing::Test {
  std::vector<std::pair<int, float>> writes;
  std::unique_ptr<APlugin> plugin;
  APluginEditor* bridge = nullptr;
  platform::HeadlessBackend* backend = nullptr;

  void SetUp() override {
    recorded = &writes;
    // The list's shortcuts are the test's own (none), whatever this machine has.
    SetLibraryShortcuts([] { return std::vector<TFolderRow>{}; });
    plugin = std::make_unique<APlugin>(recordingHost, [this](APlugin& p) {
      auto headless = std::make_unique<platform::HeadlessBackend>();
      backend = headless.get();
      bridge = new APluginEditor(p, std::move(headless));
      return bridge;
    });
  }
  void TearDown() override {
    plugin.reset();
    recorded = nullptr;
    SetLibraryShortcuts(nullptr);
  }

  void open() { ASSERT_TRUE(bridge->open(reinterpret_cast<void*>(0x4711))); }
  TPluginEditorWindow& window() { return *bridge->window(); }
  platform::HeadlessWindow& native() { return *backend->window(); }
  void tick() { native().stepTimer(); }
  template <typename T>
  T& get(const char* name) {
    return window().Component<T>(name);
  }
  TPanel& panel(const char* name) { return get<TPanel>(name); }
  Tvelto_blue_slider& slider(const char* name) { return get<Tvelto_blue_slider>(name); }

  // The values written to `index`, in order.
  std::vector<float> writesOf(int index) const {
    std::vector<float> v;
    for (const auto& [i, value] : writes)
      if (i == index) v.push_back(value);
    return v;
  }
  // The response a host restores with a project, as hosts set it.
  void restore(const std::string& path) {
    plugin->setParameter(param::CheckSum, tarn::fileNameChecksum(path));
    const auto cells = tarn::encodeFileName(path);
    for (std::size_t k = 0; k < cells.size(); ++k)
      plugin->setParameter(param::FirstFileName + static_cast<std::int32_t>(k), cells[k]);
  }
  std::string currentPath() const { return tarn::trimFileName(plugin->impulsFilename()); }
  void openFile(const std::string& path) {
    native().click(640, 25);  // "open file"
    ASSERT_TRUE(native().dialogPending());
    native().answerDialog(path);
  }
  std::string picture(const char* name) {
    return testing_png::CompareWithReference(native().screen(), name);
  }
};

// --- sliders ----------------------------------------------------------------------------

// Whether two pictures are the same, pixel for pixel.
bool samePicture(const gfx::Bitmap& a, const gfx::Bitmap& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) return false;
  return true;
}

TEST_F(Form, ReshapingSliderWritesOnlyAtTheReleaseAndAnUnmovedClickWritesOnce) {
  Folder folder;
  restore(folder.response("room.wav"));
  open();
  TPaintBox& waveform = get<TPaintBox>("PaintBox1");
  const gfx::Bitmap response = waveform.Surface();

  // Envelope: a drag of 64 pixels moves a quarter of the travel. The waveform box shows
  // the preview of the dragged value meanwhile, on the screen too.
  native().pressMouse(MouseButton::left, false, 216, 241);
  for (int dx = 8; dx <= 64; dx += 8) native().moveMouse(false, 216 + dx, 241);
  EXPECT_TRUE(writesOf(param::Envelope).empty());
  EXPECT_FLOAT_EQ(window().Mirror().envelope.load(), 0.25f);
  EXPECT_EQ(plugin->getParameter(param::Envelope), 0.0f);
  EXPECT_FALSE(samePicture(waveform.Surface(), response));
  gfx::Bitmap preview(527, 85);
  preview.copyFrom(window().Background(), gfx::boundsRect(12, 80, 527, 85), 0, 0);
  response_views::DrawEnvelopePreview(*plugin->wavFile().LockView(), preview, 1.0f, 1.0f, 0.25f,
                                      0.0f, 1.0f);
  EXPECT_TRUE(samePicture(waveform.Surface(), preview));
  EXPECT_EQ(native().screen().pixel(12 + 200, 80 + 30), preview.pixel(200, 30));
  native().releaseMouse(MouseButton::left, false, 280, 241);
  EXPECT_EQ(writesOf(param::Envelope), std::vector<float>{0.25f});
  EXPECT_FLOAT_EQ(plugin->getParameter(param::Envelope), 0.25f);
  // The write prepared anew; the next tick shows the shaped response.
  tick();
  gfx::Bitmap shaped(527, 85);
  shaped.copyFrom(window().Background(), gfx::boundsRect(12, 80, 527, 85), 0, 0);
  response_views::DrawResponse(*plugin->wavFile().LockView(), shaped);
  EXPECT_TRUE(samePicture(waveform.Surface(), shaped));

  // Length, pressed and released on the spot: its unchanged value, once, and the
  // waveform drawn again over whatever the box showed.
  waveform.DrawNow([](gfx::Canvas& c) {
    c.brush.color = gfx::clRed;
    c.fillRect(gfx::Rect{0, 0, 100, 40});
  });
  native().click(300, 265);
  EXPECT_EQ(writesOf(param::Length), std::vector<float>{1.0f});
  EXPECT_TRUE(samePicture(waveform.Surface(), shaped));
  // Stereo IR writes at the release too.
  native().pressMouse(MouseButton::left, false, 300, 313);
  native().moveMouse(false, 236, 313);
  EXPECT_TRUE(writesOf(param::Stereo).empty());
  native().releaseMouse(MouseButton::left, false, 236, 313);
  EXPECT_EQ(writesOf(param::Stereo), std::vector<float>{0.75f});
}

TEST_F(Form, DirectSlidersWriteAtEveryMovementPastTheEndsToo) {
  open();
  // Dry starts at the top (1.0); the bar's travel is 169 pixels.
  native().pressMouse(MouseButton::left, false, 451, 296);
  EXPECT_TRUE(writesOf(param::Dry).empty());  // a press does not move the knob
  const int ys[] = {313, 330, 400, 480, 480, 520};
  for (int y : ys) native().moveMouse(false, 451, y);
  native().releaseMouse(MouseButton::left, false, 451, 520);
  const std::vector<float> dry = writesOf(param::Dry);
  ASSERT_EQ(dry.size(), std::size(ys));
  EXPECT_NEAR(dry[0], Tvelto_blue_slider::LogCurve(Tvelto_blue_slider::LogCurve(1.0f - 17.0f / 169.0f)),
              1e-6f);
  // Past the bottom every move still writes, the end value.
  EXPECT_EQ(dry[3], 0.0f);
  EXPECT_EQ(dry[4], 0.0f);
  EXPECT_EQ(dry[5], 0.0f);
  EXPECT_EQ(plugin->getParameter(param::Dry), 0.0f);

  // Predelay writes while it is dragged.
  native().pressMouse(MouseButton::left, false, 150, 193);
  native().moveMouse(false, 214, 193);
  EXPECT_EQ(writesOf(param::Delay), std::vector<float>{0.25f});
  native().releaseMouse(MouseButton::left, false, 214, 193);
  EXPECT_EQ(writesOf(param::Delay).size(), 1u);
}

TEST_F(Form, TheTimerPushesTheHostsValuesIntoTheSlidersWithoutEvents) {
  open();
  plugin->setParameter(param::Wet, 0.25f);
  plugin->setParameter(param::Length, 0.5f);
  EXPECT_NE(slider("scrollbar6").Value(), 0.5f);  // not before the tick
  tick();
  EXPECT_FLOAT_EQ(slider("scrollbar6").Value(), 0.5f);
  EXPECT_NEAR(slider("wetbar").Value(), 0.25f, 1e-6f);
  EXPECT_TRUE(writes.empty());
}

TEST_F(Form, AnIdleTickPutsNothingOnTheScreenAndANewPreparationDoes) {
  Folder folder;
  restore(folder.response("room.wav"));
  open();
  tick();
  const int presents = native().presentCount();
  for (int i = 0; i < 5; ++i) tick();
  EXPECT_EQ(native().presentCount(), presents);
  // A shaping change prepares anew: the next tick redraws the waveform, once.
  const std::int32_t count = plugin->wavFile().preparationCount.load();
  plugin->setParameter(param::Length, 0.5f);
  ASSERT_NE(plugin->wavFile().preparationCount.load(), count);
  tick();
  EXPECT_EQ(native().presentCount(), presents + 1);
  EXPECT_EQ(window().lastPreparationCount, plugin->wavFile().preparationCount.load());
  tick();
  EXPECT_EQ(native().presentCount(), presents + 1);
}

// --- toggle buttons ------------------------------------------------------------------------

TEST_F(Form, BypassWritesAtTheClickAndItsCaptionChangesAtTheNextTick) {
  open();
  TPanel& bypass = panel("bypassbtn");
  // Bypass 0 at open: the wet path plays.
  EXPECT_EQ(bypass.Caption(), "ON");
  EXPECT_EQ(bypass.Bevel(), TBevel::lowered);

  native().click(509, 418);
  EXPECT_EQ(writesOf(param::Bypass), std::vector<float>{1.0f});
  EXPECT_EQ(bypass.Caption(), "ON");  // not at the click
  tick();
  EXPECT_EQ(bypass.Caption(), "OFF");
  EXPECT_EQ(bypass.Bevel(), TBevel::raised);
  EXPECT_EQ(bypass.Color(), 0x808080u);

  // With the mirror at 1.0 a click writes 0.0.
  native().click(509, 418);
  EXPECT_EQ(writesOf(param::Bypass), (std::vector<float>{1.0f, 0.0f}));
  tick();
  EXPECT_EQ(bypass.Caption(), "ON");
  EXPECT_EQ(bypass.Color(), 0xFFB2B8u);

  // A host's 0.5 leaves the button as it was.
  plugin->setParameter(param::Bypass, 0.5f);
  tick();
  EXPECT_EQ(bypass.Caption(), "ON");
  EXPECT_EQ(bypass.Bevel(), TBevel::lowered);

  // Mute Dry behaves alike.
  native().click(451, 418);
  EXPECT_EQ(writesOf(param::MuteDry), std::vector<float>{1.0f});
  tick();
  EXPECT_EQ(panel("drypassbtn").Caption(), "OFF");
}

TEST_F(Form, AutogainReadsAutoOffUntilItWasOnAndWentOff) {
  plugin->setParameter(param::Autogain, 0.0f);
  open();
  TPanel& autogain = panel("autogainbtn");
  tick();
  EXPECT_EQ(autogain.Caption(), "AUTO OFF");
  EXPECT_EQ(autogain.Bevel(), TBevel::raised);

  native().click(480, 440);
  EXPECT_EQ(writesOf(param::Autogain), std::vector<float>{1.0f});
  tick();
  // The store's gain relative to the manual gain 0.1; with nothing loaded it is 0.2.
  EXPECT_EQ(autogain.Caption(), "GAIN +6.0 dB");
  EXPECT_EQ(autogain.Bevel(), TBevel::lowered);

  native().click(480, 440);
  tick();
  EXPECT_EQ(autogain.Caption(), "AUTO GAIN OFF");
  EXPECT_EQ(autogain.Bevel(), TBevel::raised);
}

// --- the file list and loading --------------------------------------------------------------

TEST_F(Form, TheListShowsTheFolderAndARowLoadsItsFileWithoutScrolling) {
  Folder folder;
  const std::string a = folder.response("a hall.wav"), b = folder.response("b room.wav"),
                    c = folder.response("C plate.WAV");
  folder.garbage("notes.txt");
  restore(a);
  open();
  EXPECT_EQ(window().fileSelector.EntryCount, 3);
  // Three responses and the row of the folder above.
  EXPECT_EQ(get<TPaintBox>("PaintBox2").Height(), 4 * 17 + 2);
  TPanel& loadingPanel = panel("Panel1");

  // A press shows "loading..."; a release below the last row loads nothing.
  native().pressMouse(MouseButton::left, false, 600, 42 + 8);
  EXPECT_TRUE(loadingPanel.Visible());
  EXPECT_EQ(native().screen().pixel(640, 230), loadingPanel.Surface().pixel(54, 4));
  native().moveMouse(false, 600, 42 + 4 * 17 + 5);
  native().releaseMouse(MouseButton::left, false, 600, 42 + 4 * 17 + 5);
  EXPECT_FALSE(loadingPanel.Visible());
  EXPECT_EQ(currentPath(), a);

  // A release on the second row loads it; the list stays where it was.
  native().pressMouse(MouseButton::left, false, 600, 42 + 17 + 8);
  native().releaseMouse(MouseButton::left, false, 600, 42 + 17 + 8);
  EXPECT_FALSE(loadingPanel.Visible());
  EXPECT_EQ(currentPath(), b);
  EXPECT_EQ(plugin->wavFile().fileName, b);
  EXPECT_TRUE(plugin->wavFile().ready.load());
  EXPECT_FALSE(plugin->loading());
  EXPECT_TRUE(tarn::fileNameChecksumMatches(plugin->impulsFilename(),
                                            plugin->getParameter(param::CheckSum)));
  EXPECT_EQ(get<TScrollBox>("ScrollBox1").VertScrollPosition(), 0);
  // The file-name parameters encode the path, and the host hears of every one the
  // pick changed (a cell that kept its value is not sent), as of a user's change:
  // it marks the project changed and keeps the new name.
  const auto cells = tarn::encodeFileName(b);
  const auto cellsOfA = tarn::encodeFileName(a);
  for (std::size_t k = 0; k < cells.size(); ++k) {
    const auto index = param::FirstFileName + static_cast<std::int32_t>(k);
    ASSERT_EQ(plugin->getParameter(index), cells[k]) << k;
    const std::vector<float> expected =
        cells[k] != cellsOfA[k] ? std::vector<float>{cells[k]} : std::vector<float>{};
    EXPECT_EQ(writesOf(index), expected) << k;
  }
  EXPECT_EQ(writesOf(param::CheckSum), std::vector<float>{tarn::fileNameChecksum(b)});
  (void)c;
}

// Two names under one checksum (equal digit sums): a pick must read the new file
// once and prepare once, never load the old one again on the way.
TEST_F(Form, APickWhoseNameSharesTheChecksumReadsOnceAndPreparesOnce) {
  Folder folder;
  const std::string old = folder.response("IR_03.wav"), picked = folder.response("IR_12.wav");
  ASSERT_TRUE(tarn::fileNameChecksumMatches(tarn::padFileName(picked),
                                            tarn::fileNameChecksum(tarn::padFileName(old))));
  restore(old);
  open();
  ASSERT_EQ(plugin->wavFile().fileName, old);
  const std::uint32_t loads = plugin->instance().loadCount();
  const int preparations = plugin->wavFile().preparationCount.load();

  native().pressMouse(MouseButton::left, false, 600, 42 + 17 + 8);
  native().releaseMouse(MouseButton::left, false, 600, 42 + 17 + 8);
  EXPECT_EQ(plugin->wavFile().fileName, picked);
  EXPECT_EQ(plugin->instance().loadCount(), loads + 1);
  EXPECT_EQ(plugin->wavFile().preparationCount.load(), preparations + 1);
  EXPECT_EQ(tarn::trimFileName(plugin->impulsFilename()), picked);
}

TEST_F(Form, AFileFromTheDialogScrollsItsRowToTheMiddle) {
  Folder folder;
  const std::vector<std::string> files = folder.responses("ir%02d.wav", 40, 200);
  restore(files[0]);
  open();
  TScrollBox& box = get<TScrollBox>("ScrollBox1");
  EXPECT_EQ(box.VertScrollPosition(), 0);
  EXPECT_EQ(box.VertScrollRange(), 41 * 17 + 2 - 405);  // with the row of the folder above

  openFile(files[25]);
  EXPECT_EQ(currentPath(), files[25]);
  EXPECT_EQ(box.VertScrollPosition(), 25 * 17 - 409 / 2);
  EXPECT_FALSE(native().modalActive());

  // A pick in the scrolled list loads the row under the pointer and keeps the scroll.
  const int row = (box.VertScrollPosition() + 100) / 17;
  native().click(600, 42 + 100);
  EXPECT_EQ(currentPath(), files[static_cast<std::size_t>(row)]);
  EXPECT_EQ(box.VertScrollPosition(), 25 * 17 - 409 / 2);

  // The dialog was asked for response files in the folder of the response in force, and a
  // cancel loads nothing.
  native().click(640, 25);
  ASSERT_TRUE(native().dialogPending());
  EXPECT_EQ(native().dialogRequest()->defaultExtension, "wav");
  EXPECT_EQ(native().dialogRequest()->fileName, "*.wav");
  EXPECT_EQ(native().dialogRequest()->filter,
            "Response files (*.wav, *.aif, *.aiff, *.aifc, *.flac)|"
            "*.wav;*.aif;*.aiff;*.aifc;*.flac|All files (*.*)|*.*");
  EXPECT_EQ(native().dialogRequest()->initialDir, wavio::folderPart(files[0]));
  native().answerDialog(std::nullopt);
  EXPECT_EQ(currentPath(), files[static_cast<std::size_t>(row)]);
}

TEST_F(Form, WithoutAResponseInForceTheDialogStartsInTheLibraryOrTheHome) {
  Folder folder;
  open();
  // The installed response library where this build's binaries find one (none in a
  // build folder), otherwise the back end's home.
  const std::string library = wavio::installedResponseFolder();
  // Nothing loaded; then a name restored whose file is missing: no response in force.
  for (const std::string& name : {std::string(), (folder.path / "gone" / "hall.wav").string()}) {
    if (!name.empty()) restore(name);
    native().click(640, 25);
    ASSERT_TRUE(native().dialogPending());
    EXPECT_EQ(native().dialogRequest()->initialDir, library);
    native().answerDialog(std::nullopt);
  }
}

// The keys on the file list: a folder auditioned from the keyboard. A file that does not
// load is told and stepped over; the list's ends stop the steps; the help page and
// other keys leave the keys to the host.
TEST_F(Form, KeysStepThroughTheListAndLoadEachResponse) {
  using platform::Key;
  Folder folder;
  const std::string a = folder.response("a.wav", 300);
  const std::string b = folder.response("b.wav", 400);
  folder.garbage("c.wav");
  const std::string d = folder.response("d.wav", 500);
  restore(a);
  open();
  tick();
  ASSERT_EQ(window().fileSelector.EntryCount, 4);

  struct Step {
    Key key;
    bool used;
    std::string inForce;
    bool alert;
  };
  const Step steps[] = {
      {Key::up, true, a, false},     // the first row: nowhere to go
      {Key::down, true, b, false},
      {Key::down, true, b, true},    // c.wav is refused and nothing changes
      {Key::down, true, d, false},   // on from c, not c again
      {Key::down, true, d, false},   // the last row
      {Key::home, true, a, false},
      {Key::end, true, d, false},
      {Key::enter, true, d, false},  // the marked row again
      {Key::other, false, d, false},
  };
  int i = 0;
  for (const Step& step : steps) {
    EXPECT_EQ(native().pressKey(step.key), step.used) << i;
    EXPECT_EQ(currentPath(), step.inForce) << i;
    EXPECT_EQ(native().alertTexts().size(), step.alert ? 1u : 0u) << i;
    native().dismissAlert();
    ++i;
  }
  EXPECT_EQ(window().MarkedRow(), 3);
  // A host that passes keys on (effEditKeyDown with the virtual key 12, up).
  EXPECT_EQ(plugin->getAeffect()->dispatcher(plugin->getAeffect(), vst2::effEditKeyDown, 0, 12,
                                             nullptr, 0.0f),
            1);
  // Up from d is c, refused again.
  EXPECT_EQ(currentPath(), d);
  EXPECT_EQ(native().alertTexts().size(), 1u);
  native().dismissAlert();
  // The help page leaves every key to the host.
  native().click(160, 15);
  EXPECT_FALSE(native().pressKey(Key::down));
}

// A file dropped on the editor loads as a pick in the dialog; a drop of anything but one
// readable response is refused with an alert, and the response in force stays.
TEST_F(Form, ADroppedResponseLoadsAndAnythingElseIsRefused) {
  Folder folder;
  const std::string hall = folder.response("hall.wav", 300);
  const std::string plate = folder.response("plate.wav", 400);
  const std::string text = (folder.path / "notes.txt").string();
  std::ofstream(text) << "not a sound";
  restore(hall);
  open();
  tick();
  const std::string oneFile = "Drop one response file here: a WAV, AIFF or FLAC file.";
  struct Case {
    const char* what;
    std::vector<std::string> paths;
    std::string alert;  // "" for none
  };
  const Case refused[] = {
      {"a folder", {folder.path.string()}, oneFile},
      {"two files", {hall, plate}, oneFile},
      {"no local file", {""}, oneFile},
      {"nothing", {}, oneFile},
      {"a missing file", {(folder.path / "gone.wav").string()}, oneFile},
      {"a text file", {text}, "ERROR: WAV file invalid."},
  };
  for (const Case& c : refused) {
    native().dropFiles(c.paths);
    ASSERT_EQ(native().alertTexts().size(), 1u) << c.what;
    EXPECT_EQ(native().alertTexts().front(), c.alert) << c.what;
    native().dismissAlert();
    EXPECT_EQ(currentPath(), hall) << c.what;
  }
  native().dropFiles({plate});
  EXPECT_TRUE(native().alertTexts().empty());
  EXPECT_EQ(currentPath(), plate);
  EXPECT_EQ(window().MarkedRow(), 1);
  // While an alert is up the drop waits for nobody: it is not taken.
  window().Report("up", true);
  native().dropFiles({hall});
  EXPECT_EQ(currentPath(), plate);
  native().dismissAlert();
}

#if !defined(_WIN32)  // the folders as POSIX paths
// The list reaches other folders without a dialog: a subfolder's row lists it, "[..]"
// the folder above, the shortcut the library; nothing loads until a response is picked.
// With no response at all the list offers the shortcuts.
TEST_F(Form, FolderRowsListOtherFoldersAndTheLibraryWithoutLoading) {
  Folder folder;
  const std::string hall = folder.response("hall.wav", 300);
  fs::create_directories(folder.path / "Strings");
  fs::create_directories(folder.path / ".hidden");
  const Folder library;
  const std::string plate = library.response("plate.wav", 300);
  const std::string libraryFolder = library.path.string() + "/";
  SetLibraryShortcuts(
      [&] { return std::vector<TFolderRow>{{"[Response library]", libraryFolder}}; });

  open();
  tick();
  // Nothing in force: the shortcut alone.
  ASSERT_EQ(window().FolderRowsShown().size(), 1u);
  native().click(600, 42 + 8);
  EXPECT_EQ(window().ListFolder(), libraryFolder);
  ASSERT_EQ(window().fileSelector.EntryCount, 1);
  EXPECT_EQ(currentPath(), "");
  native().click(600, 42 + 8);  // plate.wav
  EXPECT_EQ(currentPath(), plate);

  restore(hall);
  tick();
  const std::string here = folder.path.string() + "/";
  EXPECT_EQ(window().ListFolder(), here);
  std::vector<std::string> labels;
  for (const TFolderRow& r : window().FolderRowsShown()) labels.push_back(r.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"[..]", "[Strings]", "[Response library]"}));
  native().click(600, 42 + 2 * 17 + 8);  // [Strings]
  EXPECT_EQ(window().ListFolder(), here + "Strings/");
  EXPECT_EQ(window().fileSelector.EntryCount, 0);
  EXPECT_EQ(window().MarkedRow(), -1);
  EXPECT_EQ(currentPath(), hall);
  native().click(600, 42 + 8);  // [..]
  EXPECT_EQ(window().ListFolder(), here);
  EXPECT_EQ(window().MarkedRow(), 0);
  EXPECT_EQ(currentPath(), hall);
  EXPECT_TRUE(native().alertTexts().empty());
}
#endif

TEST_F(Form, TheListScrollsWithTheWheelAndWithItsBar) {
  Folder folder;
  const std::vector<std::string> files = folder.responses("f%03d.wav", 60, 100);
  restore(files[0]);
  open();
  TScrollBox& box = get<TScrollBox>("ScrollBox1");
  const int range = box.VertScrollRange();
  ASSERT_GT(range, 0);

  native().turnWheel(-1, 600, 200);  // towards the user: down the list
  EXPECT_EQ(box.VertScrollPosition(), 3 * 17);
  native().turnWheel(2, 600, 200);
  EXPECT_EQ(box.VertScrollPosition(), 0);
  native().turnWheel(-100, 600, 200);
  EXPECT_EQ(box.VertScrollPosition(), range);
  native().turnWheel(100, 600, 200);
  EXPECT_EQ(box.VertScrollPosition(), 0);
  // What the screen shows follows: the first row's mark moves out with the scroll.
  const gfx::Color marked = gfx::rgb(0, 98, 196);
  EXPECT_EQ(native().screen().pixel(600, 42 + 14), marked);

  // The bar's thumb tracks while dragged: the bar lies inside the frame at the right.
  const int barX = 558 + 163 - 2 - 8;
  native().pressMouse(MouseButton::left, false, barX, 42 + 16 + 3);
  native().moveMouse(false, barX, 42 + 16 + 3 + 60);
  const int dragged = box.VertScrollPosition();
  EXPECT_GT(dragged, 0);
  EXPECT_NE(native().screen().pixel(600, 42 + 14), marked);
  native().moveMouse(false, barX, 600);  // far below: the end
  EXPECT_EQ(box.VertScrollPosition(), range);
  native().releaseMouse(MouseButton::left, false, barX, 600);
  // The arrows step and a press beside the thumb pages.
  native().click(barX, 42 + 8);
  EXPECT_EQ(box.VertScrollPosition(), range - 17);
  native().click(barX, 42 + 30);
  EXPECT_EQ(box.VertScrollPosition(), range - 17 - 405);
}

TEST_F(Form, AFileBeyondFullScaleSwitchesAutogainOnAndShowsTheGainAtOnce) {
  Folder folder;
  const std::string loud = folder.response("loud.wav", 3000, 1.5f);
  plugin->setParameter(param::Autogain, 0.0f);
  open();
  tick();
  ASSERT_EQ(panel("autogainbtn").Caption(), "AUTO OFF");
  openFile(loud);
  EXPECT_EQ(writesOf(param::Autogain), std::vector<float>{1.0f});
  EXPECT_EQ(window().Mirror().autogain.load(), 1.0f);
  EXPECT_FLOAT_EQ(plugin->autogainFactor(), plugin->wavFile().autoGain.load());
  const std::string caption = panel("autogainbtn").Caption();
  EXPECT_EQ(caption.rfind("GAIN ", 0), 0u) << caption;
  EXPECT_NE(caption, "GAIN 0 dB");
  EXPECT_EQ(panel("autogainbtn").Bevel(), TBevel::raised);  // the look follows at the tick
  tick();
  EXPECT_EQ(panel("autogainbtn").Bevel(), TBevel::lowered);
  EXPECT_FALSE(native().modalActive());
}

// A WAV file without frames loads and replaces the response; the editor shows it as
// empty: a length of 0 (never -0) and no gain figure, since the wet path is silent.
TEST_F(Form, AnEmptyResponseShowsAsEmpty) {
  Folder folder;
  const std::string empty = (folder.path / "no frames.wav").string();
  ASSERT_TRUE(wavtest::writeFile(empty, wavtest::float32({}, 2, 44100)));
  restore(folder.response("sound.wav"));
  open();
  tick();
  ASSERT_EQ(panel("autogainbtn").Caption().rfind("GAIN ", 0), 0u);
  openFile(empty);
  tick();
  EXPECT_FALSE(native().modalActive());
  EXPECT_EQ(currentPath(), empty);
  EXPECT_EQ(panel("autogainbtn").Caption(), "EMPTY RESPONSE");
  EXPECT_EQ(response_views::LengthText(plugin->wavFile().LockView()->ir_length_in_seconds),
            "0.000 sec. ");
}

TEST_F(Form, LoadFailuresAndACutFileShowTheirAlerts) {
  Folder folder;
  const std::string good = folder.response("good.wav");
  restore(good);
  open();
  ASSERT_EQ(currentPath(), good);

  const std::string missing = (folder.path / "gone.wav").string();
  openFile(missing);
  ASSERT_EQ(native().alertTexts().size(), 1u);
  EXPECT_EQ(native().alertTexts().front(), "ERROR: \"" + missing + "\" file not existent.");
  native().dismissAlert();
  EXPECT_EQ(currentPath(), good);

  const std::string bad = folder.garbage("bad.wav");
  openFile(bad);
  ASSERT_EQ(native().alertTexts().size(), 1u);
  EXPECT_EQ(native().alertTexts().front(), "ERROR: WAV file invalid.");
  native().dismissAlert();
  EXPECT_FALSE(plugin->loading());
  // The response in force still sounds, and the file-name parameters still name it.
  EXPECT_EQ(currentPath(), good);
  EXPECT_EQ(plugin->wavFile().fileName, good);
  EXPECT_TRUE(plugin->wavFile().ready.load());

  const std::string longFile = folder.response("long.wav", TWAVfile::kMaxIndex + 500, 0.5f);
  openFile(longFile);
  ASSERT_EQ(native().alertTexts().size(), 1u);
  EXPECT_EQ(native().alertTexts().front(), "WAV file too long, the rear part is cut off!");
  EXPECT_EQ(currentPath(), longFile);
  EXPECT_TRUE(plugin->wavFile().ready.load());
  native().dismissAlert();
}

// --- the clip signal ----------------------------------------------------------------------------

TEST_F(Form, AClipTurnsTheWetKnobRedWithinATickAndBackOneTickAfter) {
  // A long response of constant level at full wet: its convolution with a steady input
  // lies far beyond full scale.
  Folder folder;
  const std::string wall = (folder.path / "wall.wav").string();
  ASSERT_TRUE(wavtest::writeFile(wall, wavtest::float32(std::vector<float>(2 * 3000, 0.9f), 2, 44100)));
  plugin->setParameter(param::Autogain, 0.0f);
  plugin->setParameter(param::Wet, 1.0f);
  restore(wall);
  open();
  std::vector<float> steady(8192, 0.8f), out(8192), out2(8192);
  float* in[2] = {steady.data(), steady.data()};
  float* o[2] = {out.data(), out2.data()};
  for (int i = 0; i < 6 && !plugin->engine().clipped(); ++i) plugin->processReplacing(in, o, 8192);
  ASSERT_TRUE(plugin->engine().clipped());
  EXPECT_EQ(slider("wetbar").sliColor(), 0xC46200u);
  tick();
  EXPECT_EQ(slider("wetbar").sliColor(), 0x0000FFu);
  EXPECT_FALSE(plugin->engine().clipped());
  // The knob on the screen is red.
  const gfx::Rect knob = slider("wetbar").knobRect();
  EXPECT_EQ(native().screen().pixel(486 + knob.left + 10, 196 + knob.top + 8), 0x0000FFu);
  tick();
  EXPECT_EQ(slider("wetbar").sliColor(), 0xC46200u);
}

// --- the help page ------------------------------------------------------------------------------

TEST_F(Form, HelpCoversTheWholeWindowAndCloseRestoresIt) {
  open();
  tick();
  const gfx::Bitmap before = native().screen();
  native().click(160, 15);  // on the "Help" label's text: the box above it
  TPanel& help = panel("help");
  EXPECT_TRUE(help.Visible());
  EXPECT_EQ(help.BoundsRect(), (gfx::Rect{0, 0, 736, 464}));
  EXPECT_TRUE(window().FindComponent("RichEdit1")->Showing());
  EXPECT_EQ(window().FindComponent("RichEdit1")->BoundsRect(), (gfx::Rect{0, 19, 736, 464}));
  EXPECT_EQ(window().FindComponent("Panel4")->BoundsRect(), (gfx::Rect{651, 0, 736, 19}));
  // The controls under it get no mouse.
  native().click(509, 418);
  EXPECT_TRUE(writes.empty());
  // The page's text is on the screen: cream where no glyph is, from edge to edge.
  EXPECT_EQ(native().screen().pixel(700, 440), gfx::rgb(255, 251, 235));
  EXPECT_EQ(native().screen().pixel(8, 100), gfx::rgb(255, 251, 235));

  native().click(690, 9);  // "close"
  EXPECT_FALSE(help.Visible());
  for (int y = 0; y < 464; ++y)
    for (int x = 0; x < 736; ++x)
      ASSERT_EQ(native().screen().pixel(x, y), before.pixel(x, y)) << x << "," << y;
}

TEST_F(Form, TheHelpTextScrollsWithTheWheelAndItsBar) {
  open();
  native().click(160, 15);
  TTextView& text = get<TTextView>("RichEdit1");
  ASSERT_EQ(text.Lines().size(), 123u);  // the fixed text and the rate conversion's line
  ASSERT_GT(text.ScrollRange(), 0);
  // The thumb, at the top below the arrow, dragged to the bottom shows the last lines.
  const int barX = 736 - 1 - 8;
  native().pressMouse(MouseButton::left, false, barX, 19 + 1 + 16 + 3);
  native().moveMouse(false, barX, 19 + 1 + 16 + 3 + 40);
  EXPECT_GT(text.ScrollPosition(), 0);
  EXPECT_LT(text.ScrollPosition(), text.ScrollRange());
  native().moveMouse(false, barX, 463);
  native().releaseMouse(MouseButton::left, false, barX, 463);
  EXPECT_EQ(text.ScrollPosition(), text.ScrollRange());
  EXPECT_EQ(text.TopLine(), text.ScrollRange() / text.LineHeight());
  native().turnWheel(100, 300, 200);
  EXPECT_EQ(text.ScrollPosition(), 0);
  native().turnWheel(-2, 300, 200);
  EXPECT_EQ(text.ScrollPosition(), 6 * text.LineHeight());
  EXPECT_EQ(text.TopLine(), 6);
}

TEST(HelpText, HoldsTheFixedLinesInTheirOrder) {
  const std::span<const char* const> text = HelpText();
  ASSERT_EQ(text.size(), 122u);
  auto trimmed = [](std::string s) {
    s.erase(0, s.find_first_not_of(' '));
    return s;
  };
  // Headings and the quoted lines, each after the one before.
  const char* const order[] = {
      "Impulse Response Processor",
      "Help",
      "====",
      "- open...",
      "loading impulse-response wav ( Windows PCM ) file",
      "- Predelay",
      "the delay between signal and the first reflections",
      "- Attack / Time",
      "these parameters are to adjust the intial of the wave,",
      "maybe usefull to change early reflections",
      "- Length",
      "reducing the length of impuls response",
      "- Stereo IN",
      "stereo width of input signal to analyze",
      "- Stereo IR",
      "stereo width of impuls response",
      "- FFT EQ",
      "to adjust the frequency specrum of impuls-response",
      "adding poinst with left mouse button, delete with right mouse button.",
      "Versions history",
      "================",
      "--- TARN 0.86beta",
      "--- TARN 0.76beta",
      "--- TARN 0.74beta",
      "--- TARN 0.73beta",
      "--- TARN 0.72beta",
      "--- TARN 0.71beta",
      "--- TARN 0.7beta",
      "--- TARN 0.61beta",
      "--- TARN 0.6beta",
      "--- Wishlist/ known bugs:",
  };
  std::size_t at = 0;
  for (const char* line : order) {
    while (at < text.size() && trimmed(text[at]) != line) ++at;
    ASSERT_LT(at, text.size()) << "missing or out of order: " << line;
    ++at;
  }
  // Four wishes close the text.
  EXPECT_EQ(text.size() - at, 4u);
}

// --- pictures of the whole window ---------------------------------------------------------

#if !defined(_WIN32)
// The file name line shows the response's path, so the pictures' files lie in a folder
// of a fixed name (POSIX paths: the pictures are taken on Linux only).
// Names as Linux writes them, in UTF-8: the list and the name line show their
// characters; the CJK ones, which the built-in face lacks, one replacement glyph each.
// (Windows hands names over in its ANSI code page, which cannot write all of these.)
TEST_F(Form, NamesBeyondAsciiShowTheirCharactersInTheListAndTheNameLine) {
#if defined(_WIN32)
  GTEST_SKIP() << "the names are UTF-8, the text of Linux";
#else
  const Folder folder("/tmp/tarn-form-names");
  const std::string koeln = folder.response("Kirche K\xc3\xb6ln.wav", 20000, 0.8f);
  folder.response("\xe5\xa4\xa7\xe5\x8e\x85.wav", 2000);              // two CJK characters
  folder.response("\xc3\x89glise Saint-\xc3\x89tienne.wav", 2000);
  folder.response("Z\xc3\xbcrich Gro\xc3\x9fm\xc3\xbcnster.wav", 2000);
  folder.response("Salle Pleyel \xe2\x80\x93 2.wav", 2000);          // an en dash
  const std::string moskva =
      folder.response("\xd0\x9c\xd0\xbe\xd1\x81\xd0\xba\xd0\xb2\xd0\xb0.wav", 2000);  // Cyrillic
  restore(koeln);
  open();
  tick();
  EXPECT_EQ(window().fileSelector.EntryCount, 6);
  EXPECT_EQ(currentPath(), koeln);
  EXPECT_EQ(picture("form_names.png"), "");
  // A pick in the list loads such a name too, and the cells carry it byte for byte.
  ASSERT_EQ(window().fileSelector.Entries[4],
            "\xd0\x9c\xd0\xbe\xd1\x81\xd0\xba\xd0\xb2\xd0\xb0.wav");
  native().click(600, 42 + 4 * 17 + 8);
  EXPECT_EQ(currentPath(), moskva);
  EXPECT_EQ(plugin->wavFile().fileName, moskva);
  EXPECT_TRUE(plugin->wavFile().ready.load());
#endif
}

TEST_F(Form, PicturesOfTheWholeWindowMatchTheReviewedReferences) {
  const Folder folder("/tmp/tarn-form-pictures");
  const std::string hall = folder.response("Concert Hall.wav", 30000, 0.9f);
  folder.response("Drum Room.wav", 2000);
  folder.response("Plate.wav", 5000);

  open();
  tick();
  EXPECT_EQ(picture("form_empty.png"), "");

  // A response with shaping in force, its file marked in the list.
  plugin->setParameter(param::Envelope, 0.4f);
  plugin->setParameter(param::Length, 0.7f);
  plugin->setParameter(param::AttackLevel, 0.3f);
  plugin->setParameter(param::AttackTime, 0.2f);
  plugin->setParameter(param::Delay, 0.1f);
  plugin->setParameter(param::Wet, 0.3f);
  restore(hall);
  tick();
  EXPECT_EQ(picture("form_response.png"), "");

  native().click(160, 15);
  EXPECT_EQ(picture("form_help.png"), "");
  native().click(690, 9);

  openFile((folder.path / "Missing.wav").string());
  EXPECT_EQ(picture("form_alert.png"), "");
  native().dismissAlert();
}

// At every scale the form keeps its layout: the window is the designed size times the
// scale, a click lands on the control at the scaled place, and the pictures at 1.5 and 2
// are the reviewed ones (the 1x picture drawn finer, not enlarged).
TEST_F(Form, AtEveryScaleTheLayoutStaysAndThePicturesAreTheReviewedOnes) {
  const Folder folder("/tmp/tarn-form-pictures");
  const std::string hall = folder.response("Concert Hall.wav", 30000, 0.9f);
  folder.response("Drum Room.wav", 2000);
  folder.response("Plate.wav", 5000);
  plugin->setParameter(param::Envelope, 0.4f);
  plugin->setParameter(param::Length, 0.7f);
  plugin->setParameter(param::Wet, 0.3f);
  // Two EQ points: a curve and its points to draw finely.
  plugin->setParameter(param::FirstEQ, 0.3f);
  plugin->setParameter(param::FirstEQ + 1, 0.8f);
  plugin->setParameter(param::FirstEQ + 2, 0.7f);
  plugin->setParameter(param::FirstEQ + 3, 0.2f);
  restore(hall);
  open();
  tick();
  window().Report("An alert", true);
  const gfx::Rect alertAtOne = native().currentAlert()->bounds();
  native().dismissAlert();
  struct Case {
    double scale;
    int width, height;
    const char* reference;
  };
  for (const Case c : {Case{1.25, 920, 580, nullptr}, Case{1.5, 1104, 696, "form_scale_1.5.png"},
                       Case{1.75, 1288, 812, nullptr}, Case{2.0, 1472, 928, "form_scale_2.png"},
                       Case{2.5, 1840, 1160, nullptr}, Case{3.0, 2208, 1392, nullptr}}) {
    window().ScaleChanged(c.scale);
    tick();
    EXPECT_EQ(native().screen().width(), c.width) << c.scale;
    EXPECT_EQ(native().screen().height(), c.height) << c.scale;
    if (c.reference) {
      EXPECT_EQ(picture(c.reference), "") << c.scale;
    }
    // The editor's alert is drawn at the scale too, its OK button where a click finds it.
    window().Report("An alert", true);
    const gfx::Rect alert = native().currentAlert()->bounds();
    EXPECT_NEAR(alert.width(), alertAtOne.width() * c.scale, 2.0) << c.scale;
    EXPECT_NEAR(alert.height(), alertAtOne.height() * c.scale, 2.0) << c.scale;
    const gfx::Rect ok = native().currentAlert()->okButton();
    native().click((ok.left + ok.right) / 2, (ok.top + ok.bottom) / 2);
    EXPECT_TRUE(native().alertTexts().empty()) << c.scale;
    // "open file" where the designed layout has it, in the window's pixels.
    auto at = [&](int units) { return static_cast<int>(units * c.scale + 0.5); };
    native().click(at(640), at(25));
    ASSERT_TRUE(native().dialogPending()) << c.scale;
    native().answerDialog(std::nullopt);
    // A button takes a click at the scaled place of its middle.
    TPanel& bypass = panel("bypassbtn");
    const gfx::Point o = bypass.WindowOrigin();
    const std::size_t before = writesOf(param::Bypass).size();
    native().click(at(o.x) + at(bypass.Width()) / 2, at(o.y) + at(bypass.Height()) / 2);
    EXPECT_EQ(writesOf(param::Bypass).size(), before + 1) << c.scale;
  }
  // Back at 1 the window is the designed one, pixel for pixel.
  window().ScaleChanged(1.0);
  tick();
  EXPECT_EQ(native().screen().width(), TPluginEditorWindow::kDesignedWidth);
  EXPECT_TRUE(samePicture(native().screen(), window().Frame()));
}
#endif

// --- the form ---------------------------------------------------------------------------------

TEST(EditorForm, NamesAreUniqueAndContainersComeFirst) {
  std::vector<std::string> seen;
  for (const TComponentDesc& d : EditorForm()) {
    EXPECT_EQ(std::count(seen.begin(), seen.end(), d.name), 0) << d.name;
    if (d.parent) {
      EXPECT_EQ(std::count(seen.begin(), seen.end(), d.parent), 1) << d.name;
    }
    seen.push_back(d.name);
    if (d.kind == TComponentKind::slider) {
      EXPECT_TRUE(ParameterMirror::Mirrors(d.parameter)) << d.name;
    }
  }
}

TEST_F(Form, WindowedControlsStackAboveWindowlessOnes) {
  open();
  const auto& children = window().Root().Children();
  auto rank = [&](const char* name) {
    return std::find(children.begin(), children.end(), window().FindComponent(name)) -
           children.begin();
  };
  EXPECT_LT(rank("Label16"), rank("PaintBox5"));
  EXPECT_LT(rank("p_eq_box"), rank("drypassbtn"));
  // A control added after the panels still lies below them.
  Tvelto_blue_slider late;
  late.SetBounds(560, 20, 100, 19);
  window().InsertControl(late);
  EXPECT_LT(std::find(children.begin(), children.end(), &late) - children.begin(),
            rank("Panel3"));
  window().RemoveControl(late);
}

}  // namespace

// The help page speaks of the latency and the rate conversion of the plug-in it belongs to.
TEST(HelpText, TarnZerosHelpSaysItHasNoLatency) {
  for (const TVst2Product* product : {&kTarnProduct, &kTarnZeroProduct}) {
    APluginEditor* bridge = nullptr;
    auto plugin = std::make_unique<APlugin>(
        recordingHost,
        [&](APlugin& p) {
          bridge = new APluginEditor(p, std::make_unique<platform::HeadlessBackend>());
          return bridge;
        },
        *product);
    ASSERT_TRUE(bridge->open(reinterpret_cast<void*>(0x4711)));
    const auto& lines = bridge->window()->Component<TTextView>("RichEdit1").Lines();
    const auto has = [&](const char* start) {
      return std::any_of(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    };
    const bool zero = product == &kTarnZeroProduct;
    EXPECT_EQ(has("TARN works with a fixed latency of 16384 samples"), !zero);
    EXPECT_EQ(has("This TARN works without latency"), zero);
    EXPECT_EQ(has("Without FFT EQ points it sounds like TARN"), zero);
    EXPECT_EQ(has("  at another sample rate, each sample is the file's nearest one"), !zero);
    EXPECT_EQ(has("  at another sample rate, the file is converted band-limited"), zero);
  }
}
