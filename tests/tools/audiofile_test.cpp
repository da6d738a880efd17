// WAV output of the tools: headers of each format, quantisation, and reading back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "test_support.h"
#include "tools/audiofile.h"

namespace {

// Checks the tools' WAV writing and reading from both ends. The writer tests encode small stereo
// signals and take the bytes apart with a little-endian chunk walker local to this file, so a
// mistake shared by writer and reader cannot hide there. Other tests go through files in a scratch
// folder: a round trip through the reader, piecewise writing against the one-call encoding, and
// piecewise reading against the whole read. The last ones expect failures whose messages name the
// cause or the path.
std::uint32_t le16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8);
}
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return le16(b, at) | (le16(b, at + 2) << 16);
}

// The offset of a chunk's body, or 0.
std::size_t findChunk(const std::vector<std::uint8_t>& b, const char* tag) {
  for (std::size_t pos = 12; pos + 8 <= b.size(); pos += 8 + le32(b, pos + 4) + (le32(b, pos + 4) & 1)) {
    if (std::memcmp(b.data() + pos, tag, 4) == 0) return pos + 8;
  }
  return 0;
}

// Three stereo frames make the sizes easy to work out. For 24 bits a frame is 2 * 24 / 8 = 6
// bytes, the byte rate 48000 * 6 = 288000 and the data size 3 * 6 = 18.
TEST(WavWriter, HeadersOfEachFormat) {
  const tools::AudioData data = testsupport::stereo({0.5f, -0.5f, 0.25f}, {0.0f, 1.0f, -1.0f}, 48000);
  struct Case {
    tools::SampleFormat format;
    std::uint32_t tag, bits;
  };
  for (const Case& c : {Case{tools::SampleFormat::f32, 3, 32}, Case{tools::SampleFormat::s16, 1, 16},
                        Case{tools::SampleFormat::s24, 1, 24}}) {
    const std::vector<std::uint8_t> b = tools::encodeWav(data, c.format);
    ASSERT_EQ(std::memcmp(b.data(), "RIFF", 4), 0);
    // The RIFF size leaves out the id and the size field itself, hence 8 bytes less than the
    // image.
    EXPECT_EQ(le32(b, 4), b.size() - 8);
    ASSERT_EQ(std::memcmp(b.data() + 8, "WAVE", 4), 0);
    const std::size_t fmt = findChunk(b, "fmt ");
    // Fatal, because with an offset of 0 the checks below would read the RIFF header as format
    // fields.
    ASSERT_NE(fmt, 0u);
    EXPECT_EQ(le16(b, fmt), c.tag);
    EXPECT_EQ(le16(b, fmt + 2), 2u);
    EXPECT_EQ(le32(b, fmt + 4), 48000u);
    EXPECT_EQ(le32(b, fmt + 8), 48000u * 2u * c.bits / 8u);
    EXPECT_EQ(le16(b, fmt + 12), 2u * c.bits / 8u);
    EXPECT_EQ(le16(b, fmt + 14), c.bits);
    const std::size_t body = findChunk(b, "data");
    ASSERT_NE(body, 0u);
    // The chunk's declared size is the four bytes just before its body.
    EXPECT_EQ(le32(b, body - 4), 3u * 2u * c.bits / 8u);
    if (c.tag == 3) {
      EXPECT_NE(findChunk(b, "fact"), 0u);
    }
  }
}

// The scale is symmetric: full level is 32767 on both sides, so -1.0 gives -32767 and not -32768.
// Values beyond full level clamp to the same ends, NaN becomes 0, and 0.5 * 32767 = 16383.5 rounds
// to 16384.
TEST(WavWriter, IntegerFormatsClampAndRound) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const tools::AudioData data = testsupport::stereo({1.0f, -1.0f, 1.5f, -2.0f, nan, 0.5f},
                                                    {0, 0, 0, 0, 0, 0}, 44100);
  const std::vector<std::uint8_t> b16 = tools::encodeWav(data, tools::SampleFormat::s16);
  const std::size_t d16 = findChunk(b16, "data");
  const std::int16_t want16[] = {32767, -32767, 32767, -32767, 0, 16384};
  for (std::size_t i = 0; i < 6; ++i) {
    // A 16-bit stereo frame takes 4 bytes, so this stride picks out the left channel; the silent
    // right one is not looked at.
    EXPECT_EQ(static_cast<std::int16_t>(le16(b16, d16 + 4 * i)), want16[i]) << i;
  }
  const std::vector<std::uint8_t> b24 = tools::encodeWav(data, tools::SampleFormat::s24);
  const std::size_t d24 = findChunk(b24, "data");
  const std::int32_t want24[] = {8388607, -8388607, 8388607, -8388607, 0, 4194304};
  for (std::size_t i = 0; i < 6; ++i) {
    std::uint32_t u = le16(b24, d24 + 6 * i) | (std::uint32_t{b24[d24 + 6 * i + 2]} << 16);
    // Extends the sign of the 24-bit value to 32 bits: 0x800001 becomes 0xFF800001, which is
    // -8388607.
    if (u & 0x800000u) u |= 0xFF000000u;
    EXPECT_EQ(static_cast<std::int32_t>(u), want24[i]) << i;
  }
}

