// The decoders for IMA ADPCM, Microsoft ADPCM, A-law and u-law, checked against
// what sox (an independent implementation) decodes from the same files, and
// their behaviour on blocks whose headers do not fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "tests/wavio/wavio_test_support.h"

using namespace wavtest;

namespace {

// Compares the reader's decoders with sox in two ways: against files that sox decoded beforehand,
// and against a live run of sox where one is installed. For the live runs the random block
// builders produce the data part, wave() puts a header before it, and expectSameAsSox decodes the
// same file on both sides and compares sample by sample. The other tests need no sox. They take
// expected values from the block arithmetic, from hand-built headers or from pairs of inputs that
// must decode alike.
bool haveSox() {
#if defined(_WIN32)
  return false;
#else
  // The static runs the shell command once per process, and later calls reuse the answer. Only
  // exit status 0 counts as installed, so a missing shell command and a failing sox both give
  // false.
  static const bool have = std::system("sox --version >/dev/null 2>&1") == 0;
  return have;
#endif
}

// The arguments go through the shell, so callers must quote each path. The error output is
// dropped; a failing run shows only as false.
bool sox(const std::string& args) {
  return std::system(("sox " + args + " 2>/dev/null").c_str()) == 0;
}

// Single quotes keep blanks and shell characters literal, on condition that the path itself
// contains no single quote.
std::string quoted(const std::string& path) { return "'" + path + "'"; }

// Decodes `encoded` with sox into 16-bit PCM and reads both; expects exact
// agreement over every frame sox delivers.
void expectSameAsSox(const std::string& encoded, const std::string& what) {
  const std::string reference = encoded + ".ref.wav";
  // A failing ASSERT leaves only this helper, not the test that called it. The failure is recorded
  // and the caller goes on with its next encoding.
  ASSERT_TRUE(sox(quoted(encoded) + " -e signed-integer -b 16 " + quoted(reference))) << what;
  const ReadResult ours = readFile(encoded);
  const ReadResult theirs = readFile(reference);
  ASSERT_TRUE(ours.ok) << what << ": " << ours.error;
  ASSERT_TRUE(theirs.ok) << what << ": " << theirs.error;
  EXPECT_EQ(ours.channels, theirs.channels) << what;
  EXPECT_EQ(ours.rate, theirs.rate) << what;
  ASSERT_GT(theirs.count, 0) << what;
  // Sox may deliver less than the reader, but never more. The loop below runs over sox's count, so
  // this check also keeps its index within our samples.
  ASSERT_LE(theirs.count, ours.count) << what;
  std::size_t differences = 0;
  for (std::int32_t i = 0; i < theirs.count; ++i)
    if (ours.samples[static_cast<std::size_t>(i)] != theirs.samples[static_cast<std::size_t>(i)]) {
      // The first mismatch alone is printed with both values; the rest are only counted, so that a
      // decoder gone astray does not flood the log.
      if (differences++ == 0)
        ADD_FAILURE() << what << ": first difference at sample " << i << ": "
                      << ours.samples[static_cast<std::size_t>(i)] << " against "
                      << theirs.samples[static_cast<std::size_t>(i)];
    }
  EXPECT_EQ(differences, 0u) << what;
}

TEST(Decoders, AgreeWithSoxOnTheStoredFixtures) {
  // Files that sox encoded and decoded once (tests/fixtures/wavio/make.sh), so
  // that the check runs where sox is not installed, the Windows builds included.
  const std::string dir = std::string(TARN_FIXTURE_DIR) + "/wavio/";
  for (const char* name : {"ima-adpcm", "ima-adpcm-mono", "ms-adpcm", "ms-adpcm-mono", "a-law", "u-law"}) {
    const ReadResult ours = readFile(dir + name + ".wav");
    const ReadResult theirs = readFile(dir + name + ".ref.wav");
    ASSERT_TRUE(ours.ok) << name << ": " << ours.error;
    ASSERT_TRUE(theirs.ok) << name << ": " << theirs.error;
    EXPECT_EQ(ours.channels, theirs.channels) << name;
    // An empty or cut-off reference would let std::equal succeed without comparing much, hence the
    // lower bound.
    ASSERT_GT(theirs.count, 400) << name;
    ASSERT_LE(theirs.count, ours.count) << name;
    // std::equal reads as many elements from our samples as the reference holds, so the length
    // check above has to come first.
    EXPECT_TRUE(std::equal(theirs.samples.begin(), theirs.samples.end(), ours.samples.begin())) << name;
  }
}

TEST(Decoders, AgreeWithSoxOnFilesSoxEncodes) {
  if (!haveSox()) GTEST_SKIP() << "sox is not installed";
  const char* encodings[] = {"ima-adpcm", "ms-adpcm", "a-law", "u-law"};
  for (int channels : {1, 2}) {
    // One source per channel count serves all four encodings. At 22050 Hz, 0.4 seconds make 8820
    // frames.
    const std::string source = (tempDir() / ("source" + std::to_string(channels) + ".wav")).string();
    // Noise under a tone, loud enough that the ADPCM predictors clamp now and then.
    ASSERT_TRUE(sox("-n -r 22050 -c " + std::to_string(channels) + " -b 16 " + quoted(source) +
                    " synth 0.4 whitenoise synth 0.4 sine amod 300 gain -1"));
    for (const char* encoding : encodings) {
      const std::string encoded =
          (tempDir() / (std::string(encoding) + std::to_string(channels) + ".wav")).string();
      // No block size is passed, so sox picks the layout and the reader has to follow what the
      // header says.
      ASSERT_TRUE(sox(quoted(source) + " -e " + encoding + " " + quoted(encoded)));
      expectSameAsSox(encoded, std::string(encoding) + " with " + std::to_string(channels) + " channels");
    }
  }
}

TEST(Decoders, EveryCompandedCodeAgreesWithSox) {
  Bytes codes;
  // Each code appears once, in order, so sample i of the result is the expansion of code i, and a
  // mismatch names the wrong code directly.
  for (int i = 0; i < 256; ++i) codes.push_back(static_cast<std::uint8_t>(i));
  for (std::uint16_t tag : {std::uint16_t{6}, std::uint16_t{7}}) {
    const Bytes image = wave({tag, 1, 8000, 1, 8}, codes);
    const ReadResult r = readMemory(image);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.count, 256);
    // Skipping the whole test here would also lose the fixed values further down, so only the
    // comparison with sox is left out.
    if (!haveSox()) continue;
    expectSameAsSox(writeTemp("codes" + std::to_string(tag) + ".wav", image), tag == 6 ? "A-law" : "u-law");
  }
  // A few values from the published tables, so that the check also holds without sox.
  EXPECT_EQ(wavio::expandMuLaw(0x00), -32124);
  // u-law codes are stored complemented. 0x80 becomes 0x7F, with exponent 7 and mantissa 15: (15 *
  // 8 + 132) * 128 - 132 = 32124. 0x00 differs in the sign bit alone. 0xFF and 0x7F are the two
  // codes for zero.
  EXPECT_EQ(wavio::expandMuLaw(0x80), 32124);
  EXPECT_EQ(wavio::expandMuLaw(0xFF), 0);
  EXPECT_EQ(wavio::expandMuLaw(0x7F), 0);
  // A-law codes are XORed with 0x55, and a set top bit means positive. 0xD5 becomes 0x80, the
  // smallest positive step, which expands to its middle, 8. A-law has no code for zero, so 0x55
  // gives -8. 0xAA becomes 0xFF: (15 * 16 + 264) * 64 = 32256.
  EXPECT_EQ(wavio::expandALaw(0xD5), 8);
  EXPECT_EQ(wavio::expandALaw(0x55), -8);
  EXPECT_EQ(wavio::expandALaw(0xAA), 32256);
  EXPECT_EQ(wavio::expandALaw(0x2A), -32256);
}

