// The X11 back end for real: a small host window on an X server (Xvfb in CI), the editor
// opened in it through the dispatcher with the window's id, effEditIdle pumping. The
// editor's child window must exist at 736 x 464, be mapped, show the form's pixels, draw
// an alert inside itself and take a click on its OK button, list a response's folder and
// load a clicked row, and be gone after effEditClose. Skipped where no display is set.
#include <gtest/gtest.h>

#if !defined(_WIN32)

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "editor/platform/composed_window.h"
#include "formats/vst2/plugin_editor.h"
#include "formats/vst2/aplugin.h"
#include "formats/vst2/filename_codec.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x11_host_window.h"
#include "wavio/response_search.h"
#include "tests/support/wav_builder.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace {

vst2::intptr testHost(vst2::AEffect*, std::int32_t opcode, std::int32_t, vst2::intptr, void*,
                      float) {
  return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

class X11Editor : public ::testing::Test {
 protected:
  void SetUp() override {
    // The editor draws at the scale the desktop asks for: these cases are at 1 unless
    // they set the server's resources themselves.
    ::unsetenv("GDK_SCALE");
    testsupport::openHostWindow(display_, host_);
    if (IsSkipped() || HasFatalFailure()) return;
    plugin_ = std::make_unique<APlugin>(testHost, createEditorBridge);
    effect_ = plugin_->getAeffect();
  }

  void TearDown() override {
    plugin_.reset();
    testsupport::closeHostWindow(display_, host_);
  }

  vst2::intptr dispatch(std::int32_t opcode, void* ptr = nullptr) {
    return effect_->dispatcher(effect_, opcode, 0, 0, ptr, 0.0f);
  }

  // effEditIdle for a while, as a host's idle timer would.
  void idleFor(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
      dispatch(vst2::effEditIdle);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // effEditIdle until `done` holds or `limit` has passed (a bound for a failure, not a
  // time the test expects to need); answers whether `done` held.
  template <class Done>
  bool idleUntil(Done done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      dispatch(vst2::effEditIdle);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // A press and a release of `button` at (x, y) of `w`, delivered through the server
  // as a real pointer's would be.
  void click(::Window w, int x, int y, unsigned button = Button1) {
    testsupport::sendClick(display_, w, x, y, button);
  }

  std::optional<::Window> onlyChild() {
    XSync(display_, False);
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    XQueryTree(display_, host_, &root, &parent, &children, &count);
    std::optional<::Window> child;
    if (count == 1) child = children[0];
    if (children) XFree(children);
    if (count > 1) ADD_FAILURE() << count << " children in the host window";
    return child;
  }

  // Waits until the editor's connection has done its work and the picture is there.
  XImage* grab(::Window w) {
    return XGetImage(display_, w, 0, 0, 736, 464, AllPlanes, ZPixmap);
  }

  APluginEditor& bridge() { return *dynamic_cast<APluginEditor*>(plugin_->getEditor()); }

  Display* display_ = nullptr;
  ::Window host_ = 0;
  std::unique_ptr<APlugin> plugin_;
  vst2::AEffect* effect_ = nullptr;
};

TEST_F(X11Editor, OpensInTheHostWindowShowsTheBackgroundAndCloses) {
  ASSERT_EQ(dispatch(vst2::effEditOpen, reinterpret_cast<void*>(host_)), 1);
  idleFor(std::chrono::milliseconds(250));

  const std::optional<::Window> child = onlyChild();
  ASSERT_TRUE(child.has_value());
  XWindowAttributes a;
  ASSERT_NE(XGetWindowAttributes(display_, *child, &a), 0);
  EXPECT_EQ(a.width, 736);
  EXPECT_EQ(a.height, 464);
  EXPECT_EQ(a.x, 0);
  EXPECT_EQ(a.y, 0);
  EXPECT_EQ(a.map_state, IsViewable);

  vst2::ERect* r = nullptr;
  ASSERT_EQ(dispatch(vst2::effEditGetRect, &r), 1);
  EXPECT_EQ(r->right, 736);
  EXPECT_EQ(r->bottom, 464);
  // The timer ran at open and ticked during the idle calls.
  EXPECT_GE(bridge().window()->TimerTicks(), 2);

  XImage* image = grab(*child);
  ASSERT_NE(image, nullptr);
  // The whole form, as the window composed it.
  const gfx::Bitmap& frame = bridge().window()->Frame();
  int mismatches = 0;
  for (int y = 0; y < 464; y += 3)
    for (int x = 0; x < 736; x += 3)
      if ((XGetPixel(image, x, y) & 0xFFFFFF) != gfx::toNative(frame.pixel(x, y))) ++mismatches;
  XDestroyImage(image);
  EXPECT_EQ(mismatches, 0);

  dispatch(vst2::effEditClose);
  EXPECT_TRUE(plugin_->editorClosed());
  // The editor's own connection destroyed the window; the server may take a moment to
  // show that to ours.
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    gone = !onlyChild().has_value();
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
}

// With Xft.dpi at 192 in the server's resources (as `xrdb -merge` leaves them) the editor
// opens at 2: its window and its rectangle are twice the designed size, and the window
// shows the frame drawn at that size.
TEST_F(X11Editor, OpensAtTheScaleOfTheDesktopsResources) {
  const ::Window root = DefaultRootWindow(display_);
  const Atom resources = XInternAtom(display_, "RESOURCE_MANAGER", False);
  const std::string text = "Xft.dpi:\t192\n";
  XChangeProperty(display_, root, resources, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(text.data()),
                  static_cast<int>(text.size()));
  XSync(display_, False);
  struct Restore {
    Display* d;
    ::Window root;
    Atom atom;
    ~Restore() {
      XDeleteProperty(d, root, atom);
      XSync(d, False);
    }
  } restore{display_, root, resources};

  ASSERT_EQ(dispatch(vst2::effEditOpen, reinterpret_cast<void*>(host_)), 1);
  idleFor(std::chrono::milliseconds(250));
  const std::optional<::Window> child = onlyChild();
  ASSERT_TRUE(child.has_value());
  XWindowAttributes a;
  ASSERT_NE(XGetWindowAttributes(display_, *child, &a), 0);
  EXPECT_EQ(a.width, 1472);
  EXPECT_EQ(a.height, 928);
  vst2::ERect* r = nullptr;
  ASSERT_EQ(dispatch(vst2::effEditGetRect, &r), 1);
  EXPECT_EQ(r->right, 1472);
  EXPECT_EQ(r->bottom, 928);
  const gfx::Bitmap& frame = bridge().window()->Frame();
  ASSERT_EQ(frame.width(), 1472);
  // The part the 800 x 600 host window shows.
  XImage* image = XGetImage(display_, *child, 0, 0, 800, 600, AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr);
  int mismatches = 0;
  for (int y = 0; y < 600; y += 5)
    for (int x = 0; x < 800; x += 5)
      if ((XGetPixel(image, x, y) & 0xFFFFFF) != gfx::toNative(frame.pixel(x, y))) ++mismatches;
  XDestroyImage(image);
  EXPECT_EQ(mismatches, 0);
  dispatch(vst2::effEditClose);
}

// Drag and drop from a source of the test's own, as a file manager drives XDND: the
// editor's window says it takes drops, accepts a drag of text/uri-list, fetches the list
// at the drop and finishes; one response loads, a folder is refused with the alert.
TEST_F(X11Editor, AFileDroppedOnTheWindowLoadsAndAFolderIsRefused) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("tarn-x11-drop-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string dropped = (dir / "dropped hall.wav").string();
  std::vector<float> samples(2 * 2000, 0.0f);
  samples[0] = 0.5f;
  ASSERT_TRUE(wavtest::writeFile(dropped, wavtest::float32(samples, 2, 44100)));

  ASSERT_EQ(dispatch(vst2::effEditOpen, reinterpret_cast<void*>(host_)), 1);
  idleFor(std::chrono::milliseconds(100));
  const std::optional<::Window> child = onlyChild();
  ASSERT_TRUE(child.has_value());
  auto atom = [&](const char* name) { return XInternAtom(display_, name, False); };
  {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display_, *child, atom("XdndAware"), 0, 1, False, XA_ATOM, &type, &format,
                       &count, &after, &data);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(*reinterpret_cast<unsigned long*>(data), 5u);
    XFree(data);
  }
  const ::Window source =
      XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
  auto send = [&](const char* type, long l1, long l2, long l3, long l4) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = *child;
    e.xclient.message_type = atom(type);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(source);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(display_, *child, False, NoEventMask, &e);
    XFlush(display_);
  };
  // A drag of `list` over the editor and its drop: the editor's answers to the source.
  struct Answers {
    long status = -1, action = 0, finished = -1;
  };
  auto drag = [&](const std::string& list) {
    Answers got;
    XSetSelectionOwner(display_, atom("XdndSelection"), source, CurrentTime);
    send("XdndEnter", 5L << 24, static_cast<long>(atom("text/uri-list")), 0, 0);
    send("XdndPosition", 0, (300L << 16) | 200L, CurrentTime,
         static_cast<long>(atom("XdndActionCopy")));
    bool sentDrop = false;
    idleUntil([&] {
      XEvent e;
      while (XCheckTypedWindowEvent(display_, source, ClientMessage, &e) ||
             XCheckTypedEvent(display_, SelectionRequest, &e)) {
        if (e.type == SelectionRequest) {
          const XSelectionRequestEvent& r = e.xselectionrequest;
          XChangeProperty(display_, r.requestor, r.property, r.target, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(list.data()),
                          static_cast<int>(list.size()));
          XEvent n{};
          n.xselection.type = SelectionNotify;
          n.xselection.requestor = r.requestor;
          n.xselection.selection = r.selection;
          n.xselection.target = r.target;
          n.xselection.property = r.property;
          n.xselection.time = r.time;
          XSendEvent(display_, r.requestor, False, NoEventMask, &n);
          XFlush(display_);
        } else if (e.xclient.message_type == atom("XdndStatus")) {
          got.status = e.xclient.data.l[1];
          got.action = e.xclient.data.l[4];
        } else if (e.xclient.message_type == atom("XdndFinished")) {
          got.finished = e.xclient.data.l[1];
        }
      }
      if (got.status >= 0 && !sentDrop) {
        send("XdndDrop", 0, CurrentTime, 0, 0);
        sentDrop = true;
      }
      return got.finished >= 0;
    });
    return got;
  };

  const Answers one = drag("file://" + dropped + "\r\n");
  EXPECT_EQ(one.status & 1, 1);
  EXPECT_EQ(one.action, static_cast<long>(atom("XdndActionCopy")));
  EXPECT_EQ(one.finished & 1, 1);
  EXPECT_TRUE(idleUntil([&] { return tarn::trimFileName(plugin_->impulsFilename()) == dropped; }));

  const Answers folder = drag("file://" + dir.string() + "\r\n");
  EXPECT_EQ(folder.finished & 1, 1);  // the list was taken; the editor refused what it named
  auto& native = dynamic_cast<platform::ComposedWindow&>(bridge().window()->Native());
  ASSERT_EQ(native.alertTexts().size(), 1u);
  EXPECT_EQ(native.alertTexts().front(), "Drop one response file here: a WAV, AIFF or FLAC file.");
  EXPECT_EQ(tarn::trimFileName(plugin_->impulsFilename()), dropped);

  XDestroyWindow(display_, source);
  dispatch(vst2::effEditClose);
  std::filesystem::remove_all(dir);
}

TEST_F(X11Editor, AlertIsDrawnInsideAndAClickOnOkDismissesIt) {
  ASSERT_EQ(dispatch(vst2::effEditOpen, reinterpret_cast<void*>(host_)), 1);
  idleFor(std::chrono::milliseconds(50));
  const std::optional<::Window> child = onlyChild();
  ASSERT_TRUE(child.has_value());

  // Neither zenity nor kdialog on the path: the open dialog turns into an alert.
  const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", "/nonexistent", 1);
  bool answered = false, gotPath = true;
  bridge().window()->Native().openFileDialog(
      platform::OpenFileRequest{}, [&](std::optional<std::string> p) {
        answered = true;
        gotPath = p.has_value();
      });
  setenv("PATH", savedPath.c_str(), 1);
  EXPECT_TRUE(answered);
  EXPECT_FALSE(gotPath);
  ASSERT_TRUE(bridge().window()->Native().modalActive());
  idleFor(std::chrono::milliseconds(50));

  XImage* image = grab(*child);
  ASSERT_NE(image, nullptr);
  // The box's face and its OK button, centred over the editor.
  EXPECT_EQ(XGetPixel(image, 368, 232) & 0xFFFFFF, 0xF0F0F0u);
  XDestroyImage(image);

  // The alert says why, and its OK button takes a click delivered through the server.
  auto* composed = dynamic_cast<platform::ComposedWindow*>(&bridge().window()->Native());
  ASSERT_NE(composed, nullptr);
  ASSERT_EQ(composed->alertTexts().size(), 1u);
  EXPECT_NE(composed->alertTexts().front().find("zenity"), std::string::npos);
  EXPECT_NE(composed->alertTexts().front().find("kdialog"), std::string::npos);
  const gfx::Rect ok = composed->currentAlert()->okButton();
  click(*child, ok.left + 5, ok.top + 5);
  EXPECT_TRUE(idleUntil([&] { return !bridge().window()->Native().modalActive(); }));

  image = grab(*child);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(XGetPixel(image, 368, 232) & 0xFFFFFF,
            gfx::toNative(bridge().window()->Frame().pixel(368, 232)));
  XDestroyImage(image);
  dispatch(vst2::effEditClose);
}

// A stand-in for a dialog program in `dir`: it writes its arguments to dir/args, one
// per line (a newline inside one as \n), waits until dir/go exists, prints `answer` and
// ends with `status`. It finds its own tools: the search path it is started with holds
// only the stand-in.
void writeStandIn(const std::filesystem::path& dir, const std::string& program,
                  const std::string& answer, int status) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::filesystem::path script = dir / program;
  {
    std::ofstream out(script);
    out << "#!/bin/sh\nPATH=/usr/bin:/bin\n"
           "for a in \"$@\"; do printf '%s\\n' \"$a\" | sed ':a;N;$!ba;s/\\n/\\\\n/g' >> '"
        << (dir / "args").string() << "'; done\n"
        << "while [ ! -e '" << (dir / "go").string() << "' ]; do sleep 0.02; done\n";
    if (!answer.empty()) out << "echo '" << answer << "'\n";
    out << "exit " << status << "\n";
  }
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
}

