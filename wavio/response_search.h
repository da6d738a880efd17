// Finding a response whose stored path no longer exists: a project made on another
// machine, or a folder that moved. The search looks for a file of the same name (the
// stored path's last part, byte for byte: never another case, a longer or shorter name,
// or the name in a subfolder) in the response folders, in this order:
//   1. the folders of earlier successful loads in this process, the latest first;
//   2. the folders of TARN_RESPONSE_PATH (separated by ':', on Windows by ';');
//   3. the user's own folder: ~/.local/share/tarn/responses, on Windows
//      %APPDATA%\TARN\responses;
//   4. the installed library: on Linux share/tarn/responses of the prefix the plug-in
//      binary lies in (lib/lxvst/tarn.so, or lib/lv2/tarn.lv2/tarn.so in a bundle),
//      then that of the prefix the build was configured for; on Windows the folder
//      `responses` beside the DLL.
// The first file found wins.
//
// What the search takes from the process (the environment, the binary's location, the
// folders of earlier loads) is gathered into plain values first, so that the order and
// the matching can be tested without the machine's own settings.
//
// Folders are given and returned as folderPart gives them: with a separator at the end.
// Nothing here may run on the audio path: it reads the environment and the file system,
// allocates, and the history takes a lock.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "wavio/folder_list.h"

namespace wavio {

// The folders of earlier successful loads, the latest first, each once, at most
// `capacity` of them. Any non-audio thread; the operations lock a mutex of their own.
class ResponseFolderHistory {
 public:
  static constexpr std::size_t kCapacity = 16;
  explicit ResponseFolderHistory(std::size_t capacity = kCapacity, PathStyle style = nativePathStyle)
      : capacity_(capacity), style_(style) {}

  // Notes the folder of `loadedPath`, a response that has just been loaded; a path
  // without a folder part is not noted.
  void add(const std::string& loadedPath);
  std::vector<std::string> folders() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> folders_;
  std::size_t capacity_;
  PathStyle style_;
};

// The one history of the process, which every instance's successful loads add to.
ResponseFolderHistory& responseFolderHistory();

// What the search needs from the process, as plain text.
struct ResponseSearchEnvironment {
  std::string responsePath;  // the value of TARN_RESPONSE_PATH
  std::string home;          // HOME (not used on Windows)
  std::string appData;       // APPDATA (used on Windows only)
  std::string modulePath;    // the plug-in binary's own path, links resolved
  std::string configuredLibrary;  // the installed library of the configured prefix
};

// Loading or user-interface thread: the environment of this process. The module is
// the binary this code is linked into (the plug-in, or a program that links it).
ResponseSearchEnvironment processSearchEnvironment();

// Any thread: the folders to search, in order, each once: `earlier` first (a history's
// folders), then those the environment names. Empty entries of TARN_RESPONSE_PATH and
// relative ones (which would depend on the host's working folder) are left out.
std::vector<std::string> responseSearchFolders(const ResponseSearchEnvironment& environment,
                                               const std::vector<std::string>& earlier,
                                               PathStyle style = nativePathStyle);

// Any thread: the candidates for the installed library, the likeliest first.
std::vector<std::string> installedLibraryFolders(const ResponseSearchEnvironment& environment,
                                                 PathStyle style = nativePathStyle);

// Loading thread: the first file named as the last part of `missingPath` in
// `folders`, as a whole path; empty when there is none. On Linux the name is also cut
// at a backslash, so that a project from Windows ("C:\IR\hall.wav") finds hall.wav.
std::string findResponse(const std::string& missingPath, const std::vector<std::string>& folders,
                         PathStyle style = nativePathStyle);

// Loading thread: the same, in the folders of this process: its history and its
// environment.
std::string findResponse(const std::string& missingPath);

// User-interface thread: the installed library's folder that exists (the open dialog
// starts there when no response is loaded); empty when none does.
std::string installedResponseFolder(const ResponseSearchEnvironment& environment,
                                    PathStyle style = nativePathStyle);
std::string installedResponseFolder();

// Any thread; reads the file system: true when `folder` holds an entry named exactly
// `name` (bytes compared, whatever the file system thinks of case or short names)
// that is a regular file or a link to one.
bool folderHoldsFile(const std::string& folder, const std::string& name);

// Any thread; reads the file system: true when `folder` names an existing directory.
bool folderExists(const std::string& folder);

// Any thread: the path of the binary this code is linked into (the plug-in, or the
// program), links resolved; empty when it cannot be told.
std::string thisBinaryPath();

}  // namespace wavio
