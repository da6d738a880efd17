// The little the import needs from the file system: whether a named file exists
// and how large it is. Opening and reading go through <cstdio>, which every
// platform provides; only these two queries differ between systems
// (fileplatform_posix.cpp, fileplatform_win32.cpp).
//
// Paths are byte strings as the host and the file-name parameters hold them
// (the system's narrow encoding on Windows, UTF-8 elsewhere).
#pragma once

#include <cstdint>
#include <string>

// Any thread: true when `path` names an existing regular file (a link to one
// counts as the file); false for directories, devices, missing or empty paths.
bool fileExists(const std::string& path);

// Any thread: the size in bytes of the regular file `path`, or -1 when there is
// no such regular file.
std::int64_t fileSize(const std::string& path);
