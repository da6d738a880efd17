// Malformed files: every one must either load or fail with a numbered message,
// never crash, hang or read outside its buffers. The sanitizer stage of the CI
// runs these under AddressSanitizer and UndefinedBehaviorSanitizer; the images
// live in vectors of their exact size, so a read past their end is caught.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "tests/wavio/wavio_test_support.h"

using namespace wavtest;

namespace {

// The standard fixes the output of mt19937 for a given seed, so the same seed gives the same bytes
// on every platform and a failure can be repeated. Each byte is the low 8 bits of one 32-bit draw.
Bytes noise(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& v : b) v = static_cast<std::uint8_t>(rng());
  return b;
}

// Small valid files of every kind the reader handles.
std::vector<std::pair<std::string, Bytes>> validImages() {
  Bytes ima = noise(2 * 512, 1);
  Bytes ms = noise(2 * 256, 2);
  // Noise could put header fields out of range, so these are set by hand in both blocks. Bytes 2
  // and 6 of a stereo IMA block are the step indices of its two channels, which run from 0 to 88;
  // byte 0 of an MS block picks a coefficient pair, 0 to 6 in the standard set.
  for (int b = 0; b < 2; ++b) {
    ima[static_cast<std::size_t>(b) * 512 + 2] = 40;
    ima[static_cast<std::size_t>(b) * 512 + 6] = 10;
    ms[static_cast<std::size_t>(b) * 256] = 3;
  }
  // The fact chunk states 1000 frames, while the two IMA blocks hold 2 * 505 = 1010, so the stated
  // length ends inside the last block.
  Bytes fact;
  put32(fact, 1000);
  // TruncatedFilesOnDisk picks two of these images by name, so a renamed entry would silently drop
  // out of that test. Several bodies have awkward lengths on purpose of the case: 61 bytes of
  // 3-byte frames leave one byte over, and 61, 33 and 9 are odd, which brings in the pad byte of a
  // chunk.
  return {
      {"pcm16 stereo", pcm16(std::vector<std::int16_t>(60, 1234), 2)},
      {"pcm24 with trailing chunk",
       riff({{"fmt ", fmtBody({1, 1, 48000, 3, 24})}, {"data", noise(61, 3)}, {"LIST", noise(9, 4)}})},
      {"pcm8 odd data", riff({{"data", noise(33, 5)}, {"fmt ", fmtBody({1, 1, 8000, 1, 8})}})},
      {"extensible float", wave({0xFFFE, 2, 44100, 8, 32, extensibleExtra(3, 32)}, noise(80, 6))},
      {"IMA stereo", riff({{"fmt ", fmtBody({0x11, 2, 22050, 512, 4, imaExtra(505)})}, {"fact", fact},
                           {"data", ima}})},
      {"MS mono", wave({0x02, 1, 22050, 256, 4, msExtra(500)}, ms)},
      {"u-law", wave({0x07, 2, 8000, 2, 8}, noise(50, 7))},
  };
}

// Reads an image and checks the outcome is clean: a numbered message, or a
// sample block of exactly the size it reports.
ReadResult readClean(const Bytes& image, const std::string& what) {
  const ReadResult r = readMemory(image);
  if (r.ok) {
    // A negative count turns into a huge unsigned value in the cast, so it fails here as well.
    EXPECT_EQ(static_cast<std::size_t>(r.count), r.samples.size()) << what;
  } else {
    // With a start position of 0, rfind can match only at the very beginning and gives npos
    // otherwise, so this is a prefix test.
    EXPECT_EQ(r.error.rfind("Error ", 0), 0u) << what << ": " << r.error;
  }
  // The checks above are EXPECTs and do not stop the test; a caller that goes on to use the
  // samples has to look at ok itself.
  return r;
}

// What a table case must give: a failure with the numbered message, or a load of
// `count` samples.
struct Outcome {
  const char* error;  // "Error 15", or nullptr for a load
  std::int32_t count;
};
// The count of 0 is a filler: expectOutcome looks at the count only when error is null.
constexpr Outcome fails(const char* error) { return {error, 0}; }
constexpr Outcome loads(std::int32_t count) { return {nullptr, count}; }

// An ASSERT in here leaves only this helper, so a table loop that calls it still goes on to its
// next case. It also requires the function to return void.
void expectOutcome(const Bytes& image, const Outcome& expected, const std::string& what) {
  const ReadResult r = readClean(image, what);
  if (expected.error) {
    EXPECT_FALSE(r.ok) << what;
    EXPECT_EQ(errorNumber(r.error), expected.error) << what << ": " << r.error;
  } else {
    ASSERT_TRUE(r.ok) << what << ": " << r.error;
    EXPECT_EQ(r.count, expected.count) << what;
  }
}