std::vector<std::string> standInArguments(const std::filesystem::path& dir) {
  std::ifstream in(dir / "args");
  std::vector<std::string> args;
  for (std::string line; std::getline(in, line);) args.push_back(line);
  return args;
}

void letStandInAnswer(const std::filesystem::path& dir) { std::ofstream(dir / "go") << ""; }

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (saved_)
      setenv(name_, saved_->c_str(), 1);
    else
      unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

struct DialogCase {
  const char* program;  // "zenity" or "kdialog"
  const char* answer;   // printed on standard output
  int status;           // exit status
  std::optional<std::string> expected;
  std::vector<std::string> expectedArgs;
};

TEST_F(X11Editor, TheFileDialogRunsAsAProgramWithoutBlocking) {
  ASSERT_EQ(dispatch(vst2::effEditOpen, reinterpret_cast<void*>(host_)), 1);
  const testsupport::TempDir scratch("tarn-dialog");
  const std::filesystem::path dir = scratch.path() / "bin";
  // Both programs match patterns letter for letter: each of the response files'
  // patterns takes every case of its letters, as the file list does.
  const DialogCase cases[] = {
      {"zenity", "/data/ir/room one.wav", 0, std::string("/data/ir/room one.wav"),
       {"--file-selection", "--title=Open", "--filename=/data/ir/",
        "--file-filter=Response files (*.wav, *.aif, *.aiff, *.aifc, *.flac) | *.[wW][aA][vV]"
        " *.[aA][iI][fF] *.[aA][iI][fF][fF] *.[aA][iI][fF][cC] *.[fF][lL][aA][cC]",
        "--file-filter=All files (*.*) | *"}},
      {"zenity", "", 1, std::nullopt, {}},  // cancelled
      {"kdialog", "/data/hall.wav", 0, std::string("/data/hall.wav"),
       {"--title", "Open", "--getopenfilename", "/data/ir/",
        "*.[wW][aA][vV] *.[aA][iI][fF] *.[aA][iI][fF][fF] *.[aA][iI][fF][cC] *.[fF][lL][aA][cC]"
        "|Response files (*.wav, *.aif, *.aiff, *.aifc, *.flac)\\n*|All files (*.*)"}},
  };
  for (const DialogCase& c : cases) {
    SCOPED_TRACE(c.program);
    writeStandIn(dir, c.program, c.answer, c.status);
    platform::OpenFileRequest request;
    request.initialDir = "/data/ir";
    request.fileName = "*.wav";
    request.filter = wavio::responseFileFilter;
    bool answered = false;
    std::optional<std::string> path;
    platform::NativeWindow& native = bridge().window()->Native();
    {
      // The stand-in alone on the search path, so that the dialog programs this
      // machine may have installed are never found.
      const ScopedEnv searchPath("PATH", dir.string());
      native.openFileDialog(request, [&](std::optional<std::string> p) {
        answered = true;
        path = p;
      });
    }
    idleFor(std::chrono::milliseconds(20));
    EXPECT_FALSE(answered);  // the host's thread goes on while the program runs
    EXPECT_TRUE(native.modalActive());
    letStandInAnswer(dir);
    EXPECT_TRUE(idleUntil([&] { return answered; }));
    EXPECT_EQ(path, c.expected);
    EXPECT_FALSE(native.modalActive());
    if (!c.expectedArgs.empty()) {
      EXPECT_EQ(standInArguments(dir), c.expectedArgs);
    }
  }
  dispatch(vst2::effEditClose);
}

