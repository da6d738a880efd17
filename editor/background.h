// The editor's background picture, painted by code: a dark blue textured surface with
// raised bevelled frames around the areas of the layout (waveform, parameters, dry and
// wet bars, file list), a title area with the product name and a credits box, and the
// light grey key behind "Help".
#pragma once

#include "gfx/bitmap.h"

namespace editor_art {

constexpr int kBackgroundWidth = 736;
constexpr int kBackgroundHeight = 464;

// The credits box's last line names the plug-in format the editor is shown in.
constexpr const char* kVst2Credit = "VST 2 plug-in, free to use";
constexpr const char* kLv2Credit = "LV2 plug-in, free to use";
constexpr const char* kVst3Credit = "VST 3 plug-in, free to use";
constexpr const char* kClapCredit = "CLAP plug-in, free to use";
enum class CreditLine { vst2, lv2, vst3, clap };

// Any thread. Paints the whole picture into `bitmap`, which it resizes to 736 x 464
// units at `scale` pixels a unit, with `formatCredit` as the credits box's last line.
void PaintBackground(gfx::Bitmap& bitmap, const char* formatCredit = kVst2Credit,
                     double scale = 1.0);
// Any thread. The credits box's last line for a format.
const char* CreditText(CreditLine credit);

// Any thread. The picture with the credit line of a format, each painted once for
// the life of the program (at its first use) and then only read.
const gfx::Bitmap& BackgroundPicture(CreditLine credit);
// The same for the VST 2 or the LV2 plug-in.
inline const gfx::Bitmap& BackgroundPicture(bool lv2 = false) {
  return BackgroundPicture(lv2 ? CreditLine::lv2 : CreditLine::vst2);
}

}  // namespace editor_art
