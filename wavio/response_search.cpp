// The platform-independent half of the response search: the order of the folders,
// where the installed library lies relative to the binary, and the name match.
#include "wavio/response_search.h"

#include <algorithm>
#include <cstdlib>

namespace wavio {

namespace {

char separatorOf(PathStyle style) { return style == PathStyle::windows ? '\\' : '/'; }

// An empty folder stays empty: adding a separator would turn an unset value into the root.
std::string asFolder(std::string folder, PathStyle style) {
  if (!folder.empty() && !isPathSeparator(folder.back(), style)) folder += separatorOf(style);
  return folder;
}

// On Windows "C:IR" and "\IR" do not count, since they still depend on the current folder or
// drive; "C:/IR" and "\\server\IR" do.
bool isAbsolute(const std::string& path, PathStyle style) {
  if (style == PathStyle::posix) return !path.empty() && path[0] == '/';
  auto slash = [](char c) { return c == '\\' || c == '/'; };
  const bool drive = path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                     path[1] == ':' && slash(path[2]);
  const bool share = path.size() >= 2 && slash(path[0]) && slash(path[1]);
  return drive || share;
}

// `folder` (with its final separator) without its last `levels` parts; empty when it
// has fewer parts than that.
std::string parentFolder(std::string folder, int levels, PathStyle style) {
  // Each pass drops the final separators and then the last part; folderPart leaves a separator at
  // the end for the next pass. Two levels up from "/usr/lib/clap/" is "/usr/".
  for (int i = 0; i < levels; ++i) {
    while (!folder.empty() && isPathSeparator(folder.back(), style)) folder.pop_back();
    if (folder.empty()) return {};
    folder = folderPart(folder, style);
    if (folder.empty()) return {};
  }
  return folder;
}

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string environmentValue(const char* name) {
  // getenv gives null for an unset variable, which must not reach the std::string; unset and empty
  // thus look the same to the callers.
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

void ResponseFolderHistory::add(const std::string& loadedPath) {
  const std::string folder = folderPart(loadedPath, style_);
  if (folder.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // Removing the old entry first moves a folder that is loaded from again to the front instead of
  // listing it twice: A, B, C becomes C, A, B after a load from C. The resize below then drops the
  // folders unused for longest.
  folders_.erase(std::remove(folders_.begin(), folders_.end(), folder), folders_.end());
  folders_.insert(folders_.begin(), folder);
  if (folders_.size() > capacity_) folders_.resize(capacity_);
}

// Returns a copy, so the caller can go through the folders, and touch the file system, without
// holding the lock.
std::vector<std::string> ResponseFolderHistory::folders() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return folders_;
}

void ResponseFolderHistory::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  folders_.clear();
}

ResponseFolderHistory& responseFolderHistory() {
  static ResponseFolderHistory history;
  return history;
}

ResponseSearchEnvironment processSearchEnvironment() {
  ResponseSearchEnvironment e;
  e.responsePath = environmentValue("TARN_RESPONSE_PATH");
  e.home = environmentValue("HOME");
  e.appData = environmentValue("APPDATA");
  e.modulePath = thisBinaryPath();
#if defined(TARN_INSTALLED_RESPONSE_DIR)
  // Without the macro this stays empty, and installedLibraryFolders drops it because an empty path
  // is not absolute.
  e.configuredLibrary = TARN_INSTALLED_RESPONSE_DIR;
#endif
  return e;
}

std::vector<std::string> installedLibraryFolders(const ResponseSearchEnvironment& environment,
                                                 PathStyle style) {
  std::vector<std::string> folders;
  const std::string binaryFolder = folderPart(environment.modulePath, style);
  if (!binaryFolder.empty()) {
    // A VST 3 module lies two folders inside its bundle: <bundle>.vst3/Contents/<arch>/.
    // The bundle stands where a plain binary would.
    const std::string sep = style == PathStyle::windows ? "\\" : "/";
    // The leading separator makes the whole part match, so a folder named "MyContents" does not
    // pass. Both levels must fit before the path counts as a bundle.
    const bool inVst3Bundle =
        endsWith(parentFolder(binaryFolder, 1, style), sep + "Contents" + sep) &&
        endsWith(parentFolder(binaryFolder, 2, style), ".vst3" + sep);
    const std::string folder = inVst3Bundle ? parentFolder(binaryFolder, 3, style) : binaryFolder;
    if (style == PathStyle::windows) {
      if (!folder.empty()) folders.push_back(folder + "responses\\");
    } else {
      // <prefix>/lib/lxvst/tarn.so, <prefix>/lib/clap/tarn.clap, <prefix>/lib/lv2/tarn.lv2/
      // tarn.so or <prefix>/lib/vst3/TARN.vst3/Contents/x86_64-linux/TARN.so in a bundle.
      std::string inner = binaryFolder;
      // binaryFolder is not empty here and ends in its separator, which has to go before the
      // ".lv2" test can see the folder's name.
      inner.pop_back();
      // Levels from the binary's folder up to the prefix:
      // "/usr/lib/vst3/TARN.vst3/Contents/x86_64-linux/" needs 5, "/usr/lib/lv2/tarn.lv2/" 3 and
      // "/usr/lib/clap/" 2, each ending at "/usr/".
      const int up = inVst3Bundle ? 5 : endsWith(inner, ".lv2") ? 3 : 2;
      const std::string prefix = parentFolder(binaryFolder, up, style);
      if (!prefix.empty()) folders.push_back(prefix + "share/tarn/responses/");
    }
  }
  const std::string configured = asFolder(environment.configuredLibrary, style);
  // The configured folder often equals the one derived from the binary when the plug-in runs from
  // its configured prefix; it is then listed once, in the earlier place.
  if (isAbsolute(configured, style) && std::find(folders.begin(), folders.end(), configured) == folders.end()) {
    folders.push_back(configured);
  }
  return folders;
}

std::vector<std::string> responseSearchFolders(const ResponseSearchEnvironment& environment,
                                               const std::vector<std::string>& earlier, PathStyle style) {
  std::vector<std::string> folders;
  auto add = [&](const std::string& folder) {
    // Applies to every source, the history included, and also drops empty entries.
    if (!isAbsolute(folder, style)) return;
    const std::string f = asFolder(folder, style);
    // Compared after asFolder, so "/a" and "/a/" count as one folder, and the first mention keeps
    // its place in the order.
    if (std::find(folders.begin(), folders.end(), f) == folders.end()) folders.push_back(f);
  };
  for (const std::string& f : earlier) add(f);

  const char listSeparator = style == PathStyle::windows ? ';' : ':';
  const std::string& list = environment.responsePath;
  // A last entry without a separator after it sets start to size + 1, which ends the loop.
  // "/a::/b" gives "/a", an empty entry that add drops, and "/b".
  for (std::size_t start = 0; start <= list.size();) {
    std::size_t end = list.find(listSeparator, start);
    if (end == std::string::npos) end = list.size();
    add(list.substr(start, end - start));
    start = end + 1;
  }

  if (style == PathStyle::windows) {
    if (!environment.appData.empty()) add(asFolder(environment.appData, style) + "TARN\\responses");
  } else if (!environment.home.empty()) {
    add(asFolder(environment.home, style) + ".local/share/tarn/responses");
  }

  for (const std::string& f : installedLibraryFolders(environment, style)) add(f);
  return folders;
}

std::string findResponse(const std::string& missingPath, const std::vector<std::string>& folders,
                         PathStyle style) {
  std::string name = namePart(missingPath, style);
  // A Windows path read on Linux: the name is what follows its last backslash. (A
  // Linux name may hold a backslash, but a stored path that does not exist and holds
  // one comes from Windows far more often than not.)
  if (style == PathStyle::posix) {
    const std::size_t backslash = name.rfind('\\');
    if (backslash != std::string::npos) name.erase(0, backslash + 1);
  }
  // A path that ends in a separator leaves no name, and the dot names stand for directories, not
  // files.
  if (name.empty() || name == "." || name == "..") return {};
  for (const std::string& folder : folders) {
    // The parts are joined as they are, so each folder must already end in a separator, as
    // responseSearchFolders ensures.
    if (folderHoldsFile(folder, name)) return folder + name;
  }
  return {};
}

// Gathers the environment and the history anew on each call, so loads made since the last search
// count. The history's lock is released before any folder is read.
std::string findResponse(const std::string& missingPath) {
  return findResponse(missingPath,
                      responseSearchFolders(processSearchEnvironment(), responseFolderHistory().folders()));
}

std::string installedResponseFolder(const ResponseSearchEnvironment& environment, PathStyle style) {
  // Candidates come likeliest first, so the configured library is returned only when the folder
  // found from the binary's place does not exist.
  for (const std::string& folder : installedLibraryFolders(environment, style)) {
    if (folderExists(folder)) return folder;
  }
  return {};
}

std::string installedResponseFolder() { return installedResponseFolder(processSearchEnvironment()); }

}  // namespace wavio
