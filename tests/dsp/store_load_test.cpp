// Loading a WAV file into the response store: the mapping to the host's rate,
// the capacity, the cut and clip flags, and the loads that must fail.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "dsp/wavfile.h"
#include "tests/support/aiff_builder.h"
#include "tests/support/flac_writer.h"
#include "tests/wavio/wavio_test_support.h"

using namespace wavtest;

namespace {

// Builds audio files in memory, writes each to a temporary file, has the store load it, and
// compares the store's public fields and sample arrays with values worked out from the same input.
// The store is shared, so a test starts with whatever the one before it left behind. Each test
// therefore begins with a load of its own, and tests about refused files first load a good one to
// have a known state to compare with. Comparisons are exact, so the expected values must be
// computed with the same scaling and rounding as the loader's.
class StoreLoad : public ::testing::Test {
 protected:
  // One store for the whole suite: it holds some 80 MB of arrays.
  static void SetUpTestSuite() { store_ = new TWAVfile(); }
  static void TearDownTestSuite() {
    delete store_;
    store_ = nullptr;
  }

  // The result of one load: the return value and the two flags the loader writes through
  // references.
  struct Load {
    bool ok;
    bool cut;
    bool clip;
  };
  // The file stays in the temporary directory after the load, and some tests open it a second time
  // by name. A later load under the same name replaces it.
  static Load load(const std::string& name, const Bytes& image, std::int32_t hostRate) {
    // cut starts true so that the test sees it written.
    Load r{false, true, false};
    // clip starts false, so a false clip in the result does not show whether the loader wrote it;
    // the refused-files test passes true for that purpose.
    r.ok = store_->LoadFromFile(writeTemp(name, image), hostRate, r.cut, r.clip);
    return r;
  }

