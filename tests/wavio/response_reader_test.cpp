// The AIFF and FLAC readers and the entry that picks a reader by a file's content.
// Decoded samples are compared bit for bit with the decoding of the same file by sox
// (or, for the sample widths sox does not read, by flac), on fixtures that the tests
// make with sox and flac and with our own FLAC writer, whose codings an encoder would
// not all pick; damaged files (every truncation, wrong checksums, absurd header
// values) must fail with a numbered message, never crash, hang or read out of bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/aiff_builder.h"
#include "tests/support/flac_writer.h"
#include "tests/wavio/wavio_test_support.h"
#include "wavio/aiffreader.h"
#include "wavio/flacreader.h"
#include "wavio/responsereader.h"

namespace {

using wavtest::Bytes;
using Signals = std::vector<std::vector<std::int32_t>>;
using wavtest::Aiff;
using wavtest::aiffOf;

// sox and flac are Linux programs (scripts/install-deps.sh installs them); the
// Windows builds run the cases that need neither.
#if defined(_WIN32)
#define NEEDS_TOOLS() GTEST_SKIP() << "sox and flac run on Linux only"
#else
#define NEEDS_TOOLS() (void)0
#endif

std::string scratch(const std::string& name) { return (wavtest::tempDir() / name).string(); }

std::string quoted(const std::string& path) { return "'" + path + "'"; }

bool run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

wavtest::ReadResult readAny(const Bytes& image, std::int32_t maxFrames = 0x7FFFFFFF) {
  wavtest::ReadResult r;
  try {
    r.samples =
        ReadResponseMemory(image.data(), image.size(), r.rate, r.channels, r.count, maxFrames);
    r.ok = true;
  } catch (const std::exception& e) {
    r.error = e.what();
  }
  return r;
}

wavtest::ReadResult readAnyFile(const std::string& path) {
  wavtest::ReadResult r;
  try {
    r.samples = ReadResponseFile(path, r.rate, r.channels, r.count);
    r.ok = true;
  } catch (const std::exception& e) {
    r.error = e.what();
  }
  return r;
}

// The floats of two reads are the same bits (NaNs included).
::testing::AssertionResult sameFloats(const wavtest::ReadResult& a, const wavtest::ReadResult& b) {
  if (!a.ok || !b.ok) return ::testing::AssertionFailure() << "read failed: " << a.error << b.error;
  if (a.rate != b.rate || a.channels != b.channels || a.count != b.count ||
      a.samples.size() != b.samples.size())
    return ::testing::AssertionFailure()
           << "rate " << a.rate << "/" << b.rate << ", channels " << a.channels << "/" << b.channels
           << ", count " << a.count << "/" << b.count;
  for (std::size_t i = 0; i < a.samples.size(); ++i)
    if (std::memcmp(&a.samples[i], &b.samples[i], sizeof(float)) != 0)
      return ::testing::AssertionFailure()
             << "sample " << i << ": " << a.samples[i] << " against " << b.samples[i];
  return ::testing::AssertionSuccess();
}

// A sweep with a little noise in each channel, each channel its own, filling `bits`
// bits; unless `gentle`, the first frames hold both extremes. `zeros` low bits of
// every sample are 0.
Signals testSignal(unsigned channels, unsigned bits, std::size_t frames, unsigned zeros = 0,
                   bool gentle = false) {
  Signals s(channels, std::vector<std::int32_t>(frames));
  const double full = std::ldexp(1.0, static_cast<int>(bits) - 1);
  std::uint32_t noise = 12345;
  for (unsigned c = 0; c < channels; ++c)
    for (std::size_t i = 0; i < frames; ++i) {
      noise = noise * 1664525u + 1013904223u;
      const double t = static_cast<double>(i) / static_cast<double>(frames);
      const double v =
          0.8 * std::sin(2000.0 * t * t + c) + 0.05 * ((noise >> 8) / 16777216.0 - 0.5);
      auto x = static_cast<std::int64_t>(std::floor(v * full));
      if (i == 1 && !gentle) x = static_cast<std::int64_t>(full) - 1;
      if (i == 2 && !gentle) x = -static_cast<std::int64_t>(full);
      x = std::clamp<std::int64_t>(x, -static_cast<std::int64_t>(full),
                                   static_cast<std::int64_t>(full) - 1);
      s[c][i] = static_cast<std::int32_t>(static_cast<std::uint64_t>(x) >> zeros << zeros);
    }
  return s;
}

// A WAV image of the samples, left-justified in containers of whole bytes (8-bit
// ones unsigned); the extensible format names the valid bits of a narrower width.
Bytes waveOf(const Signals& s, unsigned bits, std::uint32_t rate) {
  const unsigned bytes = (bits + 7) / 8;
  const auto channels = static_cast<std::uint16_t>(s.size());
  Bytes data;
  for (std::size_t i = 0; i < s[0].size(); ++i)
    for (const auto& channel : s) {
      std::uint32_t u = static_cast<std::uint32_t>(channel[i]) << (8 * bytes - bits);
      if (bytes == 1) u ^= 0x80;
      for (unsigned k = 0; k < bytes; ++k) data.push_back(static_cast<std::uint8_t>(u >> (8 * k)));
    }
  const auto align = static_cast<std::uint16_t>(channels * bytes);
  const auto container = static_cast<std::uint16_t>(8 * bytes);
  const wavtest::Format format =
      bits == 8 * bytes
          ? wavtest::Format(1, channels, rate, align, container)
          : wavtest::Format(0xFFFE, channels, rate, align, container,
                            wavtest::extensibleExtra(1, static_cast<std::uint16_t>(bits)));
  return wavtest::riff({{"fmt ", wavtest::fmtBody(format)}, {"data", data}});
}

// The samples of a WAV file's data chunk (PCM of 8 to 32 bits), left-justified to
// 32 bits, as sox holds samples.
std::vector<std::int32_t> waveInts(const std::string& path) {
  const Bytes b = wavtest::readBytes(path);
  std::uint32_t bytes = 0;
  std::vector<std::int32_t> out;
  for (std::size_t at = 12; at + 8 <= b.size();) {
    const std::uint32_t size = wavio::getLE32(b.data() + at + 4);
    if (std::memcmp(b.data() + at, "fmt ", 4) == 0)
      bytes = wavio::getLE16(b.data() + at + 8 + 14) / 8u;
    if (std::memcmp(b.data() + at, "data", 4) == 0 && bytes > 0) {
      for (std::size_t i = at + 8; i + bytes <= std::min<std::size_t>(b.size(), at + 8 + size);
           i += bytes) {
        std::uint32_t u = 0;
        for (std::uint32_t k = 0; k < bytes; ++k)
          u |= static_cast<std::uint32_t>(b[i + k]) << (8 * k);
        if (bytes == 1) u ^= 0x80;
        out.push_back(static_cast<std::int32_t>(u << (32 - 8 * bytes)));
      }
      break;
    }
    at += 8 + size + (size & 1);
  }
  return out;
}

// Our decoder's samples, interleaved and left-justified to 32 bits.
std::vector<std::int32_t> flacInts(const Bytes& image) {
  std::unique_ptr<TByteSource> source = MemoryBytes(image.data(), image.size());
  wavio::TFlacDecoder decoder(*source, static_cast<std::int64_t>(image.size()));
  const unsigned shift = 32 - decoder.Info().bitsPerSample;
  std::vector<std::int32_t> out;
  while (decoder.NextFrame())
    for (std::uint32_t i = 0; i < decoder.BlockSize(); ++i)
      for (std::uint32_t c = 0; c < decoder.Info().channels; ++c)
        out.push_back(
            static_cast<std::int32_t>(static_cast<std::uint32_t>(decoder.Channel(c)[i]) << shift));
  return out;
}

std::vector<std::int32_t> interleavedLeftJustified(const Signals& s, unsigned bits) {
  std::vector<std::int32_t> out;
  for (std::size_t i = 0; i < s[0].size(); ++i)
    for (const auto& channel : s)
      out.push_back(
          static_cast<std::int32_t>(static_cast<std::uint32_t>(channel[i]) << (32 - bits)));
  return out;
}

// --- The signature ---------------------------------------------------------------

TEST(FlacReader, Md5OfTheStandardsExamples) {
  const struct {
    std::string text;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) {
    // Whole, and in pieces of 1, 7 and 63 bytes that straddle the 64-byte blocks.
    for (std::size_t piece : {c.text.size() + 1, std::size_t{1}, std::size_t{7}, std::size_t{63}}) {
      wavio::TMd5 md5;
      const auto* p = reinterpret_cast<const std::uint8_t*>(c.text.data());
      for (std::size_t at = 0; at < c.text.size(); at += piece)
        md5.Update(p + at, std::min(piece, c.text.size() - at));
      std::string hex;
      for (std::uint8_t b : md5.Finish()) {
        static constexpr char kDigits[] = "0123456789abcdef";
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
      }
      EXPECT_EQ(hex, c.digest) << '"' << c.text << "\" in pieces of " << piece;
    }
  }
}

// --- FLAC files made by flac -------------------------------------------------

TEST(FlacReader, DecodesFilesOfFlacAsSoxAndFlacDo) {
  NEEDS_TOOLS();
  struct Case {
    unsigned channels;
    unsigned bits;
    const char* options;
    unsigned zeros = 0;  // low zero bits of every sample: wasted bits
  };
  const Case cases[] = {
      {1, 16, "-0"},                       // fixed predictors
      {2, 16, "-5"},                       // stereo decorrelation
      {2, 16, "-8 -b 192 -M"},             // the 192-sample code, adaptive mid/side
      {2, 16, "-8 -b 576 -m"},             // a 576-sample code, every stereo mode
      {2, 16, "-8 -b 1000"},               // a block size in 16 bits
      {2, 16, "--lax -b 100 -l 12"},       // a block size in 8 bits
      {2, 24, "-8 -e -p"},                 // exhaustive searches: varied orders, precisions
      {2, 24, "--lax -8 -l 32 -b 65535"},  // the longest predictor and block
      {2, 24, "--lax -b 16 -r 0"},         // the shortest block, one partition
      {2, 16, "--lax -8 -r 15 -b 32768"},  // many partitions
      {1, 24, "-8", 8},                    // wasted bits
      {3, 24, "-8"},
      {6, 16, "-8 -b 1152"},
      {8, 24, "-5"},
      {1, 8, "-8"},
      {2, 32, "-8"},
      {2, 32, "--lax -l 32 -q 15"},  // 33-bit side channels
      {2, 4, "--lax -8"},            // the narrowest width
      {1, 5, "--lax"},
      {2, 12, "-8"},
      {2, 20, "-8"},
      {1, 23, "--lax -8"},
      {2, 28, "--lax -8"},
      {2, 31, "--lax -8"},
  };
  for (const Case& c : cases) {
    const std::string name = std::to_string(c.channels) + "ch" + std::to_string(c.bits) + "b";
    SCOPED_TRACE(name + " " + c.options);
    const std::string source = wavtest::writeTemp(
        "src.wav", waveOf(testSignal(c.channels, c.bits, 7000, c.zeros), c.bits, 44100));
    const std::string flac = scratch("x.flac");
    const std::string reference = scratch("ref.wav");
    ASSERT_TRUE(run(std::string("flac -s -f --channel-map=none ") + c.options + " -o " +
                    quoted(flac) + " " + quoted(source)));
    // sox reads the widths of whole bytes only; flac writes the others left-justified
    // in the extensible format.
    const bool whole = c.bits % 8 == 0;
    ASSERT_TRUE(run(whole ? "sox " + quoted(flac) + " -b " + std::to_string(c.bits) + " " +
                                quoted(reference)
                          : "flac -s -f -d -o " + quoted(reference) + " " + quoted(flac)));
    EXPECT_EQ(flacInts(wavtest::readBytes(flac)), waveInts(reference));
    // The floats are those of the WAV import for the same samples.
    EXPECT_TRUE(sameFloats(readAnyFile(flac), wavtest::readFile(reference)));
  }
}

// --- FLAC files of our own writer: every coding, one by one -----------------

TEST(FlacReader, DecodesEveryCodingOfTheFormat) {
  using flactest::Subframe;
  Subframe constant;
  constant.kind = Subframe::Constant;
  Subframe verbatim;
  verbatim.kind = Subframe::Verbatim;
  auto fixed = [](unsigned order, unsigned partitions = 0) {
    Subframe s;
    s.order = order;
    s.partitionOrder = partitions;
    return s;
  };
  auto lpc = [](std::vector<int> coefficients, unsigned precision, int shift) {
    Subframe s;
    s.kind = Subframe::Lpc;
    s.order = static_cast<unsigned>(coefficients.size());
    s.coefficients = std::move(coefficients);
    s.precision = precision;
    s.shift = shift;
    s.partitionOrder = 2;
    return s;
  };
  Subframe escaped = fixed(2, 3);
  escaped.escape = true;
  Subframe escaped5 = fixed(1, 1);
  escaped5.escape = true;
  escaped5.rice2 = true;
  Subframe rice5 = fixed(3, 4);
  rice5.rice2 = true;
  Subframe wasted = fixed(2);
  wasted.wasted = 3;
  Subframe wastedVerbatim = verbatim;
  wastedVerbatim.wasted = 5;
  std::vector<int> long32(32, 0);
  long32[0] = 1 << 13;
  long32[31] = 3;

  struct Case {
    const char* name;
    unsigned channels;
    unsigned bits;
    std::vector<flactest::Frame> frames;
    unsigned zeros = 0;
    bool variable = false;
    unsigned blockSize = 1024;
    bool gentle = false;
  };
  const Case cases[] = {
      {"verbatim", 2, 16, {{0, {verbatim}}}},
      {"fixed orders",
       1,
       16,
       {{0, {fixed(0)}}, {0, {fixed(1)}}, {0, {fixed(2)}}, {0, {fixed(3)}}, {0, {fixed(4)}}}},
      {"lpc",
       1,
       24,
       {{0, {lpc({3, -3, 1}, 4, 0)}},
        {0, {lpc({8192, -4096}, 15, 12)}},
        {0, {lpc(long32, 15, 13)}}}},
      {"escapes", 2, 16, {{0, {escaped, escaped5}}}},
      {"5-bit parameters", 1, 24, {{0, {rice5}}}},
      {"stereo modes",
       2,
       16,
       {{8, {fixed(2)}}, {9, {fixed(2)}}, {10, {fixed(2)}}, {0, {fixed(2)}}}},
      // Without the extremes, whose residuals would not fit the 32 bits the format
      // allows them.
      {"33-bit side",
       2,
       32,
       {{8, {fixed(1)}}, {9, {verbatim}}, {10, {lpc({2, -1}, 3, 0)}}},
       0,
       false,
       1024,
       true},
      {"wasted bits", 2, 24, {{0, {wasted, wastedVerbatim}}, {10, {wasted}}}, 5},
      {"4 bits", 3, 4, {{0, {fixed(2), verbatim, escaped}}}},
      {"8 channels",
       8,
       20,
       {{0, {fixed(2), verbatim, lpc({1}, 2, 0), escaped, rice5, fixed(4), fixed(0)}}}},
      {"numbered by sample", 2, 16, {{10, {fixed(2)}}}, 0, true, 700},
      {"blocks of 192", 1, 16, {{0, {fixed(2)}}}, 0, false, 192},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Signals s = testSignal(c.channels, c.bits, 4608, c.zeros, c.gentle);
    flactest::Stream stream;
    stream.bits = c.bits;
    stream.blockSize = c.blockSize;
    stream.variable = c.variable;
    stream.frames = c.frames;
    if (std::string(c.name) == "verbatim") {
      // Every second block a constant one, for the constant subframe.
      for (auto& channel : s) {
        std::fill(channel.begin() + 1024, channel.begin() + 2048, -7);
        std::fill(channel.begin() + 3072, channel.begin() + 4096, 5);
      }
      stream.frames = {{0, {verbatim}}, {0, {constant}}};
    }
    const Bytes image = flactest::write(stream, s);
    EXPECT_EQ(flacInts(image), interleavedLeftJustified(s, c.bits));
#if !defined(_WIN32)
    // flac's own test of the file (its checksums and its signature) shows that the
    // writer wrote the format and not a dialect of its own that our decoder shares.
    const std::string path = wavtest::writeTemp("own.flac", image);
    EXPECT_TRUE(run("flac -s -t " + quoted(path)));
#endif
  }
}

// --- Damaged FLAC files -------------------------------------------------------

flactest::Stream smallStream() {
  flactest::Stream stream;
  stream.blockSize = 64;
  stream.frames = {{10, {flactest::Subframe{}}}};
  return stream;
}

Bytes smallFlac() { return flactest::write(smallStream(), testSignal(2, 16, 150)); }

// The bytes of `image` with the STREAMINFO field of `bits` bits at bit `at` of the
// block's contents set to `value`.
Bytes withStreamInfo(Bytes image, unsigned at, unsigned bits, std::uint64_t value) {
  for (unsigned i = 0; i < bits; ++i) {
    const unsigned bit = at + i;
    std::uint8_t& b = image[8 + bit / 8];
    const auto mask = static_cast<std::uint8_t>(0x80u >> (bit % 8));
    b = ((value >> (bits - 1 - i)) & 1) ? static_cast<std::uint8_t>(b | mask)
                                        : static_cast<std::uint8_t>(b & ~mask);
  }
  return image;
}

TEST(FlacReader, EveryTruncationFailsCleanly) {
  const Bytes image = smallFlac();
  ASSERT_TRUE(readAny(image).ok);
  for (std::size_t n = 0; n < image.size(); ++n) {
    const wavtest::ReadResult r =
        readAny(Bytes(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(n)));
    EXPECT_FALSE(r.ok) << n << " bytes";
    EXPECT_EQ(r.error.rfind("Error ", 0), 0u) << n << " bytes: " << r.error;
  }
  // Without a stated length a stream cut at a frame's end is whole to the decoder;
  // the signature tells it is not.
  const Bytes open = withStreamInfo(image, 108, 36, 0);
  ASSERT_TRUE(readAny(open).ok);
  for (std::size_t n = 42; n < open.size(); ++n) {
    const wavtest::ReadResult r =
        readAny(Bytes(open.begin(), open.begin() + static_cast<std::ptrdiff_t>(n)));
    EXPECT_FALSE(r.ok) << n << " bytes";
  }
}

TEST(FlacReader, DamagedOrAbsurdFilesFailWithTheirMessage) {
  const Bytes image = smallFlac();
  auto flipped = [&](std::size_t at) {
    Bytes b = image;
    b[at] ^= 0x10;
    return b;
  };
  Bytes noSignature = image;
  std::fill(noSignature.begin() + 26, noSignature.begin() + 42, 0);
  Bytes otherFirstBlock = image;
  otherFirstBlock[4] = 0x04;  // a comment block where STREAMINFO must be
  Bytes longMetadata = image;
  longMetadata[4] = 0x00;  // STREAMINFO not the last block: the next "block" is a frame
  Bytes id3 = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 5, 1, 2, 3, 4, 5};
  Bytes tagged = id3;
  tagged.insert(tagged.end(), image.begin(), image.end());
  Bytes shortInfo = image;
  shortInfo[7] = 33;
  Bytes taggedJunk = id3;
  taggedJunk.insert(taggedJunk.end(), {'R', 'I', 'F', 'F'});

