// The editor view on Windows for real (under wine in the Windows test run): attached to
// a top-level host window by its HWND, its messages and timer Windows' own. The child
// window must exist at 736 x 464, be visible, and be gone after removed. Skipped where
// the desktop gives no window at all (wine without a display).
#include <gtest/gtest.h>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "fixtures.h"

using namespace vst3test;

namespace {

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

}  // namespace

TEST(Win32Vst3View, OpensInTheHostWindowAndGoesWhenRemoved) {
  ASSERT_TRUE(Module::get().ok()) << "no module at " << binaryPath();
  HWND host = CreateWindowExA(0, "STATIC", "host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 900,
                              700, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  if (!host) GTEST_SKIP() << "no desktop to create windows on";
  Plugin p(0);
  ASSERT_TRUE(p.ok());
  IPlugView* view = p.controller()->createView("editor");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeHWND), kResultTrue);
  EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultFalse);
  PlugFrame frame;
  view->setFrame(&frame);
  ASSERT_EQ(view->attached(host, kPlatformTypeHWND), kResultOk);
  pumpMessages(300);
  HWND child = GetWindow(host, GW_CHILD);
  ASSERT_NE(child, nullptr);
  RECT client{};
  GetClientRect(child, &client);
  EXPECT_EQ(client.right - client.left, 736);
  EXPECT_EQ(client.bottom - client.top, 464);
  EXPECT_TRUE(IsWindowVisible(child));
  EXPECT_EQ(view->removed(), kResultOk);
  pumpMessages(50);
  EXPECT_EQ(GetWindow(host, GW_CHILD), nullptr);
  view->setFrame(nullptr);
  EXPECT_EQ(view->release(), 0u);
  DestroyWindow(host);
}

#endif