  static TWAVfile* store_;
};
TWAVfile* StoreLoad::store_ = nullptr;

// The ramp wraps after 30000 frames to stay within 16 bits: frame 29999 holds 30000 and frame
// 30000 holds 1 again. No sample is 0, so a 0 in the store means that no frame was put there.
Bytes rampStereo(int frames, std::uint32_t rate) {
  // Left counts up from 1, right counts down from -1, in 16-bit steps.
  std::vector<std::int16_t> v;
  for (int i = 0; i < frames; ++i) {
    v.push_back(static_cast<std::int16_t>(1 + i % 30000));
    v.push_back(static_cast<std::int16_t>(-1 - i % 30000));
  }
  return pcm16(v, 2, rate);
}

// Positive samples are divided by 32767 and negative ones by 32768, so that 0x7FFF becomes exactly
// 1 and 0x8000 exactly -1. The division is done in double and rounded to float once, which the
// exact comparisons depend on.
float left(int frame) { return static_cast<float>((1 + frame % 30000) / 32767.0); }
float right(int frame) { return static_cast<float>((-1 - frame % 30000) / 32768.0); }

TEST_F(StoreLoad, EqualRatesTakeFrameByFrame) {
  const int frames = 1000;
  const Load r = load("equal.wav", rampStereo(frames, 44100), 44100);
  ASSERT_TRUE(r.ok);
  EXPECT_FALSE(r.cut);
  EXPECT_FALSE(r.clip);
  EXPECT_TRUE(store_->loaded.load());
  // A load fills in the raw response but does not prepare it: recalcNeeded is set, and ready stays
  // false until a preparation.
  EXPECT_TRUE(store_->recalcNeeded);
  EXPECT_FALSE(store_->ready.load());
  EXPECT_EQ(store_->channels, 2);
  EXPECT_EQ(store_->fileSampleRate, 44100.0f);
  EXPECT_EQ(store_->sampleRate, 44100.0f);
  // 13230 is 0.3 times the store's rate of 44100.
  EXPECT_EQ(store_->maxAttackSamples, 13230.0f);
  const int last = frames - 1;
  for (int i = 0; i < last; ++i) {
    ASSERT_EQ(store_->rawIR[0][i], left(i)) << i;
    ASSERT_EQ(store_->rawIR[1][i], right(i)) << i;
  }
  // The final frame is never taken.
  EXPECT_EQ(store_->rawIR[0][last], 0.0f);
  // The field holds a highest index rather than a count. Here either 999 or 998 is accepted.
  EXPECT_TRUE(store_->number_of_Stereo_Samples == last || store_->number_of_Stereo_Samples == last - 1);
}

TEST_F(StoreLoad, FasterFileIsMappedToTheNearestFrame) {
  // The worked example: 44100 frames at 48000 Hz into a 44100 Hz store.
  const Load r = load("faster.wav", rampStereo(44100, 48000), 44100);
  ASSERT_TRUE(r.ok);
  // Index 40515 maps to 44097.96, so it takes frame 44098. Index 40516 maps to 44099.05, which is
  // the final frame and is not taken, so the response ends at 40515.
  EXPECT_EQ(store_->number_of_Stereo_Samples, 40515);
  for (int i : {0, 1, 2, 11, 12, 1000, 40000, 40515}) {
    // Each step in the store advances about 1.088 frames in the file, so some frames are skipped:
    // index 5 takes frame 5, but index 6 (6.53) takes frame 7.
    const int k = static_cast<int>(std::nearbyint(i / 44100.0 * 48000.0));
    EXPECT_EQ(store_->rawIR[0][i], left(k)) << i;
    EXPECT_EQ(store_->rawIR[1][i], right(k)) << i;
  }
  // The rest must be silent, which also rules out samples left by an earlier load into the shared
  // store.
  for (int i = 40516; i < 44100; ++i) ASSERT_EQ(store_->rawIR[0][i], 0.0f) << i;
}

TEST_F(StoreLoad, SlowerFileFillsItsWholeResampledDuration) {
  const int frames = 2000;
  const Load r = load("slower.wav", rampStereo(frames, 22050), 44100);
  ASSERT_TRUE(r.ok);
  const int last = frames - 1;
  // With 2000 frames at half the rate, the highest index is 3998. It maps to frame 1999, the final
  // one, so that position holds 0.
  EXPECT_EQ(store_->number_of_Stereo_Samples, 2 * last);
  for (int i = 0; i <= store_->number_of_Stereo_Samples; ++i) {
    // Odd indices fall halfway between two frames, where nearbyint picks the even one by default:
    // index 3, at 1.5, takes frame 2. Keep the order of division and multiplication, since a
    // different rounding error could tip such a tie.
    const int k = static_cast<int>(std::nearbyint(i / 44100.0 * 22050.0));
    const float expected = k < last ? left(k) : 0.0f;
    ASSERT_EQ(store_->rawIR[0][i], expected) << i;
  }
  // Index 3996 maps to frame 1998, the last frame taken.
  EXPECT_NE(store_->rawIR[0][2 * last - 2], 0.0f);
}

TEST_F(StoreLoad, MonoFillsBothChannels) {
  std::vector<std::int16_t> v;
  // 1000 is not a multiple of 7, so no sample is 0 and the check for nonzero values below holds
  // for each frame compared.
  for (int i = 0; i < 500; ++i) v.push_back(static_cast<std::int16_t>(i * 7 - 1000));
  ASSERT_TRUE(load("mono.wav", pcm16(v, 1, 48000), 48000).ok);
  EXPECT_EQ(store_->channels, 1);
  for (int i = 0; i < 499; ++i) {
    ASSERT_EQ(store_->rawIR[0][i], store_->rawIR[1][i]);
    ASSERT_NE(store_->rawIR[0][i], 0.0f);
  }
}

TEST_F(StoreLoad, LongFilesAreCutToTheCapacity) {
  // 8-bit mono keeps the file small: 960000 + 5000 frames.
  const Bytes image = wave({1, 1, 44100, 1, 8}, Bytes(965000, 200));
  const Load r = load("long.wav", image, 44100);
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.cut);
  EXPECT_LE(store_->number_of_Stereo_Samples, 960000);
  EXPECT_GE(store_->number_of_Stereo_Samples, 959998);
  EXPECT_NE(store_->rawIR[0][959998], 0.0f);

  // A file that fits but whose resampled length does not is cut too.
  const Bytes slow = wave({1, 1, 22050, 1, 8}, Bytes(500000, 200));
  // 500000 frames at 22050 Hz would need about 1000000 samples at 44100 Hz, more than the
  // capacity.
  const Load s = load("slowlong.wav", slow, 44100);
  ASSERT_TRUE(s.ok);
  EXPECT_TRUE(s.cut);
  EXPECT_EQ(store_->number_of_Stereo_Samples, 960000);
  // Index 960000 is itself in use, so the arrays hold at least 960001 samples.
  EXPECT_NE(store_->rawIR[1][960000], 0.0f);

