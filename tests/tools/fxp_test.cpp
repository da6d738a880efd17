// Preset files: the byte layout, round trips, and clean failures on bad files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tools/fxp.h"

namespace {

// Pins the preset format from both sides. The layout test reads encoded bytes at fixed offsets, so
// it would notice an encoder and decoder that were wrong in the same way, which the round trips
// could not. The failure test damages a good image one field at a time and then cuts it at each
// length. All of them start from this five-value program, whose image is 76 bytes long.
tools::FxProgram sample() {
  tools::FxProgram p;
  p.fxID = 0x34353663;
  p.fxVersion = 1;
  p.name = "Programm";
  p.params = {1.0f, 0.5f, 0.0f, 0.12548828125f, 0.0030298f};
  return p;
}

std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
  // Each byte is widened before its shift; a plain byte would promote to signed int, and 0x80 or
  // more shifted by 24 would not fit.
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
         (std::uint32_t{b[at + 2]} << 8) | std::uint32_t{b[at + 3]};
}

TEST(Fxp, LayoutIsBigEndianWithTheHeaderFields) {
  const std::vector<std::uint8_t> b = tools::encodeFxp(sample());
  ASSERT_EQ(b.size(), 56u + 4u * 5u);
  EXPECT_EQ(std::memcmp(b.data(), "CcnK", 4), 0);
  // 76 bytes less the 8 of the magic and this field, so 68.
  EXPECT_EQ(be32(b, 4), 48u + 4u * 5u);  // the bytes after this field
  EXPECT_EQ(std::memcmp(b.data() + 8, "FxCk", 4), 0);
  EXPECT_EQ(be32(b, 12), 1u);
  EXPECT_EQ(std::memcmp(b.data() + 16, "456c", 4), 0);
  EXPECT_EQ(be32(b, 20), 1u);
  EXPECT_EQ(be32(b, 24), 5u);
  // The name field runs from 28 to 55, and the comparison relies on its terminating zero.
  EXPECT_STREQ(reinterpret_cast<const char*>(b.data() + 28), "Programm");
  EXPECT_EQ(be32(b, 56), 0x3F800000u);  // 1.0f
  EXPECT_EQ(be32(b, 60), 0x3F000000u);  // 0.5f
}

TEST(Fxp, RoundTripKeepsEveryValueExactly) {
  const tools::FxProgram in = sample();
  const std::vector<std::uint8_t> b = tools::encodeFxp(in);
  tools::FxProgram out;
  std::string error;
  ASSERT_TRUE(tools::decodeFxp(b.data(), b.size(), out, error)) << error;
  EXPECT_EQ(out.fxID, in.fxID);
  EXPECT_EQ(out.fxVersion, in.fxVersion);
  EXPECT_EQ(out.name, in.name);
  EXPECT_EQ(out.params, in.params);
}

TEST(Fxp, LongNamesAreCutToTwentySevenCharacters) {
  tools::FxProgram in = sample();
  in.name = std::string(40, 'n');
  const std::vector<std::uint8_t> b = tools::encodeFxp(in);
  tools::FxProgram out;
  std::string error;
  ASSERT_TRUE(tools::decodeFxp(b.data(), b.size(), out, error)) << error;
  // 27 characters and the terminator fill the 28-byte field.
  EXPECT_EQ(out.name, std::string(27, 'n'));
}

TEST(Fxp, MalformedFilesFailCleanly) {
  const std::vector<std::uint8_t> good = tools::encodeFxp(sample());
  struct Case {
    const char* what;
    std::size_t at;  // byte to overwrite
    std::vector<std::uint8_t> bytes;
    const char* reason;
  };
  // A count of 6 asks for 24 bytes where 20 are present. The huge count times four does not fit in
  // 32 bits, so a size computed that way would wrap and look small.
  const Case cases[] = {
      {"wrong magic", 0, {'X', 'c', 'n', 'K'}, "not a VST 2 preset file"},
      {"bank", 8, {'F', 'x', 'B', 'k'}, "a bank file"},
      {"chunk program", 8, {'F', 'P', 'C', 'h'}, "chunk form"},
      {"unknown kind", 8, {'A', 'B', 'C', 'D'}, "unknown preset kind"},
      {"count past the end", 24, {0, 0, 0, 6}, "fewer values"},
      {"huge count", 24, {0xFF, 0xFF, 0xFF, 0xFF}, "fewer values"},
      {"size field too small", 4, {0, 0, 0, 10}, "size field"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> b = good;
    std::memcpy(b.data() + c.at, c.bytes.data(), c.bytes.size());
    tools::FxProgram out;
    std::string error;
    EXPECT_FALSE(tools::decodeFxp(b.data(), b.size(), out, error)) << c.what;
    // The reason is checked too, so a case cannot pass by being refused for something else.
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
  }
  // Cut short at every length: never accepted as the full preset, never a read past the end.
  for (std::size_t n = 0; n < good.size(); ++n) {
    // A copy of exactly n bytes, rather than a shorter length over the full buffer, lets a memory
    // checker see a read past the end.
    std::vector<std::uint8_t> b(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    tools::FxProgram out;
    std::string error;
    EXPECT_FALSE(tools::decodeFxp(b.data(), b.size(), out, error)) << "length " << n;
  }
}

}  // namespace
