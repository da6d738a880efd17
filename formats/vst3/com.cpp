/*
 * Converts text between UTF-8 and the interface's UTF-16 by decoding one code point at a time and
 * encoding it again, with no state kept between calls.
 */
#include "formats/vst3/com.h"

namespace tarn::vst3 {

void copyText16(char16_t* out, std::size_t count, std::string_view utf8) {
  std::size_t n = 0;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    // Stays U+FFFD, with one byte consumed, when the byte is no lead byte or its sequence would
    // run past the end of the text; the loop therefore always advances.
    char32_t cp = 0xFFFD;
    std::size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c >> 5) == 0x6 && i + 1 < utf8.size()) {
      // The lead byte gives the high bits and each following byte six more: C3 A9 becomes 0x03 <<
      // 6 | 0x29 = U+00E9.
      cp = (c & 0x1Fu) << 6 | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
      len = 2;
    } else if ((c >> 4) == 0xE && i + 2 < utf8.size()) {
      cp = (c & 0x0Fu) << 12 | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 6 |
           (static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu);
      len = 3;
    } else if ((c >> 3) == 0x1E && i + 3 < utf8.size()) {
      cp = (c & 0x07u) << 18 | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 12 |
           (static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu) << 6 |
           (static_cast<unsigned char>(utf8[i + 3]) & 0x3Fu);
      len = 4;
    }
    i += len;
    if (cp >= 0x10000) {
      // A pair needs two units and the terminator a third; with count 3 it fits at n = 0 but not
      // at n = 1, and is dropped rather than split.
      if (n + 2 >= count) break;
      cp -= 0x10000;
      out[n++] = static_cast<char16_t>(0xD800 + (cp >> 10));
      out[n++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FFu));
    } else {
      if (n + 1 >= count) break;
      out[n++] = static_cast<char16_t>(cp);
    }
  }
  // Zeroes the whole rest, so the terminator is there and no old text stays behind it; a count of
  // 0 writes nothing.
  for (std::size_t k = n; k < count; ++k) out[k] = 0;
}

std::string fromText16(const char16_t* text, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count && text[i] != 0; ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < count && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. The
      // extra step of i passes the second unit.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char32_t>(text[i + 1]) - 0xDC00);
      ++i;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

}  // namespace tarn::vst3