  // Exactly 960000 frames still fit; the second load of the same file checks that cut is cleared.
  ASSERT_TRUE(load("short.wav", wave({1, 1, 44100, 1, 8}, Bytes(960000, 200)), 44100).ok);
  bool cut = true;
  bool clip = false;
  ASSERT_TRUE(store_->LoadFromFile((tempDir() / "short.wav").string(), 44100, cut, clip));
  EXPECT_FALSE(cut);
}

TEST_F(StoreLoad, ClipComesFromSamplesBeyondFullScale) {
  Bytes loud;
  for (float v : {0.5f, 1.5f, 0.0f, 0.0f}) putFloat(loud, v);  // 1.5 in the first frame
  Bytes lastOnly;
  // The final frame is not taken, so the -3 in it must not raise the flag.
  for (float v : {0.5f, 0.5f, -3.0f, 0.0f}) putFloat(lastOnly, v);  // only the final frame
  Bytes full16;
  // Left gets 0x7FFF and right 0x8000, which scale to exactly 1 and -1: at full scale, not beyond
  // it.
  for (int i = 0; i < 8; ++i) put16(full16, i % 2 ? 0x8000 : 0x7FFF);
  const struct Case {
    const char* what;
    Bytes image;
    bool clip;
  } cases[] = {
      {"float beyond full scale", wave({3, 2, 44100, 8, 32}, loud), true},
      {"beyond full scale in the final frame only", wave({3, 2, 44100, 8, 32}, lastOnly), false},
      {"16-bit at full scale", wave({1, 2, 44100, 4, 16}, full16), false},
  };
  for (const Case& c : cases) {
    const Load r = load("clip.wav", c.image, 44100);
    ASSERT_TRUE(r.ok) << c.what;
    EXPECT_EQ(r.clip, c.clip) << c.what;
  }
}

// Format code 1 at 32 bits must not be read as float: the bits 0x40000000 would then be 2.0 and
// would set clip. The two zeros at the end are the final frame, which is not taken.
TEST_F(StoreLoad, ThirtyTwoBitIntegersAreIntegers) {
  Bytes data;
  for (std::uint32_t v : {0x40000000u, 0xC0000000u, 0x7FFFFFFFu, 0x80000000u, 0u, 0u})
    put32(data, v);
  const Load r = load("int32.wav", wave({1, 2, 44100, 8, 32}, data), 44100);
  ASSERT_TRUE(r.ok);
  EXPECT_FALSE(r.clip);
  EXPECT_EQ(store_->rawIR[0][0], static_cast<float>(1073741824.0 / 2147483647.0));
  EXPECT_EQ(store_->rawIR[1][0], -0.5f);
  EXPECT_EQ(store_->rawIR[0][1], 1.0f);
  EXPECT_EQ(store_->rawIR[1][1], -1.0f);
}

