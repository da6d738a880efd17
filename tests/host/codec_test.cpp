#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "formats/vst2/filename_codec.h"

using namespace tarn;

namespace {

std::string decodeAll(const std::array<float, kFileNameCells>& values) {
  std::string name;
  for (float v : values) {
    const auto [a, b] = decodeFileNameCell(v);
    name += a;
    name += b;
  }
  return name.substr(0, kFileNameLength);
}

}  // namespace

TEST(FileNameCodec, EncodesTwoCharactersPerValue) {
  const auto v = encodeFileName("abc");
  EXPECT_EQ(v[0], (97.0f * 256 + 98) / 65536);
  EXPECT_EQ(v[1], (99.0f * 256 + 32) / 65536);  // odd length: the appended blank
  for (std::size_t k = 2; k < kFileNameCells; ++k) EXPECT_EQ(v[k], 0.0f) << k;
  EXPECT_EQ(decodeAll(v), padFileName("abc"));
}

TEST(FileNameCodec, LengthsRoundTrip) {
  struct Case {
    std::size_t length;
    std::size_t cellsUsed;
  } cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {252, 126}, {253, 127}, {254, 127},
               {300, 127}};
  for (const Case& c : cases) {
    std::string path;
    for (std::size_t i = 0; i < c.length; ++i) path += static_cast<char>('A' + i % 26);
    const auto v = encodeFileName(path);
    for (std::size_t k = 0; k < kFileNameCells; ++k)
      EXPECT_EQ(v[k] != 0.0f, k < c.cellsUsed) << "length " << c.length << " cell " << k;
    // The name read back holds the first 253 characters.
    EXPECT_EQ(trimFileName(decodeAll(v)), path.substr(0, kFileNameLength)) << c.length;
  }
  EXPECT_EQ(encodeFileName("")[0], 0.125f);
}

TEST(FileNameCodec, DecodesControlCodesAndHighCodesAsBlanks) {
  struct Case {
    float value;
    char first, second;
  } cases[] = {
      {1.0f, ' ', ' '},                          // 65536 wraps to code 0
      {0.5f, static_cast<char>(128), ' '},       // code 128, then code 0
      {(31.0f * 256 + 65) / 65536, ' ', 'A'},    // control code
      {(255.0f * 256 + 254) / 65536, ' ', static_cast<char>(254)},
      {(32.0f * 256 + 32) / 65536, ' ', ' '},
      {0.0f, ' ', ' '},
  };
  for (const Case& c : cases) {
    const auto [a, b] = decodeFileNameCell(c.value);
    EXPECT_EQ(a, c.first) << c.value;
    EXPECT_EQ(b, c.second) << c.value;
  }
}

TEST(FileNameCodec, Checksum) {
  EXPECT_FLOAT_EQ(fileNameChecksum("abc"), 0.0030298f);
  EXPECT_FLOAT_EQ(fileNameChecksum(std::string(253, ' ')), 0.0000001f);
  EXPECT_EQ(fileNameChecksum(padFileName("abc")), fileNameChecksum("abc"));  // blanks ignored
  EXPECT_LT(fileNameChecksum(std::string(253, static_cast<char>(254))), 0.26f);

  EXPECT_TRUE(fileNameChecksumMatches("abc", 0.0030298f));
  EXPECT_FALSE(fileNameChecksumMatches("abd", 0.0030298f));
  // A state saved without a file has checksum 0, which no name matches.
  EXPECT_FALSE(fileNameChecksumMatches(std::string(253, ' '), 0.0f));
}

// Hosts that hand values over as decimal text keep six decimals (one such host
// in ten paths lost the response) or six significant digits; both still match,
// and the exact value does. A value one six-decimal step away never does.
TEST(FileNameCodec, ChecksumKeptAsDecimalTextStillMatches) {
  const auto viaText = [](const char* format, float v) {
    char text[64];
    std::snprintf(text, sizeof text, format, static_cast<double>(v));
    return std::strtof(text, nullptr);
  };
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> length(1, 253), character(33, 254);
  int lastDigitNonZero = 0;
  for (int round = 0; round < 2000; ++round) {
    std::string name(static_cast<std::size_t>(length(rng)), ' ');
    for (char& c : name) c = static_cast<char>(character(rng));
    const float checksum = fileNameChecksum(name);
    const long units = std::lround(static_cast<double>(checksum) * 1e7);
    if (units % 10 != 0) ++lastDigitNonZero;
    SCOPED_TRACE(name);
    EXPECT_TRUE(fileNameChecksumMatches(name, checksum));
    EXPECT_TRUE(fileNameChecksumMatches(name, viaText("%.6f", checksum)));
    EXPECT_TRUE(fileNameChecksumMatches(name, viaText("%.6g", checksum)));
    EXPECT_TRUE(fileNameChecksumMatches(name, viaText("%.9g", checksum)));
    // A checksum whose seventh decimal is 5 lies half way: both neighbours match.
    const float sixDecimals = viaText("%.6f", checksum);
    if (units % 10 != 5) {
      EXPECT_FALSE(fileNameChecksumMatches(name, sixDecimals + 1e-6f));
      EXPECT_FALSE(fileNameChecksumMatches(name, sixDecimals - 1e-6f));
    }
    EXPECT_FALSE(fileNameChecksumMatches(name, viaText("%.5f", checksum) + 1e-5f));
  }
  EXPECT_GT(lastDigitNonZero, 1000);  // the cases a six-decimal host lost
  // Six significant digits are six decimals from 0.1 on.
  const std::string wide(253, static_cast<char>(200));
  ASSERT_GT(fileNameChecksum(wide), 0.1f);
  EXPECT_TRUE(fileNameChecksumMatches(wide, viaText("%.6g", fileNameChecksum(wide))));
  // Saved without a file: 0, which a blank name's 0.0000001 does not match.
  EXPECT_FALSE(fileNameChecksumMatches(std::string(253, ' '), viaText("%.6f", 0.0000001f)));
}
