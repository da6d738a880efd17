// The PCM conversion reader: every sample width and container, float and the
// extensible format, the formats it refuses, and the reading contract.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "tests/wavio/wavio_test_support.h"

using namespace wavtest;

namespace {

// The expected values are single samples in file order with the channels interleaved, so their
// number is frames times channels.
struct WidthCase {
  const char* what;
  Format format;
  Bytes data;
  std::vector<float> expected;
};

// The expected values are worked out in double and rounded to float once. The tests then compare
// exactly, without a tolerance.
float f(double v) { return static_cast<float>(v); }

// Writes the low bytes of each value, lowest first, and drops the rest: 0x7FFFF0 in 3 bytes
// becomes F0 FF 7F. The byte count must not exceed 4, since a shift by 32 bits or more is
// undefined.
Bytes le(std::initializer_list<std::uint32_t> values, int bytes) {
  Bytes b;
  for (std::uint32_t v : values)
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return b;
}

Bytes floats(std::initializer_list<float> values) {
  Bytes b;
  for (float v : values) putFloat(b, v);
  return b;
}

// Positive values are divided by the largest positive one and negative values by the size of the
// most negative one, so both ends reach exactly 1 and -1: in 16 bits 32767 / 32767 and -32768 /
// 32768. Unsigned 8-bit samples follow 2 * v / 255 - 1 instead, and floats pass through unscaled.
TEST(PcmReader, EveryWidthScalesToFullScale) {
  const Bytes ext16 = extensibleExtra(1, 16);
  const Bytes ext24 = extensibleExtra(1, 24);
  const Bytes ext32 = extensibleExtra(1, 32);
  // The same extra as ext24. What differs is the format it is used with, where the container is 32
  // bits wide instead of 24.
  const Bytes ext24in32 = extensibleExtra(1, 24);
  const Bytes extFloat = extensibleExtra(3, 32);
  const WidthCase cases[] = {
      {"8 bit", {1, 1, 8000, 1, 8}, {0, 128, 255, 127, 1},
       {-1.0f, f(1.0 / 255), 1.0f, f(2.0 * 127 / 255 - 1), f(2.0 / 255 - 1)}},
      {"16 bit", {1, 1, 8000, 2, 16}, le({0x8000, 0x7FFF, 0, 1, 0xFFFF}, 2),
       {-1.0f, 1.0f, 0.0f, f(1.0 / 32767), f(-1.0 / 32768)}},
      // 20-bit samples stand left-justified in 3 bytes; the low nibble is dropped.
      {"20 bit in 3 bytes", {1, 1, 8000, 3, 20}, le({0x800000, 0x7FFFF0, 0x00001F, 0xFFFFF0}, 3),
       {-1.0f, 1.0f, f(1.0 / 524287), f(-1.0 / 524288)}},
      {"20 bit in 4 bytes", {1, 1, 8000, 4, 20}, le({0xAA800000, 0xAA7FFFF0}, 4), {-1.0f, 1.0f}},
      {"24 bit in 3 bytes", {1, 2, 8000, 6, 24}, le({0x800000, 0x7FFFFF, 1, 0xFFFFFF}, 3),
       {-1.0f, 1.0f, f(1.0 / 8388607), f(-1.0 / 8388608)}},
      // The fourth byte of each sample is skipped.
      {"24 bit in 4 bytes", {1, 1, 8000, 4, 24}, le({0x55800000, 0x557FFFFF, 0x55400000}, 4),
       {-1.0f, 1.0f, f(4194304.0 / 8388607)}},
      {"32 bit integer", {1, 1, 8000, 4, 32}, le({0x80000000u, 0x7FFFFFFF, 0x40000000, 0xFFFFFFFF}, 4),
       {-1.0f, 1.0f, f(1073741824.0 / 2147483647), f(-1.0 / 2147483648)}},
      {"32 bit float, beyond full scale kept", {3, 2, 8000, 8, 32}, floats({1.5f, -2.0f, 0.25f, -0.0f}),
       {1.5f, -2.0f, 0.25f, -0.0f}},
      {"extensible 16 bit", {0xFFFE, 1, 8000, 2, 16, ext16}, le({0x8000, 0x7FFF}, 2), {-1.0f, 1.0f}},
      {"extensible 24 bit", {0xFFFE, 1, 8000, 3, 24, ext24}, le({0x800000, 0x7FFFFF}, 3), {-1.0f, 1.0f}},
      {"extensible 32 bit integer", {0xFFFE, 1, 8000, 4, 32, ext32}, le({0x80000000u, 0x40000000}, 4),
       {-1.0f, f(1073741824.0 / 2147483647)}},
      // 24 valid bits left-justified in a 32-bit container read as 32-bit values.
      {"extensible 24 in 32", {0xFFFE, 1, 8000, 4, 32, ext24in32}, le({0x80000000u, 0x7FFFFF00}, 4),
       {-1.0f, f(2147483392.0 / 2147483647)}},
      {"extensible float", {0xFFFE, 1, 8000, 4, 32, extFloat}, floats({3.0f, -0.5f}), {3.0f, -0.5f}},
  };
  for (const WidthCase& c : cases) {
    const ReadResult r = readMemory(wave(c.format, c.data));
    ASSERT_TRUE(r.ok) << c.what << ": " << r.error;
    EXPECT_EQ(r.channels, c.format.channels) << c.what;
    EXPECT_EQ(r.rate, 8000u) << c.what;
    // The count covers the samples of all channels, not frames: the stereo 24-bit case has 2
    // frames and a count of 4. Both sizes are asserted before the loop, which would otherwise
    // index past the end of a short result.
    ASSERT_EQ(r.count, static_cast<std::int32_t>(c.expected.size())) << c.what;
    ASSERT_EQ(r.samples.size(), c.expected.size()) << c.what;
    for (std::size_t i = 0; i < c.expected.size(); ++i)
      EXPECT_EQ(r.samples[i], c.expected[i]) << c.what << " sample " << i;
  }
}

// Unsigned 8-bit samples have no code for exact zero: 127 gives -1/255 and 128 gives 2 * 128 / 255
// - 1 = 1/255. Code that looks for silence in such a file cannot compare with 0.
TEST(PcmReader, SilenceOf8BitIsNotZero) {
  const ReadResult r = readMemory(wave({1, 1, 8000, 1, 8}, Bytes(100, 128)));
  ASSERT_TRUE(r.ok);
  for (float v : r.samples) EXPECT_EQ(v, f(1.0 / 255));
}

TEST(PcmReader, StereoFramesInFileOrder) {
  std::vector<std::int16_t> values;
  // Left rises while right falls, so swapped channels show in the sign and a lost or repeated
  // frame in the value.
  for (int i = 0; i < 5000; ++i) {
    values.push_back(static_cast<std::int16_t>(i));
    values.push_back(static_cast<std::int16_t>(-i));
  }
  const ReadResult r = readMemory(pcm16(values, 2));
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.count, 10000);
  for (std::size_t i = 0; i < 5000; ++i) {
    EXPECT_EQ(r.samples[2 * i], f(static_cast<double>(i) / 32767.0));
    // The right channel is negative and so has the divisor 32768, where the left has 32767.
    EXPECT_EQ(r.samples[2 * i + 1], f(-static_cast<double>(i) / 32768.0));
  }
}