// "open file" starts the dialog in the folder of the response in force, or in the
// user's home while there is none; when the dialog closes, the whole editor is put on
// the screen anew, whatever the dialog left over it (here: a rectangle that the test
// draws into the editor's window behind its back, as a desktop that reports no
// exposure leaves the dialog's traces).
TEST_F(X11Editor, OpenFileStartsInTheResponsesFolderOrTheHomeAndRepaintsWhenItCloses) {
  const testsupport::TempDir scratch("tarn-open");
  const std::filesystem::path bin = scratch.path() / "bin";
  const std::filesystem::path home = scratch.path() / "home";
  const std::filesystem::path irs = scratch.path() / "ir room";
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(irs);
  const std::string response = (irs / "Hall.WAV").string();
  std::vector<float> samples(2 * 2000, 0.0f);
  for (std::size_t i = 0; i < samples.size(); i += 74) samples[i] = 0.5f;
  ASSERT_TRUE(wavtest::writeFile(response, wavtest::float32(samples, 2, 44100)));
  const ScopedEnv homeVariable("HOME", home.string());
  // Where this build's binaries find an installed response library (none in a build folder).
  const std::string library = wavio::installedResponseFolder();

  ASSERT_EQ(dispatch(vst2::effEditOpen, reinterpret_cast<void*>(host_)), 1);
  idleFor(std::chrono::milliseconds(100));
  const std::optional<::Window> child = onlyChild();
  ASSERT_TRUE(child.has_value());
  platform::NativeWindow& native = bridge().window()->Native();
  const gfx::Bitmap& frame = bridge().window()->Frame();
  GC gc = XCreateGC(display_, *child, 0, nullptr);
  XSetForeground(display_, gc, 0xFF0000);

  const struct {
    const char* what;
    const char* program;
    bool withResponse;
    std::string startArgument;
  } cases[] = {
      {"no response: the library, or else the home", "zenity", false,
       "--filename=" + (library.empty() ? home.string() + "/" : library)},
      {"the response's folder", "zenity", true, "--filename=" + irs.string() + "/"},
      {"kdialog: the response's folder", "kdialog", true, irs.string() + "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.withResponse && tarn::trimFileName(plugin_->impulsFilename()) != response) {
      plugin_->setParameter(45, tarn::fileNameChecksum(response));
      const auto cells = tarn::encodeFileName(response);
      for (std::size_t k = 0; k < cells.size(); ++k)
        plugin_->setParameter(46 + static_cast<std::int32_t>(k), cells[k]);
    }
    writeStandIn(bin, c.program, "", 1);
    {
      const ScopedEnv searchPath("PATH", bin.string());
      click(*child, 640, 25);  // "open file"
      ASSERT_TRUE(idleUntil([&] { return native.modalActive(); }));
    }
    // The dialog's traces over the form.
    XFillRectangle(display_, *child, gc, 100, 120, 400, 1);
    XFillRectangle(display_, *child, gc, 300, 0, 1, 464);
    XSync(display_, False);
    XImage* image = grab(*child);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(XGetPixel(image, 300, 200) & 0xFFFFFF, 0xFF0000u);
    XDestroyImage(image);

    letStandInAnswer(bin);
    ASSERT_TRUE(idleUntil([&] { return !native.modalActive(); }));
    idleFor(std::chrono::milliseconds(20));
    image = grab(*child);
    ASSERT_NE(image, nullptr);
    int mismatches = 0;
    for (int y = 0; y < 464; ++y)
      for (int x = 0; x < 736; ++x)
        mismatches += (XGetPixel(image, x, y) & 0xFFFFFF) != gfx::toNative(frame.pixel(x, y));
    XDestroyImage(image);
    EXPECT_EQ(mismatches, 0);

    const std::vector<std::string> args = standInArguments(bin);
    EXPECT_NE(std::find(args.begin(), args.end(), c.startArgument), args.end())
        << testing::PrintToString(args);
  }
  XFreeGC(display_, gc);
  dispatch(vst2::effEditClose);
}