// Blocks of random content behind headers of random but valid values.
Bytes randomImaBlocks(std::mt19937& rng, int channels, int blockAlign, int blocks) {
  Bytes data;
  for (int b = 0; b < blocks; ++b) {
    for (int c = 0; c < channels; ++c) {
      put16(data, static_cast<std::uint32_t>(rng() & 0xFFFF));
      // The remainder keeps the step index within 0 to 88, the range of the IMA step table.
      // Indexes beyond it have their own test, BlockHeadersOutOfRange.
      data.push_back(static_cast<std::uint8_t>(rng() % 89));
      data.push_back(0);
    }
    // The headers take 4 bytes per channel and random codes fill the rest, so each block is
    // exactly blockAlign bytes long. This needs a blockAlign of at least 4 * channels.
    for (int i = 4 * channels; i < blockAlign; ++i) data.push_back(static_cast<std::uint8_t>(rng()));
  }
  return data;
}

// Unlike the IMA header, this one is grouped by field and not by channel: all predictor numbers,
// then all step sizes, then two samples per channel. That makes 1 + 2 + 4 = 7 bytes per channel,
// after which the random codes start.
Bytes randomMsBlocks(std::mt19937& rng, int channels, int blockAlign, int blocks) {
  Bytes data;
  for (int b = 0; b < blocks; ++b) {
    // The format has seven standard coefficient pairs, so 0 to 6 are the valid predictor numbers.
    for (int c = 0; c < channels; ++c) data.push_back(static_cast<std::uint8_t>(rng() % 7));
    // Step sizes run from 16 to 3015, positive and well inside 16 bits.
    for (int c = 0; c < channels; ++c) put16(data, static_cast<std::uint32_t>(16 + rng() % 3000));
    for (int c = 0; c < 2 * channels; ++c) put16(data, static_cast<std::uint32_t>(rng() & 0xFFFF));
    for (int i = 7 * channels; i < blockAlign; ++i) data.push_back(static_cast<std::uint8_t>(rng()));
  }
  return data;
}

