#include "formats/vst2/filename_codec.h"

#include <algorithm>

#include "dsp/levels.h"

namespace tarn {
namespace {

unsigned code(char c) { return static_cast<unsigned char>(c); }

// The checksum in units of 10^-7: a + 10000 b.
std::int64_t checksumUnits(const std::string& text) {
  std::int64_t a = 1;
  std::int64_t b = 0;
  for (char c : text) {
    if (c == ' ') continue;
    a += code(c) + 1;
    b += 1;
  }
  return a + 10000 * b;
}

}  // namespace

std::array<float, kFileNameCells> encodeFileName(const std::string& path) {
  std::array<float, kFileNameCells> values{};
  const std::int64_t m = std::min<std::int64_t>(static_cast<std::int64_t>(path.size()) - 1, 252);
  const std::string extended = path + ' ';
  const auto charAt = [&](std::int64_t pos) -> unsigned {  // pos counted from 0
    return pos < static_cast<std::int64_t>(extended.size())
               ? code(extended[static_cast<std::size_t>(pos)])
               : 0u;
  };
  // m / 2 truncates toward zero, so an empty path still writes value 0.
  for (std::int64_t k = 0; k <= m / 2; ++k) {
    const unsigned c1 = charAt(2 * k);
    const unsigned c2 = charAt(2 * k + 1);
    values[static_cast<std::size_t>(k)] = static_cast<float>(256u * c1 + c2) / 65536.0f;
  }
  return values;
}

std::pair<char, char> decodeFileNameCell(float value) {
  const std::int64_t n = roundHalfEven(static_cast<double>(value) * 65536.0);
  const auto toChar = [](std::int64_t c) {
    return (c <= 32 || c == 255) ? ' ' : static_cast<char>(static_cast<unsigned char>(c));
  };
  return {toChar((n / 256) & 0xFF), toChar(n % 256)};
}

float fileNameChecksum(const std::string& text) {
  return static_cast<float>(static_cast<double>(checksumUnits(text)) / 10000000.0);
}

bool fileNameChecksumMatches(const std::string& text, float value) {
  // Every checksum is a whole number of units below 2.6 million, which a float
  // keeps to well within half a unit.
  const std::int64_t units = checksumUnits(text);
  const std::int64_t given = roundHalfEven(static_cast<double>(value) * 10000000.0);
  if (given == units) return true;
  // Hosts that pass values as decimal text keep six decimals, or six
  // significant digits, which from 0.1 on is six decimals as well and below it
  // holds all seven. A value that is the checksum rounded to six decimals (a
  // tie either way) matches too. 0 stays the value of a state saved without a
  // file.
  const std::int64_t distance = given > units ? given - units : units - given;
  return given > 0 && given % 10 == 0 && distance <= 5;
}

std::string padFileName(const std::string& path) {
  std::string name = path.substr(0, kFileNameLength);
  name.resize(kFileNameLength, ' ');
  return name;
}

std::string trimFileName(const std::string& name) {
  const std::size_t end = name.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : name.substr(0, end + 1);
}

}  // namespace tarn