TEST(WavWriter, ReadsBackThroughTheReader) {
  testsupport::TempDir dir;
  std::vector<float> left(1001), right(1001);
  for (std::size_t i = 0; i < left.size(); ++i) {
    left[i] = static_cast<float>(std::sin(0.01 * static_cast<double>(i)) * 0.9);
    right[i] = -left[i] * 0.5f;
  }
  const tools::AudioData data = testsupport::stereo(left, right, 96000);
  struct Case {
    tools::SampleFormat format;
    float tolerance;
  };
  // Float must come back exactly; the integer formats may be off by up to two quantisation steps.
  // Each format overwrites the same file.
  for (const Case& c : {Case{tools::SampleFormat::f32, 0.0f}, Case{tools::SampleFormat::s16, 2.0f / 32767},
                        Case{tools::SampleFormat::s24, 2.0f / 8388607}}) {
    const std::string path = dir.file("out.wav");
    testsupport::writeWav(path, data, c.format);
    const tools::AudioData back = testsupport::readWav(path);
    EXPECT_EQ(back.sampleRate, 96000);
    ASSERT_EQ(back.channels, 2);
    ASSERT_EQ(back.frames(), data.frames());
    for (std::size_t i = 0; i < data.samples.size(); ++i) {
      ASSERT_NEAR(back.samples[i], data.samples[i], c.tolerance) << i;
    }
  }
}

// The second argument of write counts frames while the pointer moves in interleaved samples, so
// two stereo frames advance it by 4. The pieces of 2, 0 and 3 frames fill the 5 announced to open.
TEST(WavWriter, PieceByPieceGivesTheSameFileAndAnUnfinishedOneIsRemoved) {
  testsupport::TempDir dir;
  const tools::AudioData data = testsupport::stereo({0.1f, 0.2f, 0.3f, 0.4f, 0.5f},
                                                    {-0.1f, -0.2f, -0.3f, -0.4f, -0.5f}, 44100);
  const std::vector<std::uint8_t> whole = tools::encodeWav(data, tools::SampleFormat::s24);
  std::string error;
  {
    tools::WavFileWriter writer;
    ASSERT_TRUE(writer.open(dir.file("pieces.wav"), 2, 44100, tools::SampleFormat::s24, 5, error));
    writer.write(data.samples.data(), 2);
    writer.write(data.samples.data() + 4, 0);
    writer.write(data.samples.data() + 4, 3);
    writer.write(data.samples.data(), 1);  // past the announced length: dropped
    ASSERT_TRUE(writer.finish(error)) << error;
  }
  const std::string bytes = testsupport::readText(dir.file("pieces.wav"));
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), whole);

  {
    tools::WavFileWriter writer;
    ASSERT_TRUE(writer.open(dir.file("short.wav"), 2, 44100, tools::SampleFormat::f32, 5, error));
    writer.write(data.samples.data(), 4);
    EXPECT_FALSE(writer.finish(error));
    EXPECT_NE(error.find("1 frames missing"), std::string::npos) << error;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("short.wav")));
  {
    tools::WavFileWriter writer;
    ASSERT_TRUE(writer.open(dir.file("dropped.wav"), 2, 44100, tools::SampleFormat::f32, 5, error));
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("dropped.wav")));
}