TEST(Decoders, RandomAdpcmBlocksAgreeWithSox) {
  if (!haveSox()) GTEST_SKIP() << "sox is not installed";
  // The fixed seed gives the same blocks on every run, so a failure can be repeated.
  std::mt19937 rng(20261222);
  for (int channels : {1, 2}) {
    for (int align : {256, 512}) {
      const auto ch = static_cast<std::uint16_t>(channels);
      const auto ba = static_cast<std::uint16_t>(align * channels);
      // Each byte after the headers holds two 4-bit codes, and the header itself supplies the
      // first sample. For 256 bytes mono that is (256 - 4) * 2 + 1 = 505 frames; 512 bytes stereo
      // also give 505.
      const auto imaFrames = static_cast<std::uint16_t>((ba - 4 * ch) * 2 / ch + 1);
      // The header supplies two samples per channel here: (256 - 7) * 2 + 2 = 500 frames for a
      // mono block of 256 bytes.
      const auto msFrames = static_cast<std::uint16_t>((ba - 7 * ch) * 2 / ch + 2);
      const std::string tag = std::to_string(channels) + "_" + std::to_string(align);
      expectSameAsSox(writeTemp("ima" + tag + ".wav", wave({0x11, ch, 8000, ba, 4, imaExtra(imaFrames)},
                                                          randomImaBlocks(rng, channels, ba, 12))),
                      "random IMA blocks " + tag);
      expectSameAsSox(writeTemp("ms" + tag + ".wav", wave({0x02, ch, 8000, ba, 4, msExtra(msFrames)},
                                                         randomMsBlocks(rng, channels, ba, 12))),
                      "random MS blocks " + tag);
    }
  }
}

TEST(Decoders, PcmLengthIsFramesPerBlockTimesWholeBlocks) {
  std::mt19937 rng(7);
  // A declared samples-per-block value wins over the block's capacity: 100 declared in 256-byte
  // blocks gives 200 frames from two blocks. Without a declaration the capacity counts, 505 for
  // IMA and 500 for MS. Companded data has no block header, so 50 bytes of stereo A-law are 25
  // blocks of one frame.
  struct Case {
    const char* what;
    Format format;
    Bytes data;
    std::int32_t framesPerBlock;
    std::int32_t blocks;
  } cases[] = {
      {"IMA mono", {0x11, 1, 8000, 256, 4, imaExtra(505)}, randomImaBlocks(rng, 1, 256, 3), 505, 3},
      {"IMA stereo", {0x11, 2, 8000, 512, 4, imaExtra(505)}, randomImaBlocks(rng, 2, 512, 2), 505, 2},
      {"IMA without samples-per-block", {0x11, 1, 8000, 256, 4}, randomImaBlocks(rng, 1, 256, 2), 505, 2},
      {"IMA declaring fewer samples", {0x11, 1, 8000, 256, 4, imaExtra(100)}, randomImaBlocks(rng, 1, 256, 2),
       100, 2},
      {"MS mono", {0x02, 1, 8000, 256, 4, msExtra(500)}, randomMsBlocks(rng, 1, 256, 3), 500, 3},
      {"MS stereo", {0x02, 2, 8000, 512, 4, msExtra(500)}, randomMsBlocks(rng, 2, 512, 2), 500, 2},
      {"MS without coefficients", {0x02, 1, 8000, 256, 4}, randomMsBlocks(rng, 1, 256, 2), 500, 2},
      {"A-law stereo", {0x06, 2, 8000, 2, 8}, Bytes(50, 0xD5), 1, 25},
      {"u-law in blocks of 4 frames", {0x07, 1, 8000, 4, 8}, Bytes(48, 0xFF), 4, 12},
  };
  for (Case& c : cases) {
    Bytes data = c.data;
    // Half a block is 128 bytes for the 256-byte cases and still 1 byte for the A-law case, so
    // every case really has a tail.
    data.resize(data.size() + c.format.blockAlign / 2, 0x11);  // a partial block, never read
    const Bytes image = wave(c.format, data);
    TMemoryWaveStream stream(image.data(), image.size());
    TPCMWaveReader reader(stream);
    EXPECT_EQ(reader.FramesPerBlock, c.framesPerBlock) << c.what;
    EXPECT_EQ(reader.PCMLength, c.framesPerBlock * c.blocks) << c.what;
    std::uint8_t buf[8];
    // A request for no frames returns 0 and must leave Position alone, which is checked before
    // anything else has been read.
    EXPECT_EQ(reader.Read(buf, 0), 0) << c.what;
    EXPECT_EQ(reader.Position, 0) << c.what;
    const std::vector<float> all = reader.ReadAllFloat();
    // PCMLength counts frames, SampleCount the values of all channels: 505 * 2 blocks * 2 channels
    // = 2020 for IMA stereo.
    EXPECT_EQ(reader.SampleCount, c.framesPerBlock * c.blocks * c.format.channels) << c.what;
    EXPECT_EQ(all.size(), static_cast<std::size_t>(reader.SampleCount)) << c.what;
  }
}

