// The CLAP editor on Windows for real (under wine in the Windows test run): tarn.clap's gui
// embedded in a top-level host window by its HWND, messages pumped as a host's loop does;
// the window's own timer and the host's loop drive it. Skipped where the desktop gives no
// window at all (wine without a display).
#include <gtest/gtest.h>

#if defined(_WIN32)

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "clap_test_host.h"

using namespace claptest;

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

TEST(Win32ClapGui, EmbedsInTheHostWindowAndGoesWithDestroy) {
  CLAP_REQUIRE_LIBRARY();
  HWND host = CreateWindowExA(0, "STATIC", "host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 900, 700,
                              nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  if (!host) GTEST_SKIP() << "no desktop to create windows on";
  Host table;
  Instance i(table, kTarnId);
  ASSERT_TRUE(i.ok());
  const auto* gui = i.ext<clap_plugin_gui_t>(CLAP_EXT_GUI);
  ASSERT_NE(gui, nullptr);
  const clap_plugin_t* p = i.plugin();
  EXPECT_FALSE(gui->is_api_supported(p, "x11", false));
  ASSERT_TRUE(gui->is_api_supported(p, "win32", false));
  EXPECT_EQ(i.ext<void>(CLAP_EXT_TIMER_SUPPORT), nullptr);
  ASSERT_TRUE(gui->create(p, "win32", false));
  ASSERT_TRUE(gui->set_scale(p, 1.0));
  std::uint32_t w = 0, h = 0;
  ASSERT_TRUE(gui->get_size(p, &w, &h));
  EXPECT_EQ(w, 736u);
  EXPECT_EQ(h, 464u);
  clap_window_t window{};
  window.api = "win32";
  window.win32 = host;
  ASSERT_TRUE(gui->set_parent(p, &window));
  ASSERT_TRUE(gui->show(p));
  pumpMessages(300);
  HWND child = GetWindow(host, GW_CHILD);
  ASSERT_NE(child, nullptr);
  RECT client{};
  GetClientRect(child, &client);
  EXPECT_EQ(client.right - client.left, 736);
  EXPECT_EQ(client.bottom - client.top, 464);
  EXPECT_TRUE(IsWindowVisible(child));
  gui->destroy(p);
  pumpMessages(50);
  EXPECT_EQ(GetWindow(host, GW_CHILD), nullptr);
  DestroyWindow(host);
  for (const std::string& f : table.hostFaults()) ADD_FAILURE() << "host rule broken: " << f;
}

#endif
