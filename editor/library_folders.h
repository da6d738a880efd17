// The folders the file list reaches without a dialog: below the responses of the folder
// it shows come rows for the folder above it, its subfolders, and the shortcuts to the
// installed response library and the user's own responses folder
// (~/.local/share/tarn/responses, %APPDATA%\TARN\responses). A click on such a row lists
// that folder; nothing loads until a response is picked.
//
// Threads: the user-interface thread (reads the file system).
#pragma once

#include <functional>
#include <string>
#include <vector>

struct TFolderRow {
  std::string label;   // as the list shows it: "[..]", "[Strings]", "[Response library]"
  std::string folder;  // the folder it lists, ending with a separator
};

// The shortcuts that exist on this machine, the library first.
std::vector<TFolderRow> LibraryShortcuts();
// Replaces LibraryShortcuts for the rest of the process (tests: folders of their own, or
// none); an empty function puts the machine's back.
void SetLibraryShortcuts(std::function<std::vector<TFolderRow>()> shortcuts);

// The rows below the responses of `folder` (ending with a separator; "" for none): the
// folder above it, its subfolders (no hidden ones, sorted without regard to case, at
// most 256), then the shortcuts that lead elsewhere.
std::vector<TFolderRow> FolderRows(const std::string& folder);
