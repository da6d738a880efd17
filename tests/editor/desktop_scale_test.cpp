// The scale an X11 desktop asks for, from its resources and GDK_SCALE.
#include <gtest/gtest.h>

#include "editor/platform/window_backend.h"

namespace {

TEST(DesktopScale, XftDpiThenGdkScaleThenOne) {
  struct Case {
    const char* resources;
    const char* gdk;
    double scale;
  };
  const Case cases[] = {
      {"Xft.dpi:\t192\nXft.antialias:\t1\n", nullptr, 2.0},
      {"Xft.antialias:1\nXft.dpi:  144\n", "3", 1.5},  // the resource before GDK_SCALE
      {"Xft.dpi:\t120\n", nullptr, 1.25},
      {"Xft.dpi:\t100\n", nullptr, 1.0},   // to the nearest quarter
      {"Xft.dpi:\t72\n", nullptr, 1.0},    // never below 1
      {"Xft.dpi:\t960\n", nullptr, 4.0},   // nor above 4
      {"Xft.dpix:\t192\n", "2", 2.0},      // another name: GDK_SCALE
      {"Xft.dpi:\tlarge\n", nullptr, 1.0},  // no number
      {nullptr, "2", 2.0},
      {nullptr, "2x", 1.0},
      {"", "", 1.0},
      {nullptr, nullptr, 1.0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::X11DesktopScale(c.resources, c.gdk), c.scale)
        << (c.resources ? c.resources : "(none)") << " / " << (c.gdk ? c.gdk : "(none)");
}

}  // namespace