  const struct {
    const char* name;
    Bytes file;
    const char* error;  // nullptr: read
  } cases[] = {
      {"the file", image, nullptr},
      {"no signature", noSignature, nullptr},
      {"an ID3v2 tag in front", tagged, nullptr},
      {"a frame header byte", flipped(44), "Error 56"},
      {"a frame's CRC-16", flipped(image.size() - 1), "Error 58"},
      {"the signature", flipped(30), "Error 61"},
      {"an ID3v2 tag before something else", taggedJunk, "Error 50"},
      {"the marker alone", Bytes{'f', 'L', 'a', 'C'}, "Error 51"},
      {"no STREAMINFO first", otherFirstBlock, "Error 51"},
      {"a STREAMINFO of 33 bytes", shortInfo, "Error 52"},
      {"a block size of 0", withStreamInfo(image, 16, 16, 0), "Error 52"},
      {"the smallest block larger than the largest", withStreamInfo(image, 0, 16, 65535),
       "Error 52"},
      {"3 bits per sample", withStreamInfo(image, 103, 5, 2), "Error 26"},
      {"more channels than the frames", withStreamInfo(image, 100, 3, 2), "Error 55"},
      {"frames larger than the largest block",
       withStreamInfo(withStreamInfo(image, 0, 16, 32), 16, 16, 32), "Error 55"},
      {"a length of 2^36 - 1", withStreamInfo(image, 108, 36, (std::uint64_t{1} << 36) - 1),
       "Error 60"},
      {"a length that ends inside a frame", withStreamInfo(image, 108, 36, 140), "Error 59"},
      {"metadata past the end", longMetadata, "Error 53"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const wavtest::ReadResult r = readAny(c.file);
    if (!c.error) {
      EXPECT_TRUE(r.ok) << r.error;
      EXPECT_EQ(r.count, 300);
    } else {
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(wavtest::errorNumber(r.error), c.error) << r.error;
    }
  }
}

TEST(FlacReader, FramesOutOfOrderFail) {
  // Frame 1 where frame 0 must stand: the frames are found by writing one and two.
  flactest::Stream stream = smallStream();
  const Signals s = testSignal(2, 16, 128);
  const Bytes two = flactest::write(stream, s);
  const Bytes one = flactest::write(
      stream, {{s[0].begin(), s[0].begin() + 64}, {s[1].begin(), s[1].begin() + 64}});
  Bytes swapped(two.begin(), two.begin() + 42);
  swapped.insert(swapped.end(), two.begin() + static_cast<std::ptrdiff_t>(one.size()), two.end());
  swapped.insert(swapped.end(), two.begin() + 42,
                 two.begin() + static_cast<std::ptrdiff_t>(one.size()));
  ASSERT_EQ(swapped.size(), two.size());
  EXPECT_EQ(wavtest::errorNumber(readAny(swapped).error), "Error 59");
}

TEST(FlacReader, ReadsNoFurtherThanTheFramesAskedFor) {
  // The last frame is damaged: a read of the first 100 frames never reaches it.
  Bytes image = smallFlac();
  image.back() ^= 0x01;
  const wavtest::ReadResult all = readAny(image);
  EXPECT_EQ(wavtest::errorNumber(all.error), "Error 58");
  const wavtest::ReadResult part = readAny(image, 100);
  ASSERT_TRUE(part.ok) << part.error;
  EXPECT_EQ(part.count, 200);
  const wavtest::ReadResult whole = readAny(smallFlac());
  EXPECT_TRUE(std::equal(part.samples.begin(), part.samples.end(), whole.samples.begin()));
  // A limit at the stream's very end still checks the signature.
  Bytes badSignature = smallFlac();
  badSignature[30] ^= 1;
  EXPECT_EQ(wavtest::errorNumber(readAny(badSignature, 150).error), "Error 61");
}

// --- AIFF and AIFF-C -------------------------------------------------------------

// The samples as bytes of `bytes` each, big- or little-endian.
Bytes sampleBytes(const Signals& s, unsigned bits, unsigned bytes, bool little) {
  Bytes out;
  for (std::size_t i = 0; i < s[0].size(); ++i)
    for (const auto& channel : s) {
      const std::uint32_t u = static_cast<std::uint32_t>(channel[i]) << (8 * bytes - bits);
      for (unsigned k = 0; k < bytes; ++k) {
        const unsigned byte = little ? k : bytes - 1 - k;
        out.push_back(static_cast<std::uint8_t>(u >> (8 * byte)));
      }
    }
  return out;
}

TEST(AiffReader, DecodesFilesOfSoxAsSoxDoes) {
  NEEDS_TOOLS();
  const struct {
    const char* type;
    const char* options;    // sox's output options for the fixture
    const char* reference;  // and for its WAV decoding
    unsigned channels;
    unsigned sourceBits;
  } cases[] = {
      {"aiff", "-b 8", "-b 8", 1, 8},
      {"aiff", "-b 16", "-b 16", 2, 16},
      {"aiff", "-b 24", "-b 24", 3, 24},
      {"aiff", "-b 32", "-b 32", 2, 32},
      {"aifc", "-b 8", "-b 8", 2, 8},
      {"aifc", "-b 16", "-b 16", 1, 16},
      {"aifc", "-b 24", "-b 24", 6, 24},
      {"aifc", "-b 32", "-b 32", 3, 32},
      // Floats of 24 bits' precision, which sox keeps exactly whatever it holds them in.
      {"aifc", "-e floating-point -b 32", "-e floating-point -b 32", 2, 24},
      {"aifc", "-e floating-point -b 64", "-e floating-point -b 32", 1, 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.options + " " + std::to_string(c.channels));
    const std::string source = wavtest::writeTemp(
        "src.wav", waveOf(testSignal(c.channels, c.sourceBits, 3000), c.sourceBits, 48000));
    const std::string made = scratch(std::string("x.") + c.type);
    const std::string reference = scratch("ref.wav");
    ASSERT_TRUE(run("sox -D " + quoted(source) + " " + c.options + " " + quoted(made)));
    ASSERT_TRUE(run("sox -D " + quoted(made) + " " + c.reference + " " + quoted(reference)));
    EXPECT_TRUE(sameFloats(readAnyFile(made), wavtest::readFile(reference)));
  }
}

TEST(AiffReader, DecodesEveryCompressionOfAifcAsTheSameSamples) {
  NEEDS_TOOLS();
  // Each coding of the same samples against sox's decoding of them: of the file
  // itself where sox reads the coding, else of the plain big-endian file, or of the
  // G.711 bytes alone. (sox reads 'sowt' files of 8 bits as if their samples were
  // wider; one byte has no order, so they stand beside the plain file.)
  const Signals s = testSignal(2, 24, 900);
  const std::uint32_t frames = 900;
  Bytes g711;
  for (std::size_t i = 0; i < 2 * frames; ++i)
    g711.push_back(static_cast<std::uint8_t>(i * 37 + i / 7));
  const struct {
    const char* compression;
    std::int32_t sampleSize;
    unsigned bytes;
    bool little;
    const char* sameAs;  // the coding of the same samples whose decoding by sox is the reference
  } cases[] = {
      {"NONE", 24, 3, false, "self"}, {"twos", 16, 2, false, "self"},
      {"sowt", 16, 2, true, "self"},  {"sowt", 24, 3, true, "self"},
      {"sowt", 32, 4, true, "self"},  {"NONE", 12, 2, false, "self"},
      {"NONE", 20, 3, false, "self"}, {"in24", 24, 3, false, "NONE"},
      {"23ni", 24, 3, true, "NONE"},  {"in32", 32, 4, false, "NONE"},
      {"raw ", 8, 1, false, "NONE"},  {"sowt", 8, 1, true, "NONE"},
      {"ulaw", 16, 1, false, "ul"},   {"ULAW", 16, 1, false, "ul"},
      {"alaw", 16, 1, false, "al"},   {"ALAW", 16, 1, false, "al"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.compression) + " " + std::to_string(c.sampleSize));
    const unsigned bits = 8 * c.bytes;
    Signals narrow = s;
    for (auto& channel : narrow)
      for (auto& v : channel) v >>= 24 - std::min(bits, 24u);
    Aiff a;
    a.form = "AIFC";
    a.frames = frames;
    a.sampleSize = c.sampleSize;
    a.compression = c.compression;
    a.samples = c.bytes == 1 && c.sameAs[0] != 'N'
                    ? g711
                    : sampleBytes(narrow, std::min(bits, 24u), c.bytes, c.little);
    const bool unsignedBytes = std::string(c.compression) == "raw ";
    if (unsignedBytes)
      for (auto& b : a.samples) b ^= 0x80;
    const std::string file = wavtest::writeTemp("x.aifc", aiffOf(a));
    const std::string reference = scratch("ref.wav");
    std::string from = quoted(file);
    if (std::string(c.sameAs) == "NONE") {
      Aiff plain = a;
      plain.compression = "NONE";
      plain.sampleSize = static_cast<std::int32_t>(bits);
      plain.samples = sampleBytes(narrow, std::min(bits, 24u), c.bytes, false);
      from = quoted(wavtest::writeTemp("plain.aifc", aiffOf(plain)));
    } else if (std::string(c.sameAs) != "self") {
      from = "-t " + std::string(c.sameAs) + " -r 44100 -c 2 " +
             quoted(wavtest::writeTemp("x.raw", g711));
    }
    const unsigned referenceBits = c.sameAs[0] == 'u' || c.sameAs[0] == 'a' ? 16 : bits;
    ASSERT_TRUE(
        run("sox -D " + from + " -b " + std::to_string(referenceBits) + " " + quoted(reference)));
    EXPECT_TRUE(sameFloats(readAnyFile(file), wavtest::readFile(reference)));
  }
}

