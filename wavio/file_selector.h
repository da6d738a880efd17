// The editor's file list: the response files (WAV, AIFF, FLAC) that lie in the
// folder of the response in use, drawn as rows of 17 pixels with the current file
// marked, and the mapping of a click in the list back to a path.
//
// The list is drawn as a control of its own, `width` pixels wide and ListHeight()
// high, whose top-left corner the caller places anywhere on a canvas; a list
// taller than its scroll box is drawn whole into the control's bitmap (or at a
// negative origin into a bitmap of the visible part: rows wholly outside the
// bitmap are skipped) and the caller shows the part that is scrolled into view.
//
// Threads: the user-interface thread only. ScanFolder reads the file system and
// everything allocates, so nothing here may run on the audio path.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "gfx/canvas.h"
#include "gfx/color.h"
#include "wavio/folder_list.h"

class TGFileselector {
 public:
  static constexpr std::int32_t kMaxEntries = static_cast<std::int32_t>(wavio::maxFolderEntries);
  static constexpr int kRowHeight = 17;   // row i begins at y = 17 i
  static constexpr int kMarkHeight = 15;  // pixel rows of the marked entry's bar
  static constexpr int kTextLeft = 4;
  static constexpr gfx::Color kListColor = gfx::rgb(46, 43, 113);
  static constexpr gfx::Color kMarkColor = gfx::rgb(0, 98, 196);
  static constexpr gfx::Color kTextColor = gfx::clWhite;

  // An empty selector: EntryCount 0.
  TGFileselector() = default;

  // Replaces the entries by the response files (isResponseFileName) of the folder
  // part of `FileName` (letters of either case, no directories, hidden or system
  // entries), at most kMaxEntries of them in the order the folder lists them, then
  // sorted without regard to case in the user's collation. A missing folder gives no
  // entries.
  void ScanFolder(const std::string& FileName);

  // The list control's height for the current entries: 17 EntryCount + 2.
  int ListHeight() const { return kRowHeight * EntryCount + 2; }

  // Paints the list control with its top-left corner at `origin` of the canvas's
  // bitmap, `width` pixels wide and ListHeight() high, and nothing outside that
  // rectangle. The entry whose trimmed name equals the trimmed name part of
  // `CurrentFile` (case-sensitive) is marked; `SelectedY` receives its row's top
  // in the control's coordinates, or 0 when no entry matches. The canvas's pen,
  // brush and font are left as the list's drawing set them.
  void DrawList(gfx::Canvas& canvas, gfx::Point origin, int width, const std::string& CurrentFile,
                std::int32_t& SelectedY) const;

  // Maps `Y` (the control's coordinates) to an entry: row Y / 17, truncated toward
  // zero, so that -16 to 16 give the first entry. On success `FileName` is the
  // folder part of `CurrentFile` followed by the entry's trimmed name (the folder
  // of the response in use, not of the scan) and the result is true; otherwise
  // `FileName` is empty and the result false.
  bool FileAt(std::int32_t Y, const std::string& CurrentFile, std::string& FileName) const;

  // The bare names in sorted order; only the first EntryCount are in use, the
  // rest are empty.
  std::array<std::string, kMaxEntries> Entries;
  std::int32_t EntryCount = 0;
};