TEST_F(X11Editor, AHostThatDestroysItsWindowBeforeClosingTheEditorSurvives) {
  ASSERT_EQ(dispatch(vst2::effEditOpen, reinterpret_cast<void*>(host_)), 1);
  idleFor(std::chrono::milliseconds(30));
  XDestroyWindow(display_, host_);  // takes the editor's window with it
  XSync(display_, False);
  host_ = 0;
  // Drawing into the vanished window and pumping must not end the process.
  bridge().window()->Report("still here", true);
  bridge().window()->ProcessPaints();
  idleFor(std::chrono::milliseconds(50));
  dispatch(vst2::effEditClose);
  EXPECT_TRUE(plugin_->editorClosed());
}

TEST_F(X11Editor, AParentThatDoesNotExistIsRefused) {
  EXPECT_EQ(dispatch(vst2::effEditOpen, nullptr), 0);
  EXPECT_EQ(dispatch(vst2::effEditOpen, reinterpret_cast<void*>(host_ + 0x7777)), 0);
  EXPECT_EQ(bridge().openCount(), 0);
  EXPECT_EQ(bridge().window(), nullptr);
  // The process goes on, and a good parent still works.
  ASSERT_EQ(dispatch(vst2::effEditOpen, reinterpret_cast<void*>(host_)), 1);
  dispatch(vst2::effEditClose);
}

