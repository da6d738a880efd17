// The response search's file-system queries and the binary's own path on POSIX systems.
#if !defined(_WIN32)

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "wavio/fileplatform.h"
#include "wavio/response_search.h"

namespace wavio {

bool folderHoldsFile(const std::string& folder, const std::string& name) {
  if (folder.empty() || name.empty() || !fileExists(folder + name)) return false;
  // The open above may have matched another name on a file system that ignores case
  // (a FAT stick, a share): only an entry of exactly this name counts.
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  bool found = false;
  while (const dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, name.c_str()) == 0) {
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

bool folderExists(const std::string& folder) {
  struct stat info;
  return !folder.empty() && stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string thisBinaryPath() {
  Dl_info info{};
  // Any function of this binary tells where the loader found it.
  if (dladdr(reinterpret_cast<void*>(&thisBinaryPath), &info) == 0 || !info.dli_fname || !*info.dli_fname) {
    return {};
  }
  // A plug-in linked into a host's folder (~/.vst/tarn.so -> /usr/lib/lxvst/tarn.so)
  // finds the library of the prefix it was installed in.
  char* resolved = realpath(info.dli_fname, nullptr);
  if (!resolved) return {};
  std::string path(resolved);
  std::free(resolved);
  return path;
}

}  // namespace wavio

#endif
