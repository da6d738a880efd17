/*
 * Converts text bytes to Unicode characters for measuring and drawing. On Windows the system's
 * ANSI code page decides, with Windows-1252 when that conversion fails; elsewhere the bytes are
 * read as UTF-8, and a byte that starts no valid sequence is taken as Windows-1252. Malformed
 * input is thus never refused: it yields some character or the replacement character.
 */
#include "gfx/text_decoding.h"

#include <algorithm>
#include <array>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace gfx {

namespace {

// Windows-1252's characters of 0x80..0x9F; 0 where the code page has none.
constexpr std::array<char32_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at the start of `s` and its character;
// 0 when none starts there.
std::size_t utf8Sequence(std::string_view s, char32_t& c) {
  // `s` must not be empty. When the answer is 0, `c` may hold a half-built value that the caller
  // has to overwrite.
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) {
    c = b0;
    return 1;
  }
  std::size_t n = 0;
  char32_t least = 0;
  // C0 and C1 are left out because they could only encode characters below 0x80, which take one
  // byte.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
    c = b0 & 0x1Fu;
    least = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    c = b0 & 0x0Fu;
    least = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    c = b0 & 0x07u;
    least = 0x10000;
  } else {
    return 0;  // a continuation byte, or a lead byte that UTF-8 never uses
  }
  if (s.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (!continuation(b)) return 0;
    // Each continuation byte adds six bits: C3 A9 starts with 3 and gives (3 << 6) | 0x29 = 0xE9.
    c = (c << 6) | (b & 0x3Fu);
  }
  // Rejects what the lead byte alone cannot: overlong forms (E0 80 80), surrogates (ED A0 80) and
  // values past the last code point (F4 90 80 80).
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

char32_t Windows1252(unsigned char b) {
  // Outside 0x80..0x9F the code page agrees with Unicode, so 0xE9 stays U+00E9, while 0x80 becomes
  // U+20AC through the table.
  if (b < 0x80 || b >= 0xA0) return b;
  const char32_t c = kCp1252High[b - 0x80];
  return c != 0 ? c : kReplacementCharacter;
}

std::u32string DecodeUtf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  while (!text.empty()) {
    char32_t c = 0;
    std::size_t n = utf8Sequence(text, c);
    if (n == 0) {
      // Consumes a single byte, so decoding resumes at the very next one: in E9 74 the first byte
      // becomes U+00E9 and the second is still read as "t". This also guarantees that the loop
      // advances.
      c = Windows1252(static_cast<unsigned char>(text[0]));
      n = 1;
    }
    out.push_back(c);
    text.remove_prefix(n);
  }
  return out;
}

#if defined(_WIN32)
namespace {

std::u32string decodeWindows1252(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (const char ch : text) out.push_back(Windows1252(static_cast<unsigned char>(ch)));
  return out;
}

}  // namespace
#endif

std::u32string DecodeDesktopText(std::string_view text) {
#if defined(_WIN32)
  if (text.empty()) return {};
  // Plain ASCII reads the same in every code page.
  bool ascii = true;
  for (const char ch : text) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
  if (ascii) return decodeWindows1252(text);
  // The Windows call takes an int length; the limit of 16777216 bytes keeps the cast in range.
  const int length = static_cast<int>(std::min<std::size_t>(text.size(), 1u << 24));
  // With no output buffer the call just reports how many UTF-16 units are needed; the second call
  // fills them in.
  const int wide = MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
  if (wide <= 0) return decodeWindows1252(text);
  std::wstring units(static_cast<std::size_t>(wide), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), length, units.data(), wide);
  std::u32string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t u = static_cast<char16_t>(units[i]);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size()) {
      const char32_t low = static_cast<char16_t>(units[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
        // extra increment skips the low half.
        out.push_back(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    // A surrogate that reaches this line has no partner and is not a character by itself.
    out.push_back(u >= 0xD800 && u <= 0xDFFF ? kReplacementCharacter : u);
  }
  return out;
#else
  return DecodeUtf8(text);
#endif
}

}  // namespace gfx
