// The platform-independent half of the folder list: the path splits, the name
// match and the folder scan built on the platform's enumeration.
#include "wavio/folder_list.h"

#include <algorithm>

namespace wavio {

bool isPathSeparator(char c, PathStyle style) {
  if (c == '/') return true;
  return style == PathStyle::windows && (c == '\\' || c == ':');
}

namespace {

// Index just past the last separator; 0 when there is none.
std::size_t nameStart(const std::string& path, PathStyle style) {
  // The index runs one past the character tested, so the unsigned count stops at 0 without
  // wrapping and the value returned is the folder part's length: "C:a.wav" gives 2 under the
  // Windows rule and 0 under the POSIX one.
  for (std::size_t i = path.size(); i > 0; --i) {
    if (isPathSeparator(path[i - 1], style)) return i;
  }
  return 0;
}

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// Cuts at the same index as namePart, so the two results joined give the path back unchanged.
std::string folderPart(const std::string& path, PathStyle style) {
  return path.substr(0, nameStart(path, style));
}

std::string namePart(const std::string& path, PathStyle style) {
  return path.substr(nameStart(path, style));
}

std::string trimBlanks(const std::string& text) {
  // Compared as unsigned: where char is signed, bytes from 128 up, as in UTF-8 letters, would be
  // negative and be trimmed as blanks.
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  std::size_t first = 0, last = text.size();
  while (first < last && blank(text[first])) ++first;
  while (last > first && blank(text[last - 1])) --last;
  return text.substr(first, last - first);
}

bool isResponseFileName(const std::string& name) {
  static constexpr const char* extensions[] = {".wav", ".aif", ".aiff", ".aifc", ".flac"};
  for (const char* extension : extensions) {
    const std::size_t n = std::char_traits<char>::length(extension);
    // Without this the unsigned name.size() - n below would wrap for a name shorter than the
    // extension.
    if (name.size() < n) continue;
    bool same = true;
    for (std::size_t i = 0; i < n && same; ++i)
      same = asciiLower(name[name.size() - n + i]) == extension[i];
    if (same) return true;
  }
  return false;
}

std::vector<std::string> scanResponseFolder(const std::string& fileName) {
  std::vector<std::string> names = listResponseFiles(folderPart(fileName), maxFolderEntries);
  sortFileNames(names);
  return names;
}

}  // namespace wavio