// What the plug-in told the host in the test below: its automated writes.
std::vector<std::pair<int, float>>* automated = nullptr;

vst2::intptr recordingHost(vst2::AEffect*, std::int32_t opcode, std::int32_t index, vst2::intptr,
                           void*, float value) {
  if (opcode == vst2::audioMasterAutomate && automated) automated->emplace_back(index, value);
  return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

TEST_F(X11Editor, TheFormListsTheFolderLoadsAClickedRowAndAutomatesBypass) {
  std::vector<std::pair<int, float>> writes;
  automated = &writes;
  plugin_ = std::make_unique<APlugin>(recordingHost, createEditorBridge);
  effect_ = plugin_->getAeffect();

  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("tarn-x11-list-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::vector<std::string> files;
  for (const char* name : {"a hall.wav", "b room.wav", "c plate.wav"}) {
    files.push_back((dir / name).string());
    std::vector<float> samples(2 * 2000, 0.0f);
    for (std::size_t i = 0; i < samples.size(); i += 74) samples[i] = 0.5f;
    ASSERT_TRUE(wavtest::writeFile(files.back(), wavtest::float32(samples, 2, 44100)));
  }
  // The response as a host restores it with a project.
  plugin_->setParameter(45, tarn::fileNameChecksum(files[0]));
  const auto cells = tarn::encodeFileName(files[0]);
  for (std::size_t k = 0; k < cells.size(); ++k)
    plugin_->setParameter(46 + static_cast<std::int32_t>(k), cells[k]);

  ASSERT_EQ(dispatch(vst2::effEditOpen, reinterpret_cast<void*>(host_)), 1);
  idleFor(std::chrono::milliseconds(250));
  const std::optional<::Window> child = onlyChild();
  ASSERT_TRUE(child.has_value());

  // The list inside its frame: three rows of 17 pixels, the first one marked.
  const std::uint32_t marked = gfx::toNative(gfx::rgb(0, 98, 196));
  const std::uint32_t unmarked = gfx::toNative(gfx::rgb(46, 43, 113));
  auto pixelAt = [&](int x, int y) {
    XImage* image = grab(*child);
    EXPECT_NE(image, nullptr);
    if (!image) return 0ul;
    const unsigned long p = XGetPixel(image, x, y) & 0xFFFFFF;
    XDestroyImage(image);
    return p;
  };
  EXPECT_EQ(pixelAt(700, 42 + 3), marked);
  EXPECT_EQ(pixelAt(700, 42 + 17 + 3), unmarked);
  EXPECT_EQ(pixelAt(700, 42 + 2 * 17 + 3), unmarked);
  EXPECT_EQ(bridge().window()->fileSelector.EntryCount, 3);

  // A click on the second row loads it: the file-name parameters encode its path.
  click(*child, 600, 42 + 17 + 8);
  EXPECT_TRUE(idleUntil([&] {
    return tarn::trimFileName(plugin_->impulsFilename()) == files[1] &&
           pixelAt(700, 42 + 17 + 3) == marked;
  }));
  EXPECT_EQ(tarn::trimFileName(plugin_->impulsFilename()), files[1]);
  const auto expected = tarn::encodeFileName(files[1]);
  for (std::size_t k = 0; k < expected.size(); ++k)
    ASSERT_EQ(plugin_->getParameter(46 + static_cast<std::int32_t>(k)), expected[k]) << k;
  EXPECT_TRUE(tarn::fileNameChecksumMatches(plugin_->impulsFilename(), plugin_->getParameter(45)));
  EXPECT_EQ(pixelAt(700, 42 + 17 + 3), marked);
  EXPECT_EQ(pixelAt(700, 42 + 3), unmarked);

  // The down arrow on the window loads the next row, the home key the first.
  for (const auto& [sym, file] : {std::pair<KeySym, std::size_t>{XK_Down, 2},
                                  std::pair<KeySym, std::size_t>{XK_Home, 0}}) {
    XEvent e{};
    e.xkey.type = KeyPress;
    e.xkey.display = display_;
    e.xkey.window = *child;
    e.xkey.keycode = XKeysymToKeycode(display_, sym);
    e.xkey.same_screen = True;
    XSendEvent(display_, *child, False, KeyPressMask, &e);
    XFlush(display_);
    EXPECT_TRUE(idleUntil([&, f = file] {
      return tarn::trimFileName(plugin_->impulsFilename()) == files[f];
    }));
  }

  // A click on Bypass reaches the host as an automated write; the button turns grey.
  EXPECT_EQ(pixelAt(489, 413), gfx::toNative(0xFFB2B8));
  click(*child, 509, 418);
  EXPECT_TRUE(idleUntil([&] { return pixelAt(489, 413) == gfx::toNative(0x808080); }));
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.back(), (std::pair<int, float>(41, 1.0f)));
  EXPECT_EQ(pixelAt(489, 413), gfx::toNative(0x808080));

  // Help, and a notch of the wheel towards the user (button 5) scrolls its text.
  click(*child, 160, 15);
  ASSERT_TRUE(idleUntil([&] { return bridge().window()->FindComponent("help")->Visible(); }));
  const TTextView& text = bridge().window()->Component<TTextView>("RichEdit1");
  click(*child, 300, 200, Button5);
  EXPECT_TRUE(idleUntil([&] { return text.ScrollPosition() != 0; }));
  EXPECT_EQ(text.ScrollPosition(), 3 * text.LineHeight());

  dispatch(vst2::effEditClose);
  automated = nullptr;
  std::filesystem::remove_all(dir);
}

}  // namespace

#endif
