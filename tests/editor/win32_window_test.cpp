// The Win32 back end for real (under wine in the Windows test run): a top-level host
// window, the editor opened in it through the dispatcher with its HWND, messages pumped
// as a host's loop does. The editor's child window must exist at 736 x 464, be visible,
// tick its timer, paint the whole form, keep the mouse during drags, scroll with the
// wheel, and be gone after effEditClose.
// Skipped where the desktop gives no window at all (wine without a display).
#include <gtest/gtest.h>

#if defined(_WIN32)

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "editor/background.h"
#include "formats/vst2/plugin_editor.h"
#include "formats/vst2/aplugin.h"
#include "formats/vst2/filename_codec.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wav_builder.h"

namespace {

vst2::intptr testHost(vst2::AEffect*, std::int32_t opcode, std::int32_t, vst2::intptr, void*,
                      float) {
  return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

// A visible top-level window, as a host's; null where the desktop gives none.
HWND makeHostWindow() {
  return CreateWindowExA(0, "STATIC", "host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 900, 700,
                         nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
}

void pumpMessages(DWORD ms) {
  const DWORD end = GetTickCount() + ms;
  while (GetTickCount() < end) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    Sleep(5);
  }
}

TEST(Win32Editor, OpensInTheHostWindowPaintsAndCloses) {
  HWND host = makeHostWindow();
  if (!host) GTEST_SKIP() << "no desktop to create windows on";
  auto plugin = std::make_unique<APlugin>(testHost, createEditorBridge);
  vst2::AEffect* e = plugin->getAeffect();
  ASSERT_EQ(e->dispatcher(e, vst2::effEditOpen, 0, 0, host, 0.0f), 1);
  pumpMessages(300);

  HWND child = GetWindow(host, GW_CHILD);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(GetWindow(child, GW_HWNDNEXT), nullptr);  // the only child
  RECT client{};
  GetClientRect(child, &client);
  EXPECT_EQ(client.right - client.left, 736);
  EXPECT_EQ(client.bottom - client.top, 464);
  EXPECT_TRUE(IsWindowVisible(child));
  auto& bridge = *dynamic_cast<APluginEditor*>(plugin->getEditor());
  EXPECT_GE(bridge.window()->TimerTicks(), 2);  // once at open, then from WM_TIMER

  // The whole form, as the window composed it: the sliders, buttons and the file list's
  // frame stand where the background alone would show something else.
  const gfx::Bitmap& frame = bridge.window()->Frame();
  const gfx::Bitmap& background = editor_art::BackgroundPicture();
  EXPECT_NE(frame.pixel(451, 300), background.pixel(451, 300));  // the Dry bar
  EXPECT_NE(frame.pixel(640, 25), background.pixel(640, 25));    // "open file"
  HDC dc = GetDC(child);
  int mismatches = 0, checked = 0;
  for (int y = 5; y < 464; y += 41)
    for (int x = 5; x < 736; x += 37) {
      const COLORREF c = GetPixel(dc, x, y);
      if (c == CLR_INVALID) continue;
      ++checked;
      // COLORREF is 0x00BBGGRR, as the editor's colours are.
      if (c != frame.pixel(x, y)) ++mismatches;
    }
  ReleaseDC(child, dc);
  EXPECT_GT(checked, 0);
  EXPECT_EQ(mismatches, 0);

  e->dispatcher(e, vst2::effEditClose, 0, 0, nullptr, 0.0f);
  pumpMessages(20);
  EXPECT_FALSE(IsWindow(child));
  EXPECT_TRUE(plugin->editorClosed());
  plugin.reset();
  DestroyWindow(host);
}

// Mouse messages as Windows delivers them to the editor's window.
void send(HWND child, UINT msg, WPARAM keys, int x, int y) {
  SendMessageA(child, msg, keys, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
}

TEST(Win32Editor, DragsKeepTheMouseAndTheWheelScrollsTheHelp) {
  HWND host = makeHostWindow();
  if (!host) GTEST_SKIP() << "no desktop to create windows on";
  auto plugin = std::make_unique<APlugin>(testHost, createEditorBridge);
  vst2::AEffect* e = plugin->getAeffect();
  ASSERT_EQ(e->dispatcher(e, vst2::effEditOpen, 0, 0, host, 0.0f), 1);
  pumpMessages(50);
  HWND child = GetWindow(host, GW_CHILD);
  ASSERT_NE(child, nullptr);
  auto& bridge = *dynamic_cast<APluginEditor*>(plugin->getEditor());
  TPluginEditorWindow& window = *bridge.window();

  // A drag on Envelope takes the mouse; moves far outside the window go on reaching it,
  // and the release gives the mouse back and writes the parameter.
  send(child, WM_LBUTTONDOWN, MK_LBUTTON, 216, 241);
  EXPECT_EQ(GetCapture(), child);
  send(child, WM_MOUSEMOVE, MK_LBUTTON, 280, 600);
  send(child, WM_MOUSEMOVE, MK_LBUTTON, 5000, 900);
  EXPECT_EQ(window.Component<Tvelto_blue_slider>("Scrollbar4").position(), 1.0f);
  EXPECT_EQ(plugin->getParameter(6), 0.0f);  // not before the release
  send(child, WM_LBUTTONUP, 0, 5000, 900);
  EXPECT_NE(GetCapture(), child);
  EXPECT_FALSE(window.Component<Tvelto_blue_slider>("Scrollbar4").dragging());
  EXPECT_EQ(plugin->getParameter(6), 1.0f);

  // A drag whose capture another window takes ends there.
  send(child, WM_LBUTTONDOWN, MK_LBUTTON, 150, 193);
  ASSERT_EQ(GetCapture(), child);
  SetCapture(host);
  EXPECT_FALSE(window.Component<Tvelto_blue_slider>("scrollbar3").dragging());
  ReleaseCapture();

  // The wheel over the help page scrolls its text; the point comes in screen coordinates.
  send(child, WM_LBUTTONDOWN, MK_LBUTTON, 160, 15);
  send(child, WM_LBUTTONUP, 0, 160, 15);
  ASSERT_TRUE(window.FindComponent("help")->Visible());
  POINT at{300, 200};
  ClientToScreen(child, &at);
  SendMessageA(child, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-240)),
               MAKELPARAM(static_cast<WORD>(at.x), static_cast<WORD>(at.y)));
  TTextView& text = window.Component<TTextView>("RichEdit1");
  EXPECT_EQ(text.ScrollPosition(), 6 * text.LineHeight());

  e->dispatcher(e, vst2::effEditClose, 0, 0, nullptr, 0.0f);
  plugin.reset();
  DestroyWindow(host);
}

// Closes the message box titled "Alert" once it is up (a user's click on OK).
DWORD WINAPI closeAlert(void*) {
  for (int i = 0; i < 2000; ++i) {
    if (HWND box = FindWindowA(nullptr, "Alert")) {
      PostMessageA(box, WM_COMMAND, IDOK, 0);
      return 0;
    }
    Sleep(10);
  }
  return 1;
}

// When an alert closes, the whole editor is painted anew: a host that embeds the window
// (through XEmbed, under wine) may not report what the box left over it. Here the
// traces are lines that the test draws into the editor's window behind its back.
TEST(Win32Editor, AClosedAlertRepaintsTheWholeWindow) {
  HWND host = makeHostWindow();
  if (!host) GTEST_SKIP() << "no desktop to create windows on";
  auto plugin = std::make_unique<APlugin>(testHost, createEditorBridge);
  vst2::AEffect* e = plugin->getAeffect();
  ASSERT_EQ(e->dispatcher(e, vst2::effEditOpen, 0, 0, host, 0.0f), 1);
  pumpMessages(100);
  HWND child = GetWindow(host, GW_CHILD);
  ASSERT_NE(child, nullptr);
  auto& bridge = *dynamic_cast<APluginEditor*>(plugin->getEditor());

  HDC dc = GetDC(child);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  const RECT across{0, 120, 736, 121}, down{300, 0, 301, 464};
  FillRect(dc, &across, red);
  FillRect(dc, &down, red);
  DeleteObject(red);
  GdiFlush();
  if (GetPixel(dc, 20, 120) == CLR_INVALID) {
    ReleaseDC(child, dc);
    GTEST_SKIP() << "the window's pixels cannot be read back";
  }
  ASSERT_EQ(GetPixel(dc, 20, 120), RGB(255, 0, 0));

  HANDLE closer = CreateThread(nullptr, 0, closeAlert, nullptr, 0, nullptr);
  ASSERT_NE(closer, nullptr);
  bridge.window()->Report("The file cannot be loaded.", true);
  WaitForSingleObject(closer, INFINITE);
  DWORD found = 1;
  GetExitCodeThread(closer, &found);
  CloseHandle(closer);
  EXPECT_EQ(found, 0u) << "the alert was never seen";

  const gfx::Bitmap& frame = bridge.window()->Frame();
  int mismatches = 0;
  for (int x = 0; x < 736; ++x) mismatches += GetPixel(dc, x, 120) != frame.pixel(x, 120);
  for (int y = 0; y < 464; ++y) mismatches += GetPixel(dc, 300, y) != frame.pixel(300, y);
  ReleaseDC(child, dc);
  EXPECT_EQ(mismatches, 0);

  e->dispatcher(e, vst2::effEditClose, 0, 0, nullptr, 0.0f);
  plugin.reset();
  DestroyWindow(host);
}

// The shell's drop on the child window (WM_DROPFILES, the files as Explorer hands them
// over) loads one response; the down arrow then loads the next one of its folder.
TEST(Win32Editor, AFileDroppedFromTheShellLoadsAndTheArrowsStepOn) {
  HWND host = makeHostWindow();
  if (!host) GTEST_SKIP() << "no desktop to create windows on";
  testsupport::TempDir dir("tarn-drop");
  std::vector<std::string> files;
  for (const char* name : {"a.wav", "b.wav"}) {
    files.push_back((dir.path() / name).string());
    std::vector<float> samples(2 * 1000, 0.0f);
    samples[0] = 0.5f;
    ASSERT_TRUE(wavtest::writeFile(files.back(), wavtest::float32(samples, 2, 44100)));
  }
  auto plugin = std::make_unique<APlugin>(testHost, createEditorBridge);
  vst2::AEffect* e = plugin->getAeffect();
  ASSERT_EQ(e->dispatcher(e, vst2::effEditOpen, 0, 0, host, 0.0f), 1);
  pumpMessages(100);
  HWND child = GetWindow(host, GW_CHILD);
  ASSERT_NE(child, nullptr);
  EXPECT_NE(GetWindowLongA(child, GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);

  // The block the shell passes: a DROPFILES header, then the names, each ending with a
  // NUL, and one NUL more.
  const std::string& name = files[0];
  HGLOBAL block = GlobalAlloc(GHND, sizeof(DROPFILES) + name.size() + 2);
  ASSERT_NE(block, nullptr);
  auto* header = static_cast<DROPFILES*>(GlobalLock(block));
  header->pFiles = sizeof(DROPFILES);
  header->fWide = FALSE;
  std::memcpy(reinterpret_cast<char*>(header) + sizeof(DROPFILES), name.c_str(), name.size() + 1);
  GlobalUnlock(block);
  SendMessageA(child, WM_DROPFILES, reinterpret_cast<WPARAM>(block), 0);  // the window frees it
  EXPECT_EQ(tarn::trimFileName(plugin->impulsFilename()), files[0]);
  pumpMessages(150);  // a timer tick lists the folder

  SendMessageA(child, WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(tarn::trimFileName(plugin->impulsFilename()), files[1]);

  e->dispatcher(e, vst2::effEditClose, 0, 0, nullptr, 0.0f);
  plugin.reset();
  DestroyWindow(host);
}

TEST(Win32Editor, NoParentIsRefused) {
  auto plugin = std::make_unique<APlugin>(testHost, createEditorBridge);
  vst2::AEffect* e = plugin->getAeffect();
  EXPECT_EQ(e->dispatcher(e, vst2::effEditOpen, 0, 0, nullptr, 0.0f), 0);
}

}  // namespace

#endif
