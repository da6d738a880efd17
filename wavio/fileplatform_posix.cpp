// File existence, size and opening on POSIX systems.
#if !defined(_WIN32)

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

OpenResult openRegularFile(const std::string& path, std::FILE*& file, std::int64_t& size) {
  file = nullptr;
  size = -1;
  // A name that does not name a regular file now is not opened at all: opening
  // some devices has effects of its own.
  if (!fileExists(path)) return OpenResult::NoRegularFile;
  // The name may name something else by the time of the open. Without blocking,
  // a FIFO or a device opens at once (or fails), and the descriptor tells what
  // it is.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    const bool gone = error == ENOENT || error == ENOTDIR || error == ELOOP ||
                      error == ENAMETOOLONG || error == ENXIO || error == ENODEV ||
                      error == EISDIR;
    return gone ? OpenResult::NoRegularFile : OpenResult::Unreadable;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return OpenResult::NoRegularFile;
  }
  // Reads of a regular file do not look at the flag; it is cleared all the same.
  const int flags = fcntl(fd, F_GETFL);
  if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  file = fdopen(fd, "rb");
  if (!file) {
    ::close(fd);
    return OpenResult::Unreadable;
  }
  size = static_cast<std::int64_t>(info.st_size);
  return OpenResult::Opened;
}

#endif
