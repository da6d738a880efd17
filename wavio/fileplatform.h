// The little the import needs from the file system: whether a named file exists,
// how large it is, and opening it for reading. Reading goes through <cstdio>;
// the queries and the open differ between systems (fileplatform_posix.cpp,
// fileplatform_win32.cpp).
//
// Paths are byte strings as the host and the file-name parameters hold them
// (the system's narrow encoding on Windows, UTF-8 elsewhere).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Any thread: true when `path` names an existing regular file (a link to one
// counts as the file); false for directories, devices, missing or empty paths.
bool fileExists(const std::string& path);

// Any thread: the size in bytes of the regular file `path`, or -1 when there is
// no such regular file.
std::int64_t fileSize(const std::string& path);

enum class OpenResult {
  Opened,         // file and size are set
  NoRegularFile,  // missing, empty path, or a directory, device, FIFO or socket
  Unreadable,     // a regular file that cannot be opened for reading (permissions, sharing)
};

// Any thread; may block on a slow disk but never on a FIFO or a device: opens
// `path` for binary reading with one open and checks on what was opened, not
// on the name, that it is a regular file (a link to one counts as the file), so
// that a path swapped for a FIFO or a device between a check and the open
// cannot block the caller. On Opened the caller owns `file` and closes it.
OpenResult openRegularFile(const std::string& path, std::FILE*& file, std::int64_t& size);
