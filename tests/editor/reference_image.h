// Comparing rendered bitmaps with reviewed reference pictures in tests/editor/reference/.
// With TARN_UPDATE_REFERENCE=1 in the environment the references are written anew
// instead (review them by eye before committing); otherwise a mismatch fails and leaves
// the picture drawn under the build folder's actual/ for a look.
#pragma once

#include <string>

#include "gfx/bitmap.h"

namespace testing_png {

bool WritePng(const std::string& path, const gfx::Bitmap& bitmap);
bool ReadPng(const std::string& path, gfx::Bitmap& bitmap);

// An empty text when `bitmap` matches the reference `name` (a file name such as
// "slider_upright.png"), else what differs.
std::string CompareWithReference(const gfx::Bitmap& bitmap, const std::string& name);

}  // namespace testing_png