TEST(MalformedFiles, TruncatedAtEveryByte) {
  for (const auto& [name, image] : validImages()) {
    const ReadResult full = readClean(image, name);
    // The whole file is the reference for every cut below. Were it refused, there would be no
    // samples to compare the prefixes with.
    ASSERT_TRUE(full.ok) << name << ": " << full.error;
    // The cuts run from the empty file to one byte short of the whole, so they fall inside the
    // RIFF header, the chunk headers, the bodies and the pad bytes.
    for (std::size_t n = 0; n < image.size(); ++n) {
      const Bytes prefix(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(n));
      const ReadResult r = readClean(prefix, name + " cut at " + std::to_string(n));
      // A refusal is a valid result for a cut file, and readClean has already checked its message.
      if (!r.ok) continue;
      // What a cut file delivers is the start of what the whole file delivers.
      ASSERT_LE(r.samples.size(), full.samples.size()) << name << " cut at " << n;
      for (std::size_t i = 0; i < r.samples.size(); ++i) {
        // The float image is filled with noise, so some samples may be NaN. NaN is unequal to
        // itself, so a plain comparison would fail on samples that were read correctly.
        ASSERT_TRUE(r.samples[i] == full.samples[i] || (std::isnan(r.samples[i]) && std::isnan(full.samples[i])))
            << name << " cut at " << n << ", sample " << i;
      }
    }
  }
}

TEST(MalformedFiles, TruncatedFilesOnDisk) {
  // The same through the file stream, for one file of each path (direct, decoded).
  for (const auto& [name, image] : validImages()) {
    if (name != "pcm24 with trailing chunk" && name != "MS mono") continue;
    // Every length here costs a file write and two reads. A step of 3 still alternates between
    // even and odd lengths.
    for (std::size_t n = 0; n < image.size(); n += 3) {
      const std::string path =
          writeTemp("cut.wav", Bytes(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(n)));
      const ReadResult fromFile = readFile(path);
      // The memory reader gets the bytes read back from the disk, so both readers work on the same
      // content, and they must agree even on the text of the error.
      const ReadResult fromMemory = readMemory(readBytes(path));
      EXPECT_EQ(fromFile.ok, fromMemory.ok) << name << " cut at " << n;
      EXPECT_EQ(fromFile.error, fromMemory.error) << name << " cut at " << n;
      EXPECT_EQ(fromFile.samples.size(), fromMemory.samples.size()) << name << " cut at " << n;
    }
  }
}

TEST(MalformedFiles, ChunkSizes) {
  const Format mono16{1, 1, 8000, 2, 16};
  // Four 16-bit samples, 1 to 4. A case that expects loads(4) therefore wants the whole data chunk
  // found, and a smaller count shows where reading stopped.
  const Bytes data = {1, 0, 2, 0, 3, 0, 4, 0};
  // The third value of a chunk replaces its true size in the header, and the fourth leaves out the
  // pad byte. An oversized fmt chunk does no harm when it comes last, but placed first it swallows
  // the data chunk. Without its pad byte, the 3-byte junk chunk makes the reader look for the next
  // header one byte late, so fmt is missed. Five data bytes give two samples, and of two data
  // chunks the first counts.
  struct Case {
    const char* what;
    Bytes image;
    Outcome expected;
  } cases[] = {
      {"fmt size 0", riff({{"fmt ", {}}, {"data", data}}), fails("Error 15")},
      {"fmt size odd", riff({{"fmt ", [&] { Bytes b = fmtBody(mono16); b.push_back(0); return b; }()},
                             {"data", data}}), loads(4)},
      {"fmt size 0xFFFFFFFF", riff({{"data", data}, {"fmt ", fmtBody(mono16), 0xFFFFFFFF}}), loads(4)},
      {"fmt size 0xFFFFFFFF before data", riff({{"fmt ", fmtBody(mono16), 0xFFFFFFFF}, {"data", data}}),
       fails("Error 23")},
      {"data size 0", riff({{"fmt ", fmtBody(mono16)}, {"data", {}}}), loads(0)},
      {"data size odd", riff({{"fmt ", fmtBody(mono16)}, {"data", {1, 0, 2, 0, 3}}}), loads(2)},
      {"data size 0xFFFFFFFF", riff({{"fmt ", fmtBody(mono16)}, {"data", data, 0xFFFFFFFF}}), loads(4)},
      {"odd chunk without its pad byte", riff({{"junk", {1, 2, 3}, std::nullopt, false},
                                               {"fmt ", fmtBody(mono16)}, {"data", data}}),
       fails("Error 14")},
      {"chunk size 0xFFFFFFFF before fmt", riff({{"junk", {}, 0xFFFFFFFF}, {"fmt ", fmtBody(mono16)},
                                                 {"data", data}}), fails("Error 14")},
      {"fmt after data", riff({{"data", data}, {"fmt ", fmtBody(mono16)}}), loads(4)},
      {"two fmt chunks", riff({{"fmt ", fmtBody({1, 2, 8000, 4, 16})}, {"fmt ", fmtBody(mono16)},
                               {"data", data}}), loads(4)},
      {"two data chunks", riff({{"fmt ", fmtBody(mono16)}, {"data", {1, 0}}, {"data", data}}), loads(1)},
  };
  for (const Case& c : cases) expectOutcome(c.image, c.expected, c.what);
}