TEST(Decoders, LargeBlocksDeclaringFewSamples) {
  // 60000-byte blocks that declare 2 samples each: only the two header samples
  // of every block count, and the reader does not size its buffers for
  // thousands of such blocks.
  Bytes data(3 * 60000, 0x77);
  for (std::size_t b = 0; b < 3; ++b) {
    Bytes header;
    header.push_back(0);
    put16(header, 16);
    put16(header, static_cast<std::uint32_t>(1000 * (b + 1)));      // first sample
    put16(header, static_cast<std::uint32_t>(-1000 * static_cast<int>(b + 1)));  // second sample
    std::copy(header.begin(), header.end(), data.begin() + static_cast<std::ptrdiff_t>(b * 60000));
  }
  const ReadResult r = readMemory(wave({0x02, 1, 8000, 60000, 4, msExtra(2)}, data));
  ASSERT_TRUE(r.ok) << r.error;
  std::vector<float> expected;
  for (int b = 1; b <= 3; ++b) {
    // The header stores the newer sample first, so output starts with the second one: -1000, 1000,
    // -2000, 2000 and so on. Negative values are scaled by 32768 and positive ones by 32767, which
    // maps both ends of the 16-bit range to exactly -1 and 1.
    expected.push_back(static_cast<float>(-1000.0 * b / 32768.0));
    expected.push_back(static_cast<float>(1000.0 * b / 32767.0));
  }
  EXPECT_EQ(r.samples, expected);
}

TEST(Decoders, ReadsOfAnySizeMatchTheWholeRead) {
  std::mt19937 rng(11);
  // A 64-byte stereo block has 14 header bytes and holds (64 - 14) * 2 / 2 + 2 = 52 frames.
  const Bytes image = wave({0x02, 2, 8000, 64, 4, msExtra(52)}, randomMsBlocks(rng, 2, 64, 2000));
  std::vector<std::uint8_t> whole;
  {
    TMemoryWaveStream stream(image.data(), image.size());
    TPCMWaveReader reader(stream);
    ASSERT_EQ(reader.PCMLength, 52 * 2000);
    whole.resize(static_cast<std::size_t>(reader.PCMLength) * 4);
    // The buffer has room for PCMLength frames of 4 bytes and no more, so the reader must cut the
    // ten extra frames off the request.
    ASSERT_EQ(reader.Read(whole.data(), reader.PCMLength + 10), reader.PCMLength);
    EXPECT_EQ(reader.Read(whole.data(), 1), 0);
  }
  // 52 is exactly one block, 53 shifts the block boundary by one frame with each read, 1 and 7
  // stay mostly inside a block, and 12000 spans more than 230 blocks.
  for (std::int32_t step : {1, 7, 52, 53, 999, 12000}) {
    TMemoryWaveStream stream(image.data(), image.size());
    TPCMWaveReader reader(stream);
    std::vector<std::uint8_t> pieces(whole.size());
    std::int32_t at = 0;
    while (at < reader.PCMLength) {
      const std::int32_t got = reader.Read(pieces.data() + static_cast<std::size_t>(at) * 4,
                                           std::min(step, reader.PCMLength - at));
      // A read may return less than was asked, so the loop advances by what it got. Zero before
      // the end would make it run forever.
      ASSERT_GT(got, 0) << step;
      at += got;
      ASSERT_EQ(reader.Position, at);
    }
    EXPECT_EQ(pieces, whole) << "steps of " << step;
  }
}

