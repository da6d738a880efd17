// The editor's background picture, painted by code: a dark blue textured surface with
// raised bevelled frames around the areas of the layout (waveform, parameters, dry and
// wet bars, file list), a title area with the product name and a credits box, and the
// light grey key behind "Help".
#pragma once

#include "gfx/bitmap.h"

namespace editor_art {

constexpr int kBackgroundWidth = 736;
constexpr int kBackgroundHeight = 464;

// Any thread. Paints the whole picture into `bitmap`, which it resizes to 736 x 464.
void PaintBackground(gfx::Bitmap& bitmap);

// Any thread. The picture, painted once for the life of the program and then only read.
const gfx::Bitmap& BackgroundPicture();

}  // namespace editor_art