// Read in pieces of any size, a file gives the values of the whole read: integer and
// float formats, and encoded ones whose blocks the pieces cut.
TEST(WavReader, PiecesGiveTheWholeFilesValues) {
  testsupport::TempDir dir;
  std::vector<float> left(5000), right(5000);
  for (std::size_t i = 0; i < left.size(); ++i) {
    left[i] = std::sin(0.01f * static_cast<float>(i));
    right[i] = 0.5f * std::cos(0.003f * static_cast<float>(i));
  }
  const tools::AudioData data = testsupport::stereo(left, right, 22050);
  std::vector<std::string> files = {TARN_FIXTURE_DIR "/wavio/ima-adpcm.wav",
                                    TARN_FIXTURE_DIR "/wavio/ms-adpcm-mono.wav",
                                    TARN_FIXTURE_DIR "/wavio/a-law.wav"};
  for (const auto format :
       {tools::SampleFormat::f32, tools::SampleFormat::s16, tools::SampleFormat::s24}) {
    // The list's size, 3 to 5 here, goes into the name to keep the written files apart.
    files.push_back(dir.file("written" + std::to_string(files.size()) + ".wav"));
    testsupport::writeWav(files.back(), data, format);
  }
  for (const std::string& path : files) {
    const tools::AudioData whole = testsupport::readWav(path);
    // Single frames, an odd size that leaves a remainder (5000 = 714 * 7 + 2), a large piece and
    // the whole file at once.
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{7}, std::size_t{1000}, whole.frames()}) {
      tools::WavFileReader reader;
      std::string error;
      ASSERT_TRUE(reader.open(path, error)) << path << ": " << error;
      EXPECT_EQ(reader.sampleRate(), whole.sampleRate);
      ASSERT_EQ(reader.channels(), whole.channels);
      ASSERT_EQ(reader.frames(), whole.frames()) << path;
      std::vector<float> all, part;
      while (all.size() < whole.samples.size()) {
        ASSERT_TRUE(reader.read(part, piece, error)) << error;
        // A successful read that delivers nothing would keep this loop running for ever. Since the
        // whole of `part` is appended, each read must also replace what the last one left there.
        ASSERT_FALSE(part.empty());
        all.insert(all.end(), part.begin(), part.end());
      }
      // Compared exactly: where the pieces are cut must not change a single value.
      EXPECT_EQ(all, whole.samples) << path << " in pieces of " << piece;
    }
  }
}

TEST(WavReader, RefusesWhatItCannotRead) {
  testsupport::TempDir dir;
  testsupport::writeBytes(dir.file("rf64.wav"), std::string("RF64\xFF\xFF\xFF\xFFWAVEds64", 16));
  testsupport::writeBytes(dir.file("text.wav"), "not a wave file at all");
  std::filesystem::create_directories(dir.file("folder.wav"));
  struct Case {
    std::string path, error;
  };
  std::vector<Case> cases = {
      {dir.file("missing.wav"), "no such file"},
      {dir.file("folder.wav"), "not a regular file"},
      {dir.file("rf64.wav"), "an RF64 file, which is not read"},
      {dir.file("text.wav"), "Error 13"},
  };
#if !defined(_WIN32)
  // Sparse: no disk space is taken.
  testsupport::writeWav(dir.file("huge.wav"), testsupport::stereo({0.5f}, {0.5f}, 44100));
  // 2^32 + 16 bytes is more than a 32-bit size field can express.
  std::filesystem::resize_file(dir.file("huge.wav"), (std::uintmax_t{1} << 32) + 16);
  cases.push_back({dir.file("huge.wav"), "larger than 4 GiB"});
#endif
  for (const Case& c : cases) {
    tools::WavFileReader reader;
    std::string error;
    EXPECT_FALSE(reader.open(c.path, error)) << c.path;
    // Just a part of the message is compared, so the wording around it may change freely.
    EXPECT_NE(error.find(c.error), std::string::npos) << c.path << ": " << error;
  }
}

// The folder does not exist, so the file cannot be created; the message has to name the path.
TEST(WavWriter, UnwritablePathIsAnError) {
  const tools::AudioData data = testsupport::stereo({0.0f}, {0.0f}, 44100);
  std::string error;
  EXPECT_FALSE(tools::writeWavFile("/nonexistent-dir/out.wav", data, tools::SampleFormat::f32, error));
  EXPECT_NE(error.find("/nonexistent-dir/out.wav"), std::string::npos);
}

}  // namespace