TEST(Decoders, BlockHeadersOutOfRange) {
  std::mt19937 rng(3);
  // A step index beyond the table decodes as the largest one.
  Bytes ima = randomImaBlocks(rng, 1, 256, 1);
  Bytes imaMax = ima;
  // Byte 2 of a mono IMA block is the step index, behind the two bytes of the first sample. The
  // two copies differ in that byte alone.
  ima[2] = 255;
  imaMax[2] = 88;
  const ReadResult wild = readMemory(wave({0x11, 1, 8000, 256, 4, imaExtra(505)}, ima));
  const ReadResult tame = readMemory(wave({0x11, 1, 8000, 256, 4, imaExtra(505)}, imaMax));
  ASSERT_TRUE(wild.ok) << wild.error;
  EXPECT_EQ(wild.samples, tame.samples);

  // A predictor number beyond the coefficient table takes the first pair; a
  // negative or huge initial step size decodes within full scale.
  Bytes ms = randomMsBlocks(rng, 1, 256, 1);
  Bytes msFirst = ms;
  ms[0] = 200;
  msFirst[0] = 0;
  const ReadResult wildMs = readMemory(wave({0x02, 1, 8000, 256, 4, msExtra(500)}, ms));
  const ReadResult tameMs = readMemory(wave({0x02, 1, 8000, 256, 4, msExtra(500)}, msFirst));
  ASSERT_TRUE(wildMs.ok) << wildMs.error;
  EXPECT_EQ(wildMs.samples, tameMs.samples);
  // Bytes 1 and 2 hold the initial step size, low byte first: 0x7FFF is 32767, the largest signed
  // 16-bit value. The predictor number is still 200 from above.
  ms[1] = 0xFF;
  ms[2] = 0x7F;
  const ReadResult hugeDelta = readMemory(wave({0x02, 1, 8000, 256, 4, msExtra(500)}, ms));
  ASSERT_TRUE(hugeDelta.ok) << hugeDelta.error;
  for (float v : hugeDelta.samples) EXPECT_LE(std::abs(v), 1.0f);
  ms[2] = 0x80;  // -32767
  EXPECT_TRUE(readMemory(wave({0x02, 1, 8000, 256, 4, msExtra(500)}, ms)).ok);
}

TEST(Decoders, ParametersThatCannotBeDecoded) {
  // The limits are missed by as little as possible: 506 samples where 505 fit, 501 where 500 fit,
  // 6 bytes where the headers need 8 (IMA stereo) or 7 (MS mono), and a 1-byte frame for two 8-bit
  // channels.
  const struct Case {
    const char* what;
    Format format;
  } cases[] = {
      {"IMA with 3-bit samples", {0x11, 1, 8000, 256, 3, imaExtra(505)}},
      {"IMA claiming more samples than a block holds", {0x11, 1, 8000, 256, 4, imaExtra(506)}},
      {"IMA block shorter than its headers", {0x11, 2, 8000, 6, 4, imaExtra(1)}},
      {"IMA block alignment 0 handled by the stream", {0x11, 1, 8000, 0, 4}},
      {"MS with 8-bit samples", {0x02, 1, 8000, 256, 8, msExtra(500)}},
      {"MS claiming more samples than a block holds", {0x02, 1, 8000, 256, 4, msExtra(501)}},
      {"MS block shorter than its header", {0x02, 1, 8000, 6, 4}},
      {"A-law of 16 bits", {0x06, 1, 8000, 2, 16}},
      {"u-law frame smaller than its samples", {0x07, 2, 8000, 1, 8}},
  };
  for (const Case& c : cases) {
    // The 512 zero bytes fill at least one whole block in every case with a nonzero alignment, so
    // the refusal comes from the format and not from missing data.
    const std::string error = readMemory(wave(c.format, Bytes(512, 0))).error;
    // Alignment 0 is turned down earlier, with another message, of which only the number is
    // compared.
    if (c.format.blockAlign == 0)
      EXPECT_EQ(errorNumber(error), "Error 11") << c.what;
    else
      EXPECT_EQ(error, "Error 27: Cannot open acm stream.") << c.what;
  }
}

}  // namespace
