// File existence, size and opening on Windows.
#if defined(_WIN32)

#include <fcntl.h>
#include <io.h>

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

OpenResult openRegularFile(const std::string& path, std::FILE*& file, std::int64_t& size) {
  file = nullptr;
  size = -1;
  if (path.empty()) return OpenResult::NoRegularFile;
  // One handle, opened for reading; its type is checked on the handle, so that
  // a pipe or a device ("NUL", "COM1") never passes for a file.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
      return OpenResult::Unreadable;
    if (error == ERROR_ACCESS_DENIED) {
      // Both a directory and a file without read permission answer so; only
      // the file is a regular file.
      const DWORD attributes = GetFileAttributesA(path.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return OpenResult::Unreadable;
    }
    return OpenResult::NoRegularFile;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    CloseHandle(h);
    return OpenResult::NoRegularFile;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    return OpenResult::Unreadable;
  }
  file = _fdopen(fd, "rb");
  if (!file) {
    _close(fd);  // closes the handle too
    return OpenResult::Unreadable;
  }
  size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                                   info.nFileSizeLow);
  return OpenResult::Opened;
}

#endif
