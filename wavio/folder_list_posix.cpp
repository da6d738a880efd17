// Folder enumeration and name collation on POSIX systems.
#if !defined(_WIN32)

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "wavio/folder_list.h"

namespace wavio {

std::vector<std::string> listResponseFiles(const std::string& folder, std::size_t limit) {
  std::vector<std::string> names;
  if (limit == 0) return names;
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return names;
  try {
    while (const dirent* entry = readdir(dir)) {
      const char* name = entry->d_name;
      // A leading dot is what marks a hidden entry here; it also covers "." and "..".
      if (name[0] == '.') continue;
      std::string bare(name);
      if (!isResponseFileName(bare)) continue;
      // stat follows links, so a link to a file counts as that file; directories,
      // devices, pipes, sockets and dangling links do not count.
      struct stat info {};
      if (stat((folder + bare).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
      names.push_back(std::move(bare));
      if (names.size() >= limit) break;
    }
  } catch (...) {
    closedir(dir);
    throw;
  }
  closedir(dir);
  return names;
}

namespace {

std::string foldCase(const std::string& s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

// A stable merge sort: it stays in bounds even if a collation were not a strict
// weak order.
void sortFileNames(std::vector<std::string>& names) {
  struct Keyed {
    std::string key;
    std::string name;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(names.size());
  for (std::string& n : names) keyed.push_back({foldCase(n), std::move(n)});
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    int c = std::strcoll(a.key.c_str(), b.key.c_str());
    if (c != 0) return c < 0;
    return a.name < b.name;
  });
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = std::move(keyed[i].name);
}

}  // namespace wavio

#endif