TEST(MalformedFiles, ChannelsAndBlockAlignmentOfEveryTag) {
  const std::uint16_t tags[] = {1, 3, 0xFFFE, 2, 0x11, 6, 7};
  // Runs parallel to tags: bits[t] is the sample width used with tags[t], so both arrays must grow
  // together.
  const std::uint16_t bits[] = {16, 32, 16, 4, 4, 8, 8};
  const std::uint16_t channelCounts[] = {0, 1, 2, 7, 65535};
  const std::uint16_t alignments[] = {0, 1, 2, 3, 7, 8, 36, 65535};
  // 4096 bytes are less than one block at an alignment of 65535, so that column also covers data
  // without a single whole block.
  const Bytes data = noise(4096, 9);
  for (std::size_t t = 0; t < std::size(tags); ++t) {
    Bytes extra;
    if (tags[t] == 0xFFFE) extra = extensibleExtra(1, 16);
    // A samples-per-block of 0 leaves the number to the block size, so this one extra can serve
    // every alignment in the table.
    if (tags[t] == 2) extra = msExtra(0);
    for (std::uint16_t ch : channelCounts) {
      for (std::uint16_t align : alignments) {
        const std::string what = "tag " + std::to_string(tags[t]) + ", " + std::to_string(ch) +
                                 " channels, block alignment " + std::to_string(align);
        const ReadResult r = readClean(wave({tags[t], ch, 8000, align, bits[t], extra}, data), what);
        // Zero channels or a zero alignment must be refused for every tag. The other combinations
        // may load or fail, as long as readClean is satisfied.
        if (ch == 0 || align == 0) {
          EXPECT_FALSE(r.ok) << what;
        }
        if (r.ok) {
          EXPECT_EQ(r.channels, ch) << what;
        }
      }
    }
  }
}

TEST(MalformedFiles, AdpcmHeadersThatDisagreeWithTheBlockAlignment) {
  const Bytes data = noise(3 * 256, 10);
  // A samples-per-block of 0, or an extra too short to hold it, takes the block's own.
  const struct Case {
    const char* what;
    Format format;
    Outcome expected;
  } cases[] = {
      {"IMA samples-per-block 0", {0x11, 1, 8000, 256, 4, imaExtra(0)}, loads(1515)},
      {"IMA samples-per-block 65535", {0x11, 1, 8000, 256, 4, imaExtra(65535)}, fails("Error 27")},
      {"IMA extra of one byte", {0x11, 1, 8000, 256, 4, Bytes{0x05}}, loads(1515)},
      {"IMA stereo, odd block", {0x11, 2, 8000, 13, 4, imaExtra(3)}, fails("Error 27")},
      {"IMA block of exactly its headers", {0x11, 2, 8000, 8, 4}, loads(192)},
      {"MS samples-per-block 0", {0x02, 1, 8000, 256, 4, msExtra(0)}, loads(1500)},
      {"MS samples-per-block 65535", {0x02, 1, 8000, 256, 4, msExtra(65535)}, fails("Error 27")},
      {"MS coefficient count beyond its bytes",
       {0x02, 1, 8000, 256, 4, Bytes{0xF4, 0x01, 0xFF, 0xFF, 1, 0}}, loads(1500)},
      {"MS with no coefficient at all", {0x02, 1, 8000, 256, 4, Bytes{0xF4, 0x01, 0, 0}}, loads(1500)},
      {"MS block of exactly its header", {0x02, 3, 8000, 21, 4}, loads(216)},
      {"MS stereo, odd block", {0x02, 2, 8000, 15, 4}, loads(306)},
  };
  for (const Case& c : cases) expectOutcome(wave(c.format, data), c.expected, c.what);
}

TEST(MalformedFiles, RandomDamage) {
  // One generator feeds all rounds in turn, so a failing round can be repeated only by running the
  // ones before it too.
  std::mt19937 rng(12345);
  const auto images = validImages();
  // Values at the edges of size arithmetic: around zero, the signed 32-bit limit, the unsigned
  // one, and the 16-bit limit.
  const std::uint32_t extremes[] = {0, 1, 2, 3, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFF, 0xFFFF, 0x10000};
  for (int round = 0; round < 4000; ++round) {
    Bytes image = images[static_cast<std::size_t>(round) % images.size()].second;
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      // The image still has its full size here, because it is cut only after the edits, so the
      // divisor is never zero.
      const std::size_t at = rng() % image.size();
      if (rng() % 2 == 0) {
        image[at] = static_cast<std::uint8_t>(rng());
      } else if (at + 4 <= image.size()) {
        const std::uint32_t v = extremes[rng() % std::size(extremes)];
        // Written low byte first, as RIFF stores its numbers. The position is not aligned to a
        // field, so a value may straddle two of them.
        for (int i = 0; i < 4; ++i) image[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
      }
    }
    // About one image in four is also cut, to a length from 0 up to one byte less than it had.
    if (rng() % 4 == 0) image.resize(rng() % image.size());
    readClean(image, "damaged image, round " + std::to_string(round));
  }
}

}  // namespace
