/*
 * Turns what a desktop says about its density into a scale for the editor, in quarter steps from 1
 * to 4, and translates numeric key codes into Key values. Dots per inch and a whole factor both
 * end in quartered(), which rounds them and holds them to that range.
 */
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "editor/platform/window_backend.h"

namespace platform {

namespace {

constexpr double kLowest = 1.0;
constexpr double kHighest = 4.0;

double quartered(double scale) {
  if (!(scale > 0.0)) return 1.0;  // NaN and nonsense too
  // 110 dpi is 1.146; times 4 it rounds to 5, giving 1.25. 100 dpi rounds back to 1.
  const double q = std::round(scale * 4.0) / 4.0;
  return q < kLowest ? kLowest : q > kHighest ? kHighest : q;
}

// The value of resource `name` ("Xft.dpi") in X resource text: lines of "name:value",
// blanks around the value allowed; the last line of that name counts.
bool resourceValue(std::string_view text, std::string_view name, double& value) {
  bool found = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    // A longer name that begins the same passes here and fails at the colon test below.
    if (line.substr(0, name.size()) != name) continue;
    line.remove_prefix(name.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty() || line.front() != ':') continue;
    line.remove_prefix(1);
    // strtod needs a terminated string; run on the view it could read on into the next line.
    const std::string number(line);
    char* stop = nullptr;
    const double v = std::strtod(number.c_str(), &stop);
    if (stop == number.c_str() || !(v > 0.0)) continue;
    value = v;
    found = true;
  }
  return found;
}

}  // namespace

Key KeyOfVirtualCode(int code) {
  switch (code) {
    case 4:
    case 19:
      return Key::enter;
    case 9:
      return Key::end;
    case 10:
      return Key::home;
    case 12:
      return Key::up;
    case 14:
      return Key::down;
    default:
      return Key::other;
  }
}

double ScaleOfDpi(double dpi) { return quartered(dpi / 96.0); }

double X11DesktopScale(const char* resources, const char* gdkScale) {
  double dpi = 0.0;
  // A usable Xft.dpi wins even when it gives 1; gdkScale is then not read.
  if (resources && resourceValue(resources, "Xft.dpi", dpi)) return ScaleOfDpi(dpi);
  if (gdkScale && *gdkScale) {
    char* stop = nullptr;
    const long whole = std::strtol(gdkScale, &stop, 10);
    // The whole string must be a number: "2" gives 2, "1.5" stops at the point and is ignored, "8"
    // is held to 4.
    if (*stop == '\0' && whole > 0) return quartered(static_cast<double>(whole));
  }
  return 1.0;
}

}  // namespace platform
