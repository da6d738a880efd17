// Folder enumeration and name collation on Windows.
#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <climits>

#include "wavio/folder_list.h"

namespace wavio {

std::vector<std::string> listResponseFiles(const std::string& folder, std::size_t limit) {
  std::vector<std::string> names;
  if (limit == 0) return names;
  // Every name, checked below: one search pattern cannot name several extensions.
  const std::string pattern = folder + "*";
  WIN32_FIND_DATAA data{};
  // The plain search runs on every Windows version hosts still use.
  HANDLE find = FindFirstFileA(pattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  constexpr DWORD skipped =
      FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DEVICE;
  try {
    do {
      if (data.dwFileAttributes & skipped) continue;
      std::string name(data.cFileName);
      // The long name decides, never a short 8.3 alias ("SAMPLE~1.WAV" for "sample.wave").
      if (!isResponseFileName(name)) continue;
      names.push_back(std::move(name));
      if (names.size() >= limit) break;
    } while (FindNextFileA(find, &data));
  } catch (...) {
    FindClose(find);
    throw;
  }
  FindClose(find);
  return names;
}

namespace {

int collate(const std::string& a, const std::string& b) {
  const int la = static_cast<int>(std::min<std::size_t>(a.size(), INT_MAX));
  const int lb = static_cast<int>(std::min<std::size_t>(b.size(), INT_MAX));
  int r = CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(), la, b.data(), lb);
  if (r == CSTR_LESS_THAN) return -1;
  if (r == CSTR_GREATER_THAN) return 1;
  return 0;
}

}  // namespace

// A stable merge sort: it stays in bounds even if a collation were not a strict
// weak order.
void sortFileNames(std::vector<std::string>& names) {
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    int c = collate(a, b);
    if (c != 0) return c < 0;
    return a < b;
  });
}

}  // namespace wavio

#endif
