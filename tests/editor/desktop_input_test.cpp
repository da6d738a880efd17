// What the desktop tells the editor in its own terms: the scale an X11 desktop asks for
// (its resources, GDK_SCALE), the keys hosts pass on by their virtual codes, and the
// paths of a dropped URI list.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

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

TEST(VirtualKeys, TheCodesHostsPassOn) {
  using platform::Key;
  const std::pair<int, Key> cases[] = {{4, Key::enter}, {19, Key::enter}, {9, Key::end},
                                       {10, Key::home}, {12, Key::up},     {14, Key::down},
                                       {11, Key::other}, {0, Key::other},  {-1, Key::other}};
  for (const auto& [code, key] : cases) EXPECT_EQ(platform::KeyOfVirtualCode(code), key) << code;
}

TEST(DroppedUris, LocalFilesGiveTheirPathsAndAnythingElseNone) {
  using Paths = std::vector<std::string>;
  struct Case {
    const char* list;
    Paths paths;
  };
  const Case cases[] = {
      {"file:///home/u/Concert%20Hall.wav\r\n", {"/home/u/Concert Hall.wav"}},
      {"file://localhost/tmp/a.wav", {"/tmp/a.wav"}},  // no line end after the last
      {"FILE:///tmp/a.wav\n", {"/tmp/a.wav"}},          // the scheme in any case
      {"# a comment\r\nfile:///a.wav\r\nfile:///b.flac\r\n", {"/a.wav", "/b.flac"}},
      {"file:///caf%C3%A9.wav\n", {"/caf\xC3\xA9.wav"}},
      {"file:///100%.wav\n", {"/100%.wav"}},          // a lone % stays
      {"file:///a%00b.wav\n", {""}},                  // a NUL in a name: no path
      {"file://otherhost/a.wav\n", {""}},             // another machine's file
      {"https://example.org/a.wav\n", {""}},
      {"/tmp/a.wav\n", {""}},                         // no URI at all
      {"\r\n\r\n", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::PathsOfUriList(c.list), c.paths) << c.list;
}

}  // namespace
