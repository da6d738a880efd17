// File existence and size on POSIX systems.
#if !defined(_WIN32)

#include <sys/stat.h>

#include "wavio/fileplatform.h"

namespace {

bool statRegular(const std::string& path, struct stat& info) {
  if (path.empty()) return false;
  // stat follows links, so a link to a regular file counts as that file.
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

bool fileExists(const std::string& path) {
  struct stat info {};
  return statRegular(path, info);
}

std::int64_t fileSize(const std::string& path) {
  struct stat info {};
  if (!statRegular(path, info)) return -1;
  return static_cast<std::int64_t>(info.st_size);
}

#endif
