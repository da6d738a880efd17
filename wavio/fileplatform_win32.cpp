// File existence and size on Windows.
#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "wavio/fileplatform.h"

namespace {

// Attributes and size of what `path` names. Opening the file follows symbolic links
// and tells devices ("NUL", "COM1") from files; a file that another program holds
// without sharing cannot be opened, and its directory entry answers instead.
bool queryRegular(const std::string& path, std::int64_t& size) {
  if (path.empty()) return false;
  HANDLE h = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
                    !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    CloseHandle(h);
    if (!ok) return false;
    size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                                     info.nFileSizeLow);
    return true;
  }
  if (GetLastError() != ERROR_SHARING_VIOLATION) return false;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return false;
  if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return false;
  size = static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) |
                                   data.nFileSizeLow);
  return true;
}

}  // namespace

bool fileExists(const std::string& path) {
  std::int64_t size = 0;
  return queryRegular(path, size);
}

std::int64_t fileSize(const std::string& path) {
  std::int64_t size = 0;
  return queryRegular(path, size) ? size : -1;
}

#endif