TEST(AiffReader, EveryTruncationFailsCleanlyOrReadsTheFramesThatAreThere) {
  Aiff a;
  a.form = "AIFC";
  a.compression = "sowt";
  a.frames = 20;
  a.offset = 3;
  a.samples = sampleBytes(testSignal(2, 16, 20), 16, 2, true);
  const Bytes image = aiffOf(a);
  const wavtest::ReadResult whole = readAny(image);
  ASSERT_TRUE(whole.ok) << whole.error;
  ASSERT_EQ(whole.count, 40);
  // The chunk's odd length (its offset of 3 bytes) puts a pad byte behind the samples.
  const std::size_t dataStart = image.size() - 1 - a.samples.size();
  for (std::size_t n = 0; n < image.size(); ++n) {
    SCOPED_TRACE(std::to_string(n) + " bytes");
    const wavtest::ReadResult r =
        readAny(Bytes(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(n)));
    if (!r.ok) {
      EXPECT_EQ(r.error.rfind("Error ", 0), 0u) << r.error;
      continue;
    }
    // Cut in the samples: the whole frames before the cut, as WAV files are read.
    const std::size_t frames = n > dataStart ? (n - dataStart) / 4 : 0;
    EXPECT_EQ(r.count, static_cast<std::int32_t>(2 * frames));
    EXPECT_TRUE(std::equal(r.samples.begin(), r.samples.end(), whole.samples.begin()));
  }
}

