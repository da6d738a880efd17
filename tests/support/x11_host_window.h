// What the X11 cases share: the display of the virtual server the x11 stage starts
// (DISPLAY), a mapped 800 x 600 window that stands for the host's window, and clicks.
#pragma once

#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace testsupport {

// Opens the display and the host window, or says why not: skipped without DISPLAY, a
// failure when the server cannot be reached.
inline void openHostWindow(Display*& display, ::Window& host) {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) GTEST_SKIP() << "DISPLAY is not set: no X server to test against";
  // A server started without -noreset resets when its last client leaves and refuses
  // connections for a moment.
  for (int i = 0; i < 100 && !display; ++i) {
    display = XOpenDisplay(nullptr);
    if (!display) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_NE(display, nullptr) << "DISPLAY is set but the server cannot be reached";
  const int screen = DefaultScreen(display);
  host = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 800, 600, 0,
                             BlackPixel(display, screen), BlackPixel(display, screen));
  XMapWindow(display, host);
  XSync(display, False);
}

// A press and a release of `button` at (x, y) of `window`, delivered through the
// server as a real pointer's would be.
inline void sendClick(Display* display, ::Window window, int x, int y,
                      unsigned button = Button1) {
  for (int type : {ButtonPress, ButtonRelease}) {
    XEvent e{};
    e.xbutton.type = type;
    e.xbutton.display = display;
    e.xbutton.window = window;
    e.xbutton.button = button;
    e.xbutton.x = x;
    e.xbutton.y = y;
    e.xbutton.same_screen = True;
    XSendEvent(display, window, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask,
               &e);
  }
  XFlush(display);
}

inline void closeHostWindow(Display*& display, ::Window& host) {
  if (!display) return;
  if (host) XDestroyWindow(display, host);
  XCloseDisplay(display);
  display = nullptr;
  host = 0;
}

}  // namespace testsupport
