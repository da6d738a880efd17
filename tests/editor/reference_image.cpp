/*
 * Stores bitmaps as 8-bit RGB PNG files and compares a drawn bitmap with a stored one, colour by
 * colour. CompareWithReference either writes the reference and returns without comparing, or loads
 * it, checks the size and then the pixels. Each failed comparison saves the drawn bitmap before
 * returning its message.
 */
#include "tests/editor/reference_image.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include "stb_image_write.h"
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#include "stb_image.h"

namespace testing_png {

bool WritePng(const std::string& path, const gfx::Bitmap& bitmap) {
  // The PNG writer opens the file but makes no folders; a failure here throws.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::vector<unsigned char> rgb;
  rgb.reserve(static_cast<std::size_t>(bitmap.width() * bitmap.height() * 3));
  for (int y = 0; y < bitmap.height(); ++y)
    for (int x = 0; x < bitmap.width(); ++x) {
      const gfx::Color c = bitmap.pixel(x, y);
      rgb.push_back(static_cast<unsigned char>(gfx::redOf(c)));
      rgb.push_back(static_cast<unsigned char>(gfx::greenOf(c)));
      rgb.push_back(static_cast<unsigned char>(gfx::blueOf(c)));
    }
  return stbi_write_png(path.c_str(), bitmap.width(), bitmap.height(), 3, rgb.data(),
                        bitmap.width() * 3) != 0;
}

bool ReadPng(const std::string& path, gfx::Bitmap& bitmap) {
  int w = 0, h = 0, n = 0;
  // Asking for 3 channels makes stb convert grey or alpha files, so the loop can step by 3
  // whatever n says. On failure the caller's bitmap stays untouched.
  unsigned char* data = stbi_load(path.c_str(), &w, &h, &n, 3);
  if (!data) return false;
  bitmap.resize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Rows are packed without padding: at w = 527, pixel (2, 1) starts at byte (527 + 2) * 3 =
      // 1587.
      const unsigned char* p = data + (static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                                       static_cast<std::size_t>(x)) * 3;
      bitmap.setPixel(x, y, gfx::rgb(p[0], p[1], p[2]));
    }
  stbi_image_free(data);
  return true;
}

std::string CompareWithReference(const gfx::Bitmap& bitmap, const std::string& name) {
  const std::string reference = std::string(TARN_REFERENCE_DIR) + "/" + name;
  const char* update = std::getenv("TARN_UPDATE_REFERENCE");
  if (update && std::string(update) == "1") {
    return WritePng(reference, bitmap) ? "" : "cannot write " + reference;
  }
  const std::string actual = std::string(TARN_ACTUAL_DIR) + "/" + name;
  gfx::Bitmap expected;
  if (!ReadPng(reference, expected)) {
    WritePng(actual, bitmap);
    return "no reference " + reference + " (TARN_UPDATE_REFERENCE=1 writes it; drawn: " +
           actual + ")";
  }
  // Must precede the pixel loop, which reads both bitmaps at the same coordinates.
  if (expected.width() != bitmap.width() || expected.height() != bitmap.height()) {
    WritePng(actual, bitmap);
    return "size differs from " + reference + "; drawn: " + actual;
  }
  int differing = 0, firstX = -1, firstY = -1;
  for (int y = 0; y < bitmap.height(); ++y)
    for (int x = 0; x < bitmap.width(); ++x)
      if (expected.pixel(x, y) != bitmap.pixel(x, y)) {
        // The test sees the count before the increment, so only the first difference in row order
        // is kept: (9, 2) and then (3, 5) report 2 pixels, the first at 9,2.
        if (differing++ == 0) {
          firstX = x;
          firstY = y;
        }
      }
  if (differing == 0) return "";
  WritePng(actual, bitmap);
  return std::to_string(differing) + " pixels differ from " + reference + ", the first at " +
         std::to_string(firstX) + "," + std::to_string(firstY) + "; drawn: " + actual;
}

}  // namespace testing_png