TEST(PcmReader, FormatsThatCannotBeConverted) {
  // The frame cases turn on bytes per channel. Stereo 16-bit needs 4 bytes and gets 2. Stereo
  // 24-bit would fit in 6 or 8 bytes, at 3 or 4 for each channel, but neither 5 nor 7 divides that
  // way. The 6-byte extra of the extensible case ends before the sub-format identifier begins.
  const struct Case {
    const char* what;
    Format format;
    const char* message;
  } cases[] = {
      {"no channels", {1, 0, 8000, 2, 16}, "Error 26: Cannot suggest pcm format."},
      {"12-bit width", {1, 1, 8000, 2, 12}, "Error 26: Cannot suggest pcm format."},
      {"64-bit width", {1, 1, 8000, 8, 64}, "Error 26: Cannot suggest pcm format."},
      {"64-bit float", {3, 1, 8000, 8, 64}, "Error 26: Cannot suggest pcm format."},
      {"16-bit float", {3, 1, 8000, 2, 16}, "Error 26: Cannot suggest pcm format."},
      {"frame smaller than its samples", {1, 2, 8000, 2, 16}, "Error 26: Cannot suggest pcm format."},
      {"24-bit stereo in 5 bytes", {1, 2, 8000, 5, 24}, "Error 26: Cannot suggest pcm format."},
      {"24-bit stereo in 7 bytes", {1, 2, 8000, 7, 24}, "Error 26: Cannot suggest pcm format."},
      {"unknown tag", {0x1234, 1, 8000, 2, 16}, "Error 26: Cannot suggest pcm format."},
      {"extensible without sub-format", {0xFFFE, 1, 8000, 2, 16, Bytes(6, 0)},
       "Error 26: Cannot suggest pcm format."},
      {"extensible with an encoded sub-format", {0xFFFE, 1, 8000, 256, 4, extensibleExtra(0x11, 4)},
       "Error 26: Cannot suggest pcm format."},
      {"decoder without channels", {0x11, 0, 8000, 256, 4, Bytes{0xF9, 0x01}},
       "Error 26: Cannot suggest pcm format."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readMemory(wave(c.format, Bytes(64, 0))).error, c.message) << c.what;
  }
  // An identifier whose tail is not the common one.
  Bytes odd = extensibleExtra(1, 16);
  // Only the last byte changes, so the front of the identifier still names format 1. A reader that
  // looked at the front alone would accept the file.
  odd.back() ^= 1;
  EXPECT_EQ(readMemory(wave({0xFFFE, 1, 8000, 2, 16, odd}, Bytes(64, 0))).error,
            "Error 26: Cannot suggest pcm format.");
}

