// What the window shows of the response store and of the response's folder: the
// waveform with its envelope, the envelope preview while a shaping slider is dragged, the
// file name line, and the list of the folder's WAV files with its click mapping.
//
// Threads: user-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gfx/bitmap.h"
#include "gfx/canvas.h"

class TWAVfile;
class TPaintBox;

namespace response_views {

// The prepared response of both channels, its envelope and its length and rate, into a
// bitmap that already holds the picture under the waveform box.
void DrawResponse(TWAVfile& store, gfx::Bitmap& bitmap);
// The envelope curves of slider values still being dragged, with the same texts.
void DrawEnvelopePreview(TWAVfile& store, gfx::Bitmap& bitmap, float stereo, float length,
                         float envelope, float attackTime, float attackLevel);
// The loaded file's path, right-aligned, onto the file name line's picture.
void DrawFileName(TWAVfile& store, gfx::Bitmap& box);

}  // namespace response_views

// The list of the WAV files in the response's folder, as the window's file list shows
// it: a row of 17 pixels per entry, the current file marked.
class TFileList {
 public:
  static constexpr int kRowHeight = 17;

  // Replaces the entries by the WAV files of the folder part of `fileName`.
  void ScanFolder(const std::string& fileName);
  // Sizes `box` to the list and paints it at once; the result is the top y of the row
  // of `currentFile`, or 0 when no row matches.
  std::int32_t DrawList(TPaintBox& box, const std::string& currentFile);
  // Paints the list into `canvas` (the box's picture, already sized).
  std::int32_t PaintList(gfx::Canvas& canvas, const std::string& currentFile) const;
  // The folder of `currentFile` joined with the entry at `y`, when there is one.
  bool FileAt(int y, const std::string& currentFile, std::string& fileName) const;
  std::int32_t EntryCount() const { return static_cast<std::int32_t>(entries_.size()); }

 private:
  std::vector<std::string> entries_;
};