TEST(AiffReader, DamagedOrAbsurdHeadersFailWithTheirMessage) {
  auto with = [](auto change) {
    Aiff a;
    a.frames = 10;
    a.samples = Bytes(40, 0x11);
    change(a);
    return aiffOf(a);
  };
  Bytes noComm = with([](Aiff&) {});
  std::memcpy(noComm.data() + 12, "COMX", 4);
  Bytes noSsnd = with([](Aiff&) {});
  std::memcpy(noSsnd.data() + 12 + 8 + 18, "SSNX", 4);
  Bytes shortComm = with([](Aiff&) {});
  shortComm[12 + 7] = 17;
  Bytes hugeChunkSize = noSsnd;
  std::memset(hugeChunkSize.data() + 12 + 8 + 18 + 4, 0xFF, 4);
  Bytes hugeOffset = with([](Aiff&) {});
  std::memset(hugeOffset.data() + 38 + 8, 0xFF, 4);
  Bytes shortSsnd = with([](Aiff& a) { a.samples.clear(); });
  shortSsnd.resize(shortSsnd.size() - 4);
  shortSsnd[shortSsnd.size() - 5] = 4;

  const struct {
    const char* name;
    Bytes file;
    const char* error;   // nullptr: read
    std::int32_t count;  // when read
  } cases[] = {
      {"the file", with([](Aiff&) {}), nullptr, 20},
      {"0 frames without samples", with([](Aiff& a) {
         a.frames = 0;
         a.samples.clear();
       }),
       nullptr, 0},
      {"2^32 - 1 frames", with([](Aiff& a) { a.frames = 0xFFFFFFFF; }), nullptr, 20},
      {"samples behind an offset", with([](Aiff& a) { a.offset = 50; }), nullptr, 20},
      {"an offset beyond the samples", hugeOffset, nullptr, 0},
      {"an AIFF-C chunk of the plain size", with([](Aiff& a) { a.form = "AIFC"; }), nullptr, 20},
      {"no FORM", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 4, 'A', 'I', 'F', 'F'}, "Error 13", 0},
      {"a FORM of another type", with([](Aiff& a) { a.form = "8SVX"; }), "Error 40", 0},
      {"a short FORM", Bytes{'F', 'O', 'R', 'M', 0, 0, 0, 4, 'A', 'I', 'F'}, "Error 12", 0},
      {"no COMM", noComm, "Error 41", 0},
      {"a COMM of 17 bytes", shortComm, "Error 42", 0},
      {"no SSND", noSsnd, "Error 44", 0},
      {"a chunk size past the end", hugeChunkSize, "Error 44", 0},
      {"an SSND of 4 bytes", shortSsnd, "Error 45", 0},
      {"0 channels", with([](Aiff& a) { a.channels = 0; }), "Error 26", 0},
      {"-2 channels", with([](Aiff& a) { a.channels = -2; }), "Error 26", 0},
      {"samples of 0 bits", with([](Aiff& a) { a.sampleSize = 0; }), "Error 26", 0},
      {"samples of 33 bits", with([](Aiff& a) { a.sampleSize = 33; }), "Error 26", 0},
      {"a compression we do not read", with([](Aiff& a) {
         a.form = "AIFC";
         a.compression = "ima4";
       }),
       "Error 26", 0},
      {"an infinite rate", with([](Aiff& a) { a.rateHigh = 0x7FFF0000; }), "Error 46", 0},
      {"a negative rate", with([](Aiff& a) { a.rateHigh = 0xC00EAC44; }), "Error 46", 0},
      {"a rate of 2^32", with([](Aiff& a) { a.rateHigh = 0x401F8000; }), "Error 46", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const wavtest::ReadResult r = readAny(c.file);
    if (!c.error) {
      EXPECT_TRUE(r.ok) << r.error;
      EXPECT_EQ(r.count, c.count);
    } else {
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(wavtest::errorNumber(r.error), c.error) << r.error;
    }
  }
}