TEST_F(StoreLoad, RefusedFilesLeaveTheResponseInForce) {
  Bytes quad;
  for (int i = 0; i < 64; ++i) put16(quad, 1000);
  const struct Case {
    const char* what;
    std::string name;
    Bytes image;
    std::int32_t hostRate;
  } cases[] = {
      {"not a RIFF file", "text.wav", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'}, 44100},
      {"no data chunk", "nodata.wav", riff({{"fmt ", fmtBody({1, 1, 44100, 2, 16})}}), 44100},
      {"three channels", "three.wav", wave({1, 3, 44100, 6, 16}, quad), 44100},
      {"a file rate of 0", "rate0.wav", wave({1, 1, 0, 2, 16}, quad), 44100},
      {"a host rate of 0", "host0.wav", rampStereo(100, 44100), 0},
      {"a negative host rate", "hostneg.wav", rampStereo(100, 44100), -44100},
  };
  const float eq[16] = {};
  // The good file's 48000 Hz differs from both the host rate and the rates in the refused files,
  // so a rate overwritten by a failed load would show.
  ASSERT_TRUE(load("good.wav", rampStereo(100, 48000), 44100).ok);
  // Preparing sets ready and clears recalcNeeded, so the loop can check that a refused load
  // changes neither.
  ASSERT_TRUE(store_->Prepare(eq, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f));
  const std::string good = store_->fileName;
  const std::int32_t highest = store_->number_of_Stereo_Samples;
  const float gain = store_->autoGain.load();
  const int prepared = store_->preparationCount.load();
  for (const Case& c : cases) {
    const Load r = load(c.name, c.image, c.hostRate);
    EXPECT_FALSE(r.ok) << c.what;
    // A refused load still writes cut, which went in as true.
    EXPECT_FALSE(r.cut) << c.what;
    // The store is as the good file left it, and its spectra are still usable.
    EXPECT_TRUE(store_->loaded.load()) << c.what;
    EXPECT_TRUE(store_->ready.load()) << c.what;
    EXPECT_TRUE(store_->SetIsCurrent(&store_->LastPreparedSet())) << c.what;
    EXPECT_EQ(store_->fileName, good) << c.what;
    EXPECT_EQ(store_->fileSampleRate, 48000.0f) << c.what;
    EXPECT_EQ(store_->sampleRate, 44100.0f) << c.what;
    EXPECT_EQ(store_->number_of_Stereo_Samples, highest) << c.what;
    EXPECT_EQ(store_->autoGain.load(), gain) << c.what;
    EXPECT_EQ(store_->rawIR[0][0], left(0)) << c.what;
    EXPECT_FALSE(store_->recalcNeeded) << c.what;
    EXPECT_EQ(store_->preparationCount.load(), prepared) << c.what;
  }
  bool cut = true;
  bool clip = true;
  EXPECT_FALSE(store_->LoadFromFile((tempDir() / "missing.wav").string(), 44100, cut, clip));
  EXPECT_FALSE(cut);
  EXPECT_TRUE(clip);  // written only by a load that succeeds
  EXPECT_EQ(store_->fileName, good);
  EXPECT_FALSE(store_->CanLoadFromFile((tempDir() / "missing.wav").string()));
  EXPECT_TRUE(store_->CanLoadFromFile((tempDir() / "good.wav").string()));
}

TEST_F(StoreLoad, ChannelCounts) {
  // Frame i of channel c holds 100 c + i + 1; the paths of four are stored as
  // left to left, right to right, right to left, left to right.
  const struct Case {
    int channels;
    bool taken;
    // The file's order is left to left, left to right, right to left, right to right, so path 1
    // comes from file channel 3: its first sample is 301 / 32767.
    int fileChannel[4];  // of each path array, -1 for none
  } cases[] = {{1, true, {0, 0, -1, -1}},  {2, true, {0, 1, -1, -1}},
               {3, false, {}},             {4, true, {0, 3, 2, 1}},
               {5, false, {}},             {6, false, {}},
               {7, false, {}},             {8, false, {}}};
  const int frames = 50;
  for (const Case& c : cases) {
    std::vector<std::int16_t> v;
    for (int i = 0; i < frames; ++i)
      for (int ch = 0; ch < c.channels; ++ch)
        v.push_back(static_cast<std::int16_t>(100 * ch + i + 1));
    // Loading a stereo file before each case gives refused counts a known state to preserve, and
    // FourPaths has to become false again after the four-channel case.
    ASSERT_TRUE(load("stereo.wav", rampStereo(100, 44100), 44100).ok);
    const Load r = load("channels.wav", pcm16(v, static_cast<std::uint16_t>(c.channels)), 44100);
    EXPECT_EQ(r.ok, c.taken) << c.channels;
    EXPECT_EQ(store_->FourPaths(), c.taken && c.channels == 4) << c.channels;
    if (!c.taken) {
      EXPECT_EQ(store_->channels, 2) << c.channels;
      EXPECT_EQ(store_->rawIR[0][0], left(0)) << c.channels;
      continue;
    }
    EXPECT_EQ(store_->channels, c.channels);
    EXPECT_EQ(store_->number_of_Stereo_Samples, frames - 1) << c.channels;
    for (int a = 0; a < (c.channels == 4 ? 4 : 2); ++a)
      for (int i : {0, frames - 2}) {
        const auto expected = static_cast<float>((100 * c.fileChannel[a] + i + 1) / 32767.0);
        EXPECT_EQ(store_->rawIR[a][i], expected) << c.channels << " path " << a << " at " << i;
      }
  }
}

TEST_F(StoreLoad, EmptyAndOverlongDataChunks) {
  ASSERT_TRUE(load("empty.wav", wave({1, 2, 44100, 4, 16}, {}), 44100).ok);
  // With no frames at all the load succeeds, and the highest index is -1.
  EXPECT_EQ(store_->number_of_Stereo_Samples, -1);
  EXPECT_EQ(store_->rawIR[0][0], 0.0f);

  // A data chunk that claims far more than the file holds loads what is there.
  Bytes data;
  for (int i = 0; i < 10; ++i) put16(data, 3000);
  // The chunk claims 4000000 bytes, or 2000000 frames, which is beyond the capacity. Only the ten
  // frames present count, so cut stays false.
  const Load r = load("overlong.wav", riff({{"fmt ", fmtBody({1, 1, 44100, 2, 16})}, {"data", data, 4000000}}),
                      44100);
  ASSERT_TRUE(r.ok);
  EXPECT_FALSE(r.cut);
  EXPECT_TRUE(store_->number_of_Stereo_Samples == 9 || store_->number_of_Stereo_Samples == 8);
  EXPECT_EQ(store_->rawIR[0][8], static_cast<float>(3000 / 32767.0));
  EXPECT_EQ(store_->rawIR[0][9], 0.0f);
}

TEST_F(StoreLoad, ResetReturnsToTheEmptyState) {
  ASSERT_TRUE(load("reset.wav", rampStereo(100, 44100), 44100).ok);
  // These fields are set away from their reset values first, so that the checks below see Reset
  // change them.
  store_->holdPreparation.store(true);
  store_->lastEnvelope = 0.5f;
  store_->ready.store(true);
  store_->Reset();
  EXPECT_FALSE(store_->loaded.load());
  EXPECT_FALSE(store_->ready.load());
  EXPECT_FALSE(store_->holdPreparation.load());
  EXPECT_TRUE(store_->recalcNeeded);
  EXPECT_TRUE(store_->fileName.empty());
  EXPECT_EQ(store_->lastEnvelope, 5.0f);
  EXPECT_EQ(store_->lastEQ[2], 5.0f);
  // Reset leaves the arrays and the rates as they were.
  EXPECT_EQ(store_->sampleRate, 44100.0f);
  EXPECT_EQ(store_->rawIR[0][0], left(0));
}

TEST_F(StoreLoad, AiffAndFlacResponsesLoadAsTheSameWave) {
  // The ramp of the WAV cases as an AIFF and a FLAC file, named as neither.
  const int frames = 1000;
  std::vector<std::vector<std::int32_t>> ramp(2);
  Aiff aiff;
  aiff.frames = frames;
  for (int i = 0; i < frames; ++i) {
    ramp[0].push_back(1 + i % 30000);
    ramp[1].push_back(-1 - i % 30000);
    // AIFF stores samples big-endian and interleaved; the cast to unsigned keeps the two's
    // complement bits of the negative right channel.
    putBE(aiff.samples, static_cast<std::uint16_t>(ramp[0].back()), 2);
    putBE(aiff.samples, static_cast<std::uint16_t>(ramp[1].back()), 2);
  }
  flactest::Stream stream;
  // 1000 frames make three full blocks and one of 232, so the samples must join up across block
  // edges and a short last block.
  stream.blockSize = 256;
  // The .ir ending names no format, so the loader has to recognise each file by its content.
  for (const auto& [name, image] : {std::pair<const char*, Bytes>{"ramp-aiff.ir", aiffOf(aiff)},
                                    {"ramp-flac.ir", flactest::write(stream, ramp)}}) {
    SCOPED_TRACE(name);
    const Load r = load(name, image, 44100);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(store_->channels, 2);
    EXPECT_EQ(store_->fileSampleRate, 44100.0f);
    for (int i = 0; i < frames - 1; ++i) {
      ASSERT_EQ(store_->rawIR[0][i], left(i)) << i;
      ASSERT_EQ(store_->rawIR[1][i], right(i)) << i;
    }
  }
}

TEST_F(StoreLoad, ALongFlacFileIsDecodedOnlyAsFarAsTheCapacity) {
  // 990000 frames in constant blocks of a few bytes each; the last block, beyond the
  // 960001 frames the store reads, is damaged, and the load never reaches it.
  flactest::Stream stream;
  stream.blockSize = 10000;
  flactest::Subframe constant;
  constant.kind = flactest::Subframe::Constant;
  stream.frames = {{0, {constant}}};
  Bytes image = flactest::write(stream, {std::vector<std::int32_t>(990000, 1000)});
  // The 960001 frames end within the 97th of 99 blocks. Flipping a bit in the file's last byte
  // damages block 99, so a load that decoded the whole file would meet the damage.
  image.back() ^= 1;
  const Load r = load("long.flac", image, 44100);
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.cut);
  EXPECT_EQ(store_->rawIR[0][959998], static_cast<float>(1000 / 32767.0));
}

}  // namespace
