/*
 * Builds the rows of a folder list: a link to the folder above, the subfolders by name, then
 * shortcuts. FolderRows gets the shortcuts from LibraryShortcuts, which hands over to the function
 * stored by SetLibraryShortcuts if there is one.
 */
#include "editor/library_folders.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "wavio/folder_list.h"
#include "wavio/response_search.h"

namespace {

constexpr std::size_t kMaxSubfolders = 256;

#if defined(_WIN32)
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

std::string withSeparator(std::string folder) {
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += kSeparator;
  return folder;
}

std::function<std::vector<TFolderRow>()>& override() {
  static std::function<std::vector<TFolderRow>()> shortcuts;
  return shortcuts;
}

std::string lower(const std::string& s) {
  std::string l = s;
  // std::tolower is undefined for negative values other than EOF, which a plain char can hold.
  for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return l;
}

}  // namespace

std::vector<TFolderRow> LibraryShortcuts() {
  if (override()) return override()();
  std::vector<TFolderRow> rows;
  const std::string library = wavio::installedResponseFolder();
  if (!library.empty()) rows.push_back({"[Response library]", withSeparator(library)});
  const wavio::ResponseSearchEnvironment env = wavio::processSearchEnvironment();
#if defined(_WIN32)
  const std::string own = env.appData.empty() ? "" : env.appData + "\\TARN\\responses";
#else
  const std::string own = env.home.empty() ? "" : env.home + "/.local/share/tarn/responses";
#endif
  if (!own.empty() && wavio::folderExists(own))
    rows.push_back({"[My responses]", withSeparator(own)});
  return rows;
}

// An empty function brings the built-in rows back.
void SetLibraryShortcuts(std::function<std::vector<TFolderRow>()> shortcuts) {
  override() = std::move(shortcuts);
}

// A non-empty folder must end in a separator: its last character is cut off to find the parent, so
// "/a/b/" is looked up as "/a/b", and subfolder names are appended directly.
std::vector<TFolderRow> FolderRows(const std::string& folder) {
  std::vector<TFolderRow> rows;
  if (!folder.empty()) {
    // The folder above: the folder part of the folder without its last separator.
    const std::string parent = wavio::folderPart(folder.substr(0, folder.size() - 1));
    if (!parent.empty() && parent != folder) rows.push_back({"[..]", parent});
    std::vector<std::string> names;
    std::error_code ec;
    // The error code keeps an unreadable folder from throwing; the loop just ends. The limit
    // applies before sorting, so in a larger folder the directory's own order decides which 256
    // names appear.
    for (std::filesystem::directory_iterator it(std::filesystem::path(folder), ec), end;
         !ec && it != end && names.size() < kMaxSubfolders; it.increment(ec)) {
      // A separate error code lets one unreadable entry be skipped without ending the loop.
      std::error_code typeError;
      if (!it->is_directory(typeError) || typeError) continue;
      const std::string name = it->path().filename().string();
      if (name.empty() || name[0] == '.') continue;
      names.push_back(name);
    }
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return lower(a) < lower(b); });
    for (const std::string& name : names)
      rows.push_back({"[" + name + "]", folder + name + kSeparator});
  }
  // The open folder gets no shortcut to itself; the match is exact text.
  for (const TFolderRow& shortcut : LibraryShortcuts())
    if (shortcut.folder != folder) rows.push_back(shortcut);
  return rows;
}