TEST(AiffReader, ExtendedRates) {
  const struct {
    std::uint8_t bytes[10];
    bool ok;
    std::uint32_t rate;
  } cases[] = {
      {{0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}, true, 44100},
      {{0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0}, true, 48000},
      {{0x40, 0x10, 0xBB, 0x80, 0, 0, 0, 0, 0, 0}, true, 192000},
      {{0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}, true, 1},
      {{0x3F, 0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0}, true, 1},            // 0.5: halves round up
      {{0x3F, 0xFD, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}, true, 0},         // just below 0.5
      {{0x40, 0x0D, 0xAC, 0x44, 0x10, 0, 0, 0, 0, 0}, true, 22050},  // 22050.0039...
      {{0x40, 0x1E, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, true, 0xFFFFFFFFu},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true, 0},
      {{0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true, 0},            // -0
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, true, 0},               // the smallest denormal
      {{0x40, 0x1F, 0x80, 0, 0, 0, 0, 0, 0, 0}, false, 0},     // 2^32
      {{0x7F, 0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0}, false, 0},     // the largest
      {{0x7F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}, false, 0},     // infinity
      {{0x7F, 0xFF, 0xC0, 0, 0, 0, 0, 0, 0, 0}, false, 0},     // NaN
      {{0xC0, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}, false, 0},  // -44100
  };
  for (const auto& c : cases) {
    std::uint32_t rate = 12345;
    EXPECT_EQ(wavio::extendedToRate(c.bytes, rate), c.ok) << c.rate;
    if (c.ok) {
      EXPECT_EQ(rate, c.rate);
    }
  }
}