TEST(PcmReader, FramesWithSpareBytesAreReadAtTheirOwnSpacing) {
  // 16-bit mono in 4-byte frames, and stereo 8-bit in 5-byte frames.
  const ReadResult mono = readMemory(wave({1, 1, 8000, 4, 16}, le({0xEEEE7FFF, 0xEEEE8000}, 4)));
  // The mono frame 0xEEEE7FFF lies in the file as FF 7F EE EE: the sample comes first and the EE
  // bytes are spare. In the stereo frames the two samples also come first, and the three 9s are
  // passed over. A reader that stepped by sample size would return the spare bytes as sound.
  ASSERT_TRUE(mono.ok) << mono.error;
  EXPECT_EQ(mono.samples, (std::vector<float>{1.0f, -1.0f}));
  const ReadResult stereo =
      readMemory(wave({1, 2, 8000, 5, 8}, {255, 0, 9, 9, 9, 0, 255, 9, 9, 9}));
  ASSERT_TRUE(stereo.ok) << stereo.error;
  EXPECT_EQ(stereo.samples, (std::vector<float>{1.0f, -1.0f, -1.0f, 1.0f}));
}

TEST(PcmReader, LargeFramesAcrossManyReadSteps) {
  // Six channels of 24 bits: 18-byte frames, more than one step of 12000 frames.
  const int frames = 30001;
  Bytes data;
  // Each sample holds its own index, so a frame lost or repeated at a seam shifts every value
  // after it. The highest index, 180005, is far below 0x7FFFFF: the mask changes nothing and all
  // values are positive, with the single divisor 8388607.
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < 6; ++c) put24(data, static_cast<std::uint32_t>((i * 6 + c) & 0x7FFFFF));
  const ReadResult r = readMemory(wave({1, 6, 96000, 18, 24}, data));
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.count, frames * 6);
  // 997 leaves a remainder of 1 when divided by 6, so the samples checked move through all six
  // channels in turn.
  for (int i = 0; i < frames * 6; i += 997)
    EXPECT_EQ(r.samples[static_cast<std::size_t>(i)], f((i & 0x7FFFFF) / 8388607.0)) << i;
  // The loop above ends at index 179460, so the very last sample needs a check of its own.
  EXPECT_EQ(r.samples.back(), f(((frames * 6 - 1) & 0x7FFFFF) / 8388607.0));
}

