// The response search's file-system queries and the DLL's own path on Windows.
#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <vector>

#include "wavio/fileplatform.h"
#include "wavio/response_search.h"

namespace wavio {

bool folderHoldsFile(const std::string& folder, const std::string& name) {
  if (folder.empty() || name.empty()) return false;
  const std::string path = folder + name;
  if (!fileExists(path)) return false;
  // Windows matches names without regard to case, and a long name by its short 8.3
  // alias: the entry found must carry exactly the name asked for.
  WIN32_FIND_DATAA data{};
  HANDLE find = FindFirstFileA(path.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  bool found = false;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name == data.cFileName) {
      found = true;
      break;
    }
  } while (FindNextFileA(find, &data));
  FindClose(find);
  return found;
}

bool folderExists(const std::string& folder) {
  if (folder.empty()) return false;
  const DWORD attributes = GetFileAttributesA(folder.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string thisBinaryPath() {
  HMODULE module = nullptr;
  // The module that holds this function: the plug-in DLL, not the host's program.
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCSTR>(&thisBinaryPath), &module)) {
    return {};
  }
  std::vector<char> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameA(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return std::string(buffer.data(), n);
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace wavio

#endif
