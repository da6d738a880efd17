/*
 * Holds the names found by a folder scan, paints them as rows and turns a click back into a path.
 * Until ScanFolder has filled the entries the list is empty, and drawing and click lookup both
 * work from that stored state. Neither keeps a selection: the caller passes the current file on
 * each call.
 */
#include "wavio/file_selector.h"

#include <algorithm>
#include <vector>

void TGFileselector::ScanFolder(const std::string& FileName) {
  // Clears every slot, so that a shorter scan leaves no names of a longer one behind the new
  // count.
  for (std::string& e : Entries) e.clear();
  const std::vector<std::string> names = wavio::scanResponseFolder(FileName);
  EntryCount = static_cast<std::int32_t>(std::min<std::size_t>(names.size(), Entries.size()));
  std::copy_n(names.begin(), EntryCount, Entries.begin());
}

void TGFileselector::DrawList(gfx::Canvas& canvas, gfx::Point origin, int width,
                              const std::string& CurrentFile, std::int32_t& SelectedY) const {
  SelectedY = 0;
  const std::string current = wavio::trimBlanks(wavio::namePart(CurrentFile));
  const gfx::Rect control = gfx::boundsRect(origin.x, origin.y, width, ListHeight());

  canvas.font = gfx::Font{"MS Sans Serif", 8, kTextColor};
  canvas.pen = gfx::Pen{kListColor, 1, gfx::PenStyle::solid};
  canvas.brush = gfx::Brush{kListColor, gfx::BrushStyle::solid};
  canvas.rectangle(control);

  // Rows wholly outside the bitmap are only matched, not drawn: a long list is
  // mostly scrolled out of view.
  const int textHeight = canvas.textHeight("");
  const int visibleTop = 0, visibleBottom = canvas.height();
  for (std::int32_t i = 0; i < EntryCount; ++i) {
    const int top = origin.y + kRowHeight * i;
    const bool marked = wavio::trimBlanks(Entries[static_cast<std::size_t>(i)]) == current;
    // Set before the skip below, so a marked row outside the bitmap still reports its position; if
    // several names match, the last one wins.
    if (marked) SelectedY = kRowHeight * i;
    // With origin.y -170 and text 13 high, row 9 spans -17 to -2 and is skipped; row 10 starts at
    // 0 and is drawn.
    if (top + std::max(kMarkHeight, 1 + textHeight) <= visibleTop || top >= visibleBottom) continue;
    if (marked) {
      canvas.pen.color = kMarkColor;
      canvas.brush.color = kMarkColor;
      canvas.rectangle(origin.x, top, origin.x + width - 1, top + kMarkHeight);
    }
    // The text as stored, on the row's colour, cut at the control's edges.
    canvas.textRect(control, origin.x + kTextLeft, top + 1, Entries[static_cast<std::size_t>(i)]);
    canvas.pen.color = kListColor;
    canvas.brush.color = kListColor;
    canvas.font.color = kTextColor;
  }
}

bool TGFileselector::FileAt(std::int32_t Y, const std::string& CurrentFile,
                            std::string& FileName) const {
  const std::int32_t row = Y / kRowHeight;
  // The control is 2 pixels taller than its rows: with 3 entries, Y 51 and 52 give row 3 and are
  // refused.
  if (row < 0 || row >= EntryCount) {
    FileName.clear();
    return false;
  }
  FileName = wavio::folderPart(CurrentFile) + wavio::trimBlanks(Entries[static_cast<std::size_t>(row)]);
  return true;
}