TEST(PcmReader, ReadOfNoFramesAndPosition) {
  const Bytes image = pcm16({1, 2, 3, 4});
  // The stream is built on the image's buffer and the reader on the stream. Declared in this
  // order, each outlives what is built on it.
  TMemoryWaveStream stream(image.data(), image.size());
  TPCMWaveReader reader(stream);
  std::uint8_t buf[16];
  // A count of zero or less reads nothing and leaves Position where it was, so the later read
  // still begins at the first frame.
  EXPECT_EQ(reader.Read(buf, 0), 0);
  EXPECT_EQ(reader.Read(buf, -5), 0);
  EXPECT_EQ(reader.Position, 0);
  // PCMLength, Position and the result of Read are all in frames, not bytes.
  EXPECT_EQ(reader.PCMLength, 4);
  EXPECT_EQ(reader.FramesPerBlock, 1);
  EXPECT_EQ(reader.Read(buf, 3), 3);
  EXPECT_EQ(reader.Position, 3);
  // Read delivers the 16-bit samples as raw bytes, not as floats. The third frame begins at byte 2
  // * 2 = 4, and its low byte is 3.
  EXPECT_EQ(buf[4], 3);
}

TEST(PcmReader, DataChunkLongerThanTheFileGivesOnlyItsFrames) {
  // The data chunk claims a megabyte; the file holds three frames of it.
  const Bytes image = riff({{"fmt ", fmtBody({1, 1, 8000, 2, 16})}, {"data", le({1, 2, 3}, 2), 1u << 20}});
  const ReadResult r = readMemory(image);
  ASSERT_TRUE(r.ok) << r.error;
  // The declared size would make 1048576 / 2 = 524288 samples. The count must follow the 6 bytes
  // that are really there.
  EXPECT_EQ(r.count, 3);
  EXPECT_EQ(r.samples, (std::vector<float>{f(1 / 32767.0), f(2 / 32767.0), f(3 / 32767.0)}));
}

TEST(PcmReader, TrailingChunksAreNotSamples) {
  const Bytes image =
      riff({{"fmt ", fmtBody({1, 1, 8000, 2, 16})}, {"data", le({5, 6}, 2)}, {"LIST", Bytes(40, 0x7F)}});
  const ReadResult r = readMemory(image);
  ASSERT_TRUE(r.ok) << r.error;
  // Taken for sound, the 40 bytes of the LIST chunk would add 20 samples close to full scale, so
  // reading past the data chunk's end would show at once.
  EXPECT_EQ(r.samples, (std::vector<float>{f(5 / 32767.0), f(6 / 32767.0)}));
}

}  // namespace

namespace {

TEST(PcmReader, ReadingCanStopAfterSomeFrames) {
  std::vector<std::int16_t> values;
  for (int i = 0; i < 40000; ++i) values.push_back(static_cast<std::int16_t>(i % 1000));
  const Bytes direct = pcm16(values, 2);
  // Eight mono IMA blocks of 505 frames each, 4040 in all. The fill byte also serves as the step
  // index in each block header, where 0x35 is 53 and within the table's 0 to 88.
  Bytes coded(8 * 256, 0x35);
  const Bytes decoded = wave({0x11, 1, 8000, 256, 4, Bytes{0xF9, 0x01}}, coded);
  // One image is read directly and the other through a decoder, and the limit must act the same on
  // both.
  for (const Bytes* image : {&direct, &decoded}) {
    std::uint32_t rate = 0;
    std::int32_t channels = 0;
    std::int32_t all = 0;
    std::int32_t some = 0;
    const std::vector<float> whole = ReadWaveMemory(image->data(), image->size(), rate, channels, all);
    // The limit is in frames while the count returned is in samples, hence 1001 * channels below.
    // In the IMA image, 1001 falls inside the second block, which ends at frame 1010, so the
    // reader has to stop partway through a decoded block.
    const std::vector<float> part = ReadWaveMemory(image->data(), image->size(), rate, channels, some, 1001);
    EXPECT_EQ(some, 1001 * channels);
    ASSERT_EQ(part.size(), static_cast<std::size_t>(some));
    // The shorter read must be the exact beginning of the full one: the limit may change how much
    // is read, but not the values.
    EXPECT_TRUE(std::equal(part.begin(), part.end(), whole.begin()));
    // A limit of 0 is a real limit that gives no samples; it does not mean reading without one.
    const std::vector<float> none = ReadWaveMemory(image->data(), image->size(), rate, channels, some, 0);
    EXPECT_EQ(some, 0);
    EXPECT_TRUE(none.empty());
  }
}

}  // namespace
