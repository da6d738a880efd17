// The response path travels in 127 parameters of two characters each, guarded
// by a checksum parameter, so that a host's project or preset brings the file
// back without chunks. Pure functions, any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>

namespace tarn {

constexpr std::size_t kFileNameLength = 253;  // the assembled name never changes its length
constexpr std::size_t kFileNameCells = 127;

// The 127 values of a path: two characters a value, 1/65536 per code step; a path
// of odd length uses an appended blank; characters beyond the 254th are dropped.
std::array<float, kFileNameCells> encodeFileName(const std::string& path);

// The two characters a cell value carries; codes up to 32 and code 255 become blanks.
std::pair<char, char> decodeFileNameCell(float value);

// (a + 10000 b) / 10^7 with a = 1 + sum(code + 1) and b = count over the non-blank characters.
float fileNameChecksum(const std::string& text);

// Whether a "CheckSumDoNotTouch" value belongs to the text: the checksum itself
// (compared in whole units of 10^-7), or the checksum kept to six decimals or
// six significant digits by a host that passes values as decimal text. 0 never
// matches.
bool fileNameChecksumMatches(const std::string& text, float value);

// The path padded with blanks (or cut) to the 253 characters of the assembled name.
std::string padFileName(const std::string& path);

// The path without its trailing blanks.
std::string trimFileName(const std::string& name);

}  // namespace tarn
