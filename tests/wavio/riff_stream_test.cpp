// The RIFF/WAVE stream: the header reading with its numbered messages, the
// chunk search, frame counting, Read and Seek.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>

#include "tests/wavio/wavio_test_support.h"
#include "wavio/wavereader.h"
#include "wavio/wavestream.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace wavtest;

namespace {

// One channel of 16 bits gives 2-byte frames, so six data bytes hold three frames.
const Format kMono16{1, 1, 44100, 2, 16};

// Opening happens in the constructor, so constructing the stream is the whole step. "opened"
// matches none of the numbered messages, so an image that opens against expectation shows up as a
// mismatch. Exceptions other than TWaveError pass through and fail the test.
std::string openError(const Bytes& image) {
  try {
    TMemoryWaveStream stream(image.data(), image.size());
  } catch (const TWaveError& e) {
    return e.what();
  }
  return "opened";
}

Bytes withFmtDeclared(const Format& f, std::uint32_t declared, std::size_t keep) {
  // A RIFF header and a format chunk that claims `declared` bytes, cut off after
  // `keep` bytes of its body.
  Bytes body = fmtBody(f);
  // `keep` has to stay within the body's length, because a larger value would pad the body with
  // zeros instead of cutting it.
  body.resize(keep);
  Bytes b;
  putId(b, "RIFF");
  // The RIFF size is computed as if the format body were whole. With 16 declared and 10 kept it
  // says 28, which promises a 36-byte file, while the image ends after 30 bytes.
  put32(b, 4 + 8 + declared);
  putId(b, "WAVE");
  putId(b, "fmt ");
  put32(b, declared);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

TEST(WaveStream, EveryHeaderMessageAFileCanReach) {
  const Bytes data4 = {0, 0, 0, 0};
  // This body is 20 bytes long: the 16-byte record, the 2-byte extra size and two extra bytes.
  // Keeping 16 therefore ends the file before the size field, and keeping 19 leaves the size but
  // one of its two bytes.
  Format ima{0x11, 1, 8000, 256, 4, Bytes{0xF9, 0x01}};
  // The tag is neither 1 nor 3, so fmtBody adds an extra size of 0 and the body has 18 bytes. The
  // image is complete, which leaves the encoding as the reason for refusal.
  Format mp3{0x55, 1, 8000, 1, 0, Bytes{}};
  Format zeroAlign = kMono16;
  zeroAlign.blockAlign = 0;
  Bytes rifx = wave(kMono16, data4);
  // Just the identifier changes; the sizes behind it keep their little-endian order.
  std::memcpy(rifx.data(), "RIFX", 4);

  struct Case {
    const char* what;
    Bytes image;
    // The whole text is compared, so a changed word fails the test as well as a changed number.
    const char* message;
  } cases[] = {
      {"empty file", {}, "Error 12: Invalid multimedia file!"},
      {"shorter than a chunk header", {'R', 'I', 'F', 'F', 4, 0, 0}, "Error 12: Invalid multimedia file!"},
      {"RIFF header without form type", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A'},
       "Error 12: Invalid multimedia file!"},
      {"big-endian RIFX", rifx, "Error 13: Not a wave file!"},
      {"another form type", riff({{"fmt ", fmtBody(kMono16)}}, std::nullopt, "AVI "),
       "Error 13: Not a wave file!"},
      {"not RIFF at all", riff({}, std::nullopt, "WAVE", "LIST"), "Error 13: Not a wave file!"},
      {"no format chunk", riff({{"data", data4}}), "Error 14: Cannot find 'fmt' chunk!"},
      {"format chunk of 14 bytes", riff({{"fmt ", Bytes(14, 1)}, {"data", data4}}),
       "Error 15: Abnormal 'fmt' size!"},
      {"format chunk of 0 bytes", riff({{"fmt ", {}}, {"data", data4}}), "Error 15: Abnormal 'fmt' size!"},
      {"format chunk cut short", withFmtDeclared(kMono16, 16, 10), "Error 16: Cannot read 'fmt' chunk!"},
      {"extra size missing", withFmtDeclared(ima, 20, 16),
       "Error 17: Cannot read 'waveformatex' length!"},
      {"extra bytes missing", withFmtDeclared(ima, 20, 19), "Error 18: Cannot read 'waveformatex'!"},
      {"MPEG Layer-3", wave(mp3, data4), "Error 19: MPEG Layer-3 compression is not supported."},
      {"no data chunk", riff({{"fmt ", fmtBody(kMono16)}}), "Error 23: Cannot find 'data' chunk!"},
      {"block alignment 0", wave(zeroAlign, data4), "Error 11: Block alignment is 0!"},
  };
  for (const Case& c : cases) EXPECT_EQ(openError(c.image), c.message) << c.what;
}

TEST(WaveStream, OpeningMessagesForFiles) {
  EXPECT_EQ(readFile((tempDir() / "does-not-exist.wav").string()).error, "Error 24: Cannot open file.");
  EXPECT_EQ(readFile(tempDir().string()).error, "Error 24: Cannot open file.");
  EXPECT_EQ(readFile("").error, "Error 24: Cannot open file.");
#if !defined(_WIN32)
  // Skipping leaves the test here, after the three checks above have run. The superuser can open a
  // file of mode 0, so the message expected below would not appear.
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  const std::string path = writeTemp("unreadable.wav", pcm16({1, 2, 3}));
  // With mode 0 the file exists but cannot be opened for reading, which separates error 25 from
  // error 24.
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  EXPECT_EQ(readFile(path).error, "Error 25: Cannot open file stream.");
#endif
}

TEST(WaveStream, FormatChunkSizesAndExtraSize) {
  struct Case {
    std::uint16_t tag;
    std::size_t fmtSize;
  } cases[] = {{1, 16}, {1, 18}, {1, 40}, {3, 16}, {3, 18}, {3, 40}};
  for (const Case& c : cases) {
    // The block alignment is channels times sample bytes: 2 * 2 = 4 for PCM and 2 * 4 = 8 for
    // float.
    Format f{c.tag, 2, 48000, static_cast<std::uint16_t>(c.tag == 1 ? 4 : 8),
             static_cast<std::uint16_t>(c.tag == 1 ? 16 : 32)};
    Bytes body = fmtBody(f);
    // Whatever follows the first 16 bytes is ignored for PCM and float, even a
    // cbSize field that claims more.
    while (body.size() < c.fmtSize) body.push_back(0x7F);
    const Bytes image = riff({{"fmt ", body}, {"data", Bytes(16, 0)}});
    TMemoryWaveStream stream(image.data(), image.size());
    EXPECT_EQ(stream.Format().wFormatTag, c.tag);
    EXPECT_EQ(stream.Format().nChannels, 2);
    EXPECT_EQ(stream.Format().nSamplesPerSec, 48000u);
    // In the longer chunks the filler puts 0x7F7F, or 32639, where the extra size would stand. A
    // reader that believed it would look for far more bytes than the image holds.
    EXPECT_EQ(stream.Format().cbSize, 0) << c.tag << " " << c.fmtSize;
    EXPECT_TRUE(stream.Format().extra.empty());
  }
}

TEST(WaveStream, ExtraBytesOfOtherEncodings) {
  // IMA ADPCM with its samples-per-block word.
  const Bytes image = wave({0x11, 1, 8000, 256, 4, Bytes{0xF9, 0x01}}, Bytes(256, 0));
  TMemoryWaveStream stream(image.data(), image.size());
  ASSERT_EQ(stream.Format().cbSize, 2);
  EXPECT_EQ(stream.Format().extra, (Bytes{0xF9, 0x01}));
  // For a block format a frame here is one block of blockAlign bytes: 256 data bytes / 256 = 1,
  // whatever number of samples the block decodes to.
  EXPECT_EQ(stream.FrameCount(), 1u);

  // A 16-byte record of a u-law file has no extra-size field; the bytes behind it
  // belong to the data chunk and are not taken as one.
  const Bytes bare = riff({{"fmt ", fmtBody({7, 1, 8000, 1, 8, {}, true})}, {"data", Bytes(10, 0xFF)}});
  TMemoryWaveStream bareStream(bare.data(), bare.size());
  // The two bytes behind the record are the 'd' and 'a' of the next chunk's identifier. Taken as
  // an extra size they would give 0x6164, or 24932.
  EXPECT_EQ(bareStream.Format().cbSize, 0);
  EXPECT_EQ(bareStream.FrameCount(), 10u);
}

TEST(WaveStream, ChunkOrderAndSearch) {
  // Three little-endian 16-bit values: 1, 2 and 3.
  const Bytes data = {1, 0, 2, 0, 3, 0};
  struct Case {
    const char* what;
    Bytes image;
  } cases[] = {
      {"data before fmt", riff({{"data", data}, {"fmt ", fmtBody(kMono16)}})},
      {"odd chunk padded before fmt", riff({{"junk", {9, 9, 9}}, {"fmt ", fmtBody(kMono16)}, {"data", data}})},
      {"empty chunk before fmt", riff({{"LIST", {}}, {"fmt ", fmtBody(kMono16)}, {"data", data}})},
      {"two fmt chunks, the first counts",
       riff({{"fmt ", fmtBody(kMono16)}, {"fmt ", fmtBody({1, 2, 8000, 4, 16})}, {"data", data}})},
      {"RIFF size 0", riff({{"fmt ", fmtBody(kMono16)}, {"data", data}}, 0)},
      {"RIFF size too large", riff({{"fmt ", fmtBody(kMono16)}, {"data", data}}, 0xFFFFFFFF)},
      {"RIFF size too small", riff({{"fmt ", fmtBody(kMono16)}, {"data", data}}, 4)},
  };
  for (const Case& c : cases) {
    // The layouts differ but the expected result is the same, so the RIFF size must not limit the
    // search. If the second format chunk counted, the file would have two channels and 4-byte
    // frames instead.
    const ReadResult r = readMemory(c.image);
    ASSERT_TRUE(r.ok) << c.what << ": " << r.error;
    EXPECT_EQ(r.channels, 1) << c.what;
    // This has to stop the test on a mismatch, because the next line indexes the third sample.
    ASSERT_EQ(r.count, 3) << c.what;
    EXPECT_FLOAT_EQ(r.samples[2], 3.0f / 32767.0f) << c.what;
  }
  // A chunk whose size jumps past the end of the file ends the search.
  EXPECT_EQ(openError(riff({{"junk", {1, 2}, 0xFFFFFFFF}, {"fmt ", fmtBody(kMono16)}, {"data", data}})),
            "Error 14: Cannot find 'fmt' chunk!");
}

// The frame count is the smaller of the declared size and the bytes present, divided by the block
// alignment of 4 and rounded down. A declared 9 over 16 bytes gives 2; a declared 400 over 16
// bytes gives 4.
TEST(WaveStream, FrameCountIsWholeFramesTheFileHolds) {
  const Format stereo16{1, 2, 44100, 4, 16};
  struct Case {
    const char* what;
    std::uint32_t bodyBytes;
    std::optional<std::uint32_t> declared;
    std::uint32_t frames;
  } cases[] = {
      {"exact", 16, std::nullopt, 4},
      {"remainder dropped", 10, std::nullopt, 2},
      {"empty", 0, std::nullopt, 0},
      {"size past the end of the file", 16, 400, 4},
      {"size 0xFFFFFFFF", 16, 0xFFFFFFFF, 4},
      {"size smaller than the bytes", 16, 9, 2},
  };
  for (const Case& c : cases) {
    const Bytes image = riff({{"fmt ", fmtBody(stereo16)}, {"data", Bytes(c.bodyBytes, 0), c.declared}});
    TMemoryWaveStream stream(image.data(), image.size());
    EXPECT_EQ(stream.FrameCount(), c.frames) << c.what;
    // The samples start after the 12-byte RIFF header, the format chunk of 8 + 16 bytes and the
    // 8-byte data header: 12 + 24 + 8 = 44.
    EXPECT_EQ(stream.DataOffset(), 44u) << c.what;
    EXPECT_EQ(stream.FileSize(), image.size()) << c.what;
  }
}

TEST(WaveStream, ReadRunsOnIntoFollowingChunksAndSeekPositions) {
  const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8};  // two stereo 16-bit frames
  const Bytes image = riff({{"fmt ", fmtBody({1, 2, 44100, 4, 16})}, {"data", data}, {"LIST", {9, 9, 9, 9}}});
  TMemoryWaveStream stream(image.data(), image.size());
  EXPECT_EQ(stream.FrameCount(), 2u);

  // Read counts in frames, so a request for 16 frames of 4 bytes can fill exactly these 64 bytes.
  std::uint8_t buf[64] = {};
  // 8 bytes of data, then the 12 bytes of the LIST chunk: 5 whole frames.
  EXPECT_EQ(stream.Read(buf, 16), 5);
  EXPECT_EQ(buf[0], 1);
  // Bytes 0 to 7 are the samples, so byte 8 is the first letter of the next chunk's identifier.
  // FrameCount does not limit Read; callers that want samples alone must limit their request
  // themselves.
  EXPECT_EQ(buf[8], 'L');
  // At the end of the file Read returns 0 and raises nothing.
  EXPECT_EQ(stream.Read(buf, 16), 0);
  EXPECT_EQ(stream.Read(buf, 0), 0);

  EXPECT_EQ(stream.Seek(0), 0);
  EXPECT_EQ(stream.Read(buf, 1), 1);
  EXPECT_EQ(buf[0], 1);
  // Frame 1 starts 4 bytes into the data, where the value 5 stands.
  EXPECT_EQ(stream.Seek(1), 1);
  EXPECT_EQ(stream.Read(buf, 1), 1);
  EXPECT_EQ(buf[0], 5);
  // Past the end is a valid position with nothing to read.
  EXPECT_EQ(stream.Seek(100), 100);
  EXPECT_EQ(stream.Read(buf, 1), 0);
  try {
    stream.Seek(-1);
    ADD_FAILURE() << "a negative frame was accepted";
  } catch (const TWaveError& e) {
    EXPECT_STREQ(e.what(), "Error 10: Cannot seek in file.");
  }
  // Neither the position past the end nor the refused seek may make closing fail.
  EXPECT_NO_THROW(stream.Close());
}

// A memory image whose reads fail from a given offset on, as a failing disk
// would make them.
class TFailingSource final : public TByteSource {
 public:
  TFailingSource(Bytes image, std::int64_t failAt) : image_(std::move(image)), failAt_(failAt) {}
  std::int64_t Read(void* buffer, std::int64_t bytes) override {
    if (bytes <= 0) return 0;
    // A request fails as a whole when its last byte would lie past failAt_, and the position stays
    // put. With failAt_ 30, reading 4 bytes at 28 fails, while reading 2 bytes there succeeds.
    if (position_ + bytes > failAt_) {
      // Nothing sets this back to true, so the failure can still be seen after a later Seek.
      healthy_ = false;
      return -1;
    }
    const std::int64_t size = static_cast<std::int64_t>(image_.size());
    // Seek accepts positions past the end, where size - position_ is negative; the outer max turns
    // that into an empty read.
    const std::int64_t n = std::max<std::int64_t>(0, std::min(bytes, size - position_));
    if (n > 0) std::memcpy(buffer, image_.data() + position_, static_cast<std::size_t>(n));
    position_ += n;
    return n;
  }
  // A negative position is refused with -1 and leaves the current one unchanged.
  std::int64_t Seek(std::int64_t position) override { return position < 0 ? -1 : (position_ = position); }
  std::int64_t Position() const override { return position_; }
  bool Healthy() const override { return healthy_; }

