// The characters of the editor's texts. Texts travel as 8-bit strings (the paths that
// the desktop and the file system hand over, the parameter cells that carry a path);
// what their bytes mean is the desktop's convention: UTF-8 on Linux, the ANSI code page
// on Windows. The canvas draws the characters these functions find.
//
// Threads: any thread; they allocate.
#pragma once

#include <string>
#include <string_view>

namespace gfx {

// A character that no character stands for: a byte Windows-1252 leaves undefined.
inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Byte `b` as Windows-1252 reads it (ISO 8859-1 with 27 printable characters in
// 0x80..0x9F); kReplacementCharacter for the five codes it leaves undefined.
char32_t Windows1252(unsigned char b);

// `text` as UTF-8: every well-formed sequence gives its character (no overlong form,
// no surrogate, nothing past U+10FFFF). A byte that begins no well-formed sequence
// stands for itself as Windows-1252, so that a name written in a legacy 8-bit encoding
// reads as it always did.
std::u32string DecodeUtf8(std::string_view text);

// `text` as the desktop writes it: UTF-8 on Linux; on Windows in the ANSI code page
// (Windows-1252 where the code page cannot read it).
std::u32string DecodeDesktopText(std::string_view text);

}  // namespace gfx
