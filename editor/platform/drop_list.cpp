/*
 * Turns a dropped list of URIs, one a line, into local paths. PathsOfUriList() splits the text and
 * skips blank and comment lines; pathOfUri() checks scheme and host and decodes the rest. A line
 * that names no local path still yields an empty entry, so the result has as many entries as the
 * list has URIs.
 */
#include <string>
#include <string_view>
#include <vector>

#include "editor/platform/window_backend.h"

namespace platform {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The local path a file URI names ("file:///path", "file://localhost/path"), its %XX
// escapes decoded; "" for any other URI, or one that decodes to a NUL.
std::string pathOfUri(std::string_view uri) {
  constexpr std::string_view scheme = "file://";
  if (uri.size() < scheme.size()) return {};
  for (std::size_t i = 0; i < scheme.size(); ++i)
    if (static_cast<char>(uri[i] | (i < 4 ? 0x20 : 0)) != scheme[i]) return {};
  uri.remove_prefix(scheme.size());
  const std::size_t slash = uri.find('/');
  if (slash == std::string_view::npos) return {};
  const std::string_view host = uri.substr(0, slash);
  if (!host.empty() && host != "localhost") return {};
  uri.remove_prefix(slash);
  std::string path;
  for (std::size_t i = 0; i < uri.size(); ++i) {
    // "%20" becomes 2 * 16 + 0 = 32, a blank; a % without two hex digits after it is kept as it
    // stands.
    if (uri[i] == '%' && i + 2 < uri.size()) {
      const int hi = hexValue(uri[i + 1]), lo = hexValue(uri[i + 2]);
      if (hi >= 0 && lo >= 0) {
        const char c = static_cast<char>(hi * 16 + lo);
        if (c == '\0') return {};
        path.push_back(c);
        i += 2;
        continue;
      }
    }
    path.push_back(uri[i]);
  }
  return path;
}

}  // namespace

std::vector<std::string> PathsOfUriList(std::string_view text) {
  std::vector<std::string> paths;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    paths.push_back(pathOfUri(line));
  }
  return paths;
}

}  // namespace platform