// --- The entry --------------------------------------------------------------------

TEST(ResponseReader, PicksTheReaderByContentWhateverTheName) {
  const Signals s = testSignal(2, 16, 200);
  const Bytes wave = waveOf(s, 16, 44100);
  Aiff a;
  a.frames = 200;
  a.samples = sampleBytes(s, 16, 2, false);
  flactest::Stream stream;
  stream.blockSize = 64;
  const wavtest::ReadResult fromWave = wavtest::readMemory(wave);
  ASSERT_TRUE(fromWave.ok);
  // One response in three types under each other's names: the same floats.
  const wavtest::ReadResult asAiff = readAnyFile(wavtest::writeTemp("really-aiff.wav", aiffOf(a)));
  const wavtest::ReadResult asFlac =
      readAnyFile(wavtest::writeTemp("really-flac.aif", flactest::write(stream, s)));
  const wavtest::ReadResult asWave = readAnyFile(wavtest::writeTemp("really-wave.flac", wave));
  EXPECT_TRUE(sameFloats(asAiff, fromWave));
  EXPECT_TRUE(sameFloats(asFlac, fromWave));
  EXPECT_TRUE(sameFloats(asWave, fromWave));
  // What is none of them keeps the WAV import's messages.
  EXPECT_EQ(wavtest::errorNumber(readAny(Bytes{'O', 'g', 'g', 'S', 0, 2, 0, 0, 0, 0, 0, 0}).error),
            "Error 13");
  EXPECT_EQ(wavtest::errorNumber(readAny(Bytes{}).error), "Error 12");
  EXPECT_EQ(wavtest::errorNumber(readAnyFile(scratch("missing.flac")).error), "Error 24");
  // The frame limit holds for every type.
  EXPECT_EQ(readAny(aiffOf(a), 50).count, 100);
  EXPECT_EQ(readAny(flactest::write(stream, s), 50).count, 100);
}

}  // namespace
