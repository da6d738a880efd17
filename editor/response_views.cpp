#include "editor/response_views.h"

#include "dsp/wavfile.h"
#include "editor/form_controls.h"
#include "wavio/folder_list.h"

namespace {

// Without leading and trailing blanks and control characters.
std::string trimmed(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

}  // namespace

namespace response_views {

void DrawResponse(TWAVfile&, gfx::Bitmap&) {}

void DrawEnvelopePreview(TWAVfile&, gfx::Bitmap&, float, float, float, float, float) {}

void DrawFileName(TWAVfile& store, gfx::Bitmap& box) {
  gfx::Canvas c(box);
  c.brush.style = gfx::BrushStyle::clear;
  c.font.name = "MS Sans Serif";
  c.font.size = 9;
  c.font.color = gfx::clWhite;
  const std::string text = trimmed(store.fileName);
  const int w = c.textWidth(text);
  c.textRect(gfx::Rect{0, 0, box.width() - 10, box.height()}, box.width() - w - 10, 0, text);
}

}  // namespace response_views

void TFileList::ScanFolder(const std::string& fileName) {
  entries_ = wavio::scanWaveFolder(fileName);
}

std::int32_t TFileList::DrawList(TPaintBox& box, const std::string& currentFile) {
  box.SetBounds(box.Left(), box.Top(), box.Width(), kRowHeight * EntryCount() + 2);
  std::int32_t selected = 0;
  box.DrawNow([&](gfx::Canvas& c) { selected = PaintList(c, currentFile); });
  return selected;
}

std::int32_t TFileList::PaintList(gfx::Canvas& c, const std::string& currentFile) const {
  constexpr gfx::Color kDark = gfx::rgb(46, 43, 113), kMarked = gfx::rgb(0, 98, 196);
  const std::string current = trimmed(wavio::namePart(currentFile));
  const int width = c.bitmap().width();
  std::int32_t selected = 0;
  c.font.name = "MS Sans Serif";
  c.font.size = 8;
  c.font.color = gfx::clWhite;
  c.pen.color = kDark;
  c.brush.color = kDark;
  c.brush.style = gfx::BrushStyle::solid;
  c.rectangle(0, 0, width, c.bitmap().height());
  for (std::int32_t i = 0; i < EntryCount(); ++i) {
    const std::string& entry = entries_[static_cast<std::size_t>(i)];
    if (trimmed(entry) == current) {
      selected = kRowHeight * i;
      c.pen.color = kMarked;
      c.brush.color = kMarked;
      c.rectangle(0, kRowHeight * i, width - 1, kRowHeight * i + 15);
    }
    c.textOut(4, kRowHeight * i + 1, entry);
    c.pen.color = kDark;
    c.brush.color = kDark;
  }
  return selected;
}

bool TFileList::FileAt(int y, const std::string& currentFile, std::string& fileName) const {
  const int row = y / kRowHeight;
  fileName.clear();
  if (row < 0 || row >= EntryCount()) return false;
  fileName = wavio::folderPart(currentFile) + trimmed(entries_[static_cast<std::size_t>(row)]);
  return true;
}