 private:
  Bytes image_;
  std::int64_t failAt_;
  std::int64_t position_ = 0;
  bool healthy_ = true;
};

class TFailingStream : public TWaveStream {
 public:
  TFailingStream(const Bytes& image, std::int64_t failAt) {
    // The source holds its own copy of the image and is handed over to the stream. The size passed
    // is the true one, so the failure comes from the reads and not from a short file.
    Open(std::make_unique<TFailingSource>(image, failAt), static_cast<std::uint32_t>(image.size()));
  }
};

std::string messageOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const TWaveError& e) {
    return e.what();
  }
  return "no error";
}

TEST(WaveStream, ReadErrorsAreReported) {
  // The 100 samples take 200 bytes behind a 44-byte header, so the image has 244 bytes.
  const Bytes image = pcm16(std::vector<std::int16_t>(100, 7));
  // In the format chunk: the header step that read fails.
  EXPECT_EQ(messageOf([&] { TFailingStream s(image, 30); }), "Error 16: Cannot read 'fmt' chunk!");
  // The first chunk header needs 8 bytes, and a limit of 4 falls inside it.
  EXPECT_EQ(messageOf([&] { TFailingStream s(image, 4); }), "Error 12: Invalid multimedia file!");
  // In the samples: the read raises, and so does the closing afterwards.
  TFailingStream stream(image, 100);
  // The limit of 100 lies behind the header, so opening succeeds, and the count comes from the
  // sizes without reading the samples.
  EXPECT_EQ(stream.FrameCount(), 100u);
  TPCMWaveReader reader(stream);
  // From offset 44 just 56 bytes, or 28 samples, can be read before the limit, so reading all 100
  // must run into it.
  EXPECT_EQ(messageOf([&] { reader.ReadAllFloat(); }), "Error 09: Cannot read from file.");
  EXPECT_EQ(messageOf([&] { stream.Close(); }), "Error 08: Cannot flush.");
}

TEST(WaveStream, FileAndMemoryStreamsAgree) {
  const Bytes image = riff({{"junk", {1, 2, 3}}, {"fmt ", fmtBody({1, 2, 22050, 4, 16})},
                            {"data", {1, 0, 2, 0, 3, 0, 4, 0, 5, 0}}, {"LIST", {1, 2, 3, 4}}});
  const std::string path = writeTemp("agree.wav", image);
  TFileWaveStream file(path);
  TMemoryWaveStream memory(image.data(), image.size());
  EXPECT_EQ(file.FileSize(), memory.FileSize());
  EXPECT_EQ(file.DataOffset(), memory.DataOffset());
  // The ten data bytes give two whole frames of 4; the last two bytes do not count.
  EXPECT_EQ(file.FrameCount(), memory.FrameCount());
  std::uint8_t a[64] = {}, b[64] = {};
  EXPECT_EQ(file.Read(a, 16), memory.Read(b, 16));
  // Both buffers start zeroed, so comparing all 64 bytes also covers what lies behind the frames
  // returned.
  EXPECT_EQ(0, std::memcmp(a, b, sizeof a));
  EXPECT_NO_THROW(file.Close());
}

}  // namespace
