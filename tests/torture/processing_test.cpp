// Processing under every sample rate and every block schedule a host may use:
// rates across the whole range (and rates that are none), block sizes from 0
// to far beyond the announced maximum in random schedules, process and
// processReplacing, in place and not.
#include <algorithm>
#include <limits>

#include "torture_host.h"

using namespace torture;

namespace {

constexpr vst2::int32 kAnnouncedBlock = 512;

// A random schedule: mostly small blocks, now and then 0, a negative count or
// a block far larger than announced.
vst2::int32 nextBlock(std::mt19937& rng) {
  std::uniform_int_distribution<int> kind(0, 19);
  const int k = kind(rng);
  if (k == 0) return 0;
  if (k == 1) return -1 - static_cast<vst2::int32>(rng() % 100);
  if (k == 2) return kAnnouncedBlock + 1 + static_cast<vst2::int32>(rng() % 19500);
  if (k == 3) return 1;
  return 1 + static_cast<vst2::int32>(rng() % kAnnouncedBlock);
}

void fillInput(std::vector<float>& l, std::vector<float>& r, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> noise(-0.7f, 0.7f);
  for (std::size_t i = 0; i < l.size(); ++i) {
    l[i] = noise(rng);
    r[i] = (i % 3000 == 0) ? 1.0f : noise(rng);
  }
}

struct Prepared {
  Folder folder;
  std::string response = folder.file("response.wav");
  Prepared() { writeResponse(response, 30000); }
  void setUp(Instance& p, float rate) const {
    p.setRate(rate);
    p.dispatch(vst2::effSetBlockSize, 0, kAnnouncedBlock);
    p.set(tarn::param::Wet, 0.8f);
    p.restorePath(response);
    p.resume();
  }
};

TEST(TortureProcessing, SampleRatesAcrossTheRange) {
  TORTURE_REQUIRE_PLUGIN();
  Prepared prepared;
  const float rates[] = {1234.5678f, 8000.0f,  11025.0f, 16000.0f,  22050.0f, 44100.0f,
                         48000.0f,   88200.0f, 96000.0f, 192000.0f, 768000.0f};
  const float notRates[] = {std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            0.0f, -48000.0f, 0.25f, 3.0e9f, std::numeric_limits<float>::max()};
  std::mt19937 rng(5);
  for (float rate : rates) {
    SCOPED_TRACE(rate);
    Instance p;
    ASSERT_TRUE(p.ok());
    prepared.setUp(p, rate);
    Block b(20000);
    std::vector<float> l(40000), r(40000);
    fillInput(l, r, 9);
    std::size_t pos = 0;
    int step = 0;
    while (pos + 20000 < l.size()) {
      const vst2::int32 n = nextBlock(rng);
      if (n > 0) {
        std::copy(l.begin() + static_cast<std::ptrdiff_t>(pos),
                  l.begin() + static_cast<std::ptrdiff_t>(pos) + n, b.l.begin());
        std::copy(r.begin() + static_cast<std::ptrdiff_t>(pos),
                  r.begin() + static_cast<std::ptrdiff_t>(pos) + n, b.r.begin());
      }
      ASSERT_TRUE(run(p, b, n, step % 2 == 0, step % 3 == 0)) << "block " << step;
      if (n > 0) pos += static_cast<std::size_t>(n);
      // Now and then a rate that is none: refused, and the processing goes on.
      if (step % 7 == 3) p.setRate(notRates[static_cast<std::size_t>(step) % std::size(notRates)]);
      ++step;
    }
  }
}

// The same input in any schedule of blocks and calls gives the same output,
// bit for bit, as one plain schedule: the engine's work does not depend on how
// the host cuts its blocks.
TEST(TortureProcessing, EveryBlockScheduleGivesTheSameOutput) {
  TORTURE_REQUIRE_PLUGIN();
  Prepared prepared;
  const std::size_t frames = 100000;
  std::vector<float> l(frames), r(frames);
  fillInput(l, r, 21);

  const auto render = [&](unsigned seed) {
    Instance p;
    EXPECT_TRUE(p.ok());
    prepared.setUp(p, 44100.0f);
    std::vector<float> outL(frames), outR(frames);
    std::mt19937 rng(seed);
    Block b(20000);
    std::size_t pos = 0;
    int step = 0;
    while (pos < frames) {
      vst2::int32 n = seed == 0 ? kAnnouncedBlock : nextBlock(rng);
      n = std::min<vst2::int32>(n, static_cast<vst2::int32>(frames - pos));
      // 0: separate buffers, replacing; 1: in place; 2: accumulating onto zeros.
      const int mode = seed == 0 ? 0 : static_cast<int>(rng() % 3);
      if (n > 0) {
        const auto first = static_cast<std::ptrdiff_t>(pos);
        std::copy(l.begin() + first, l.begin() + first + n, b.l.begin());
        std::copy(r.begin() + first, r.begin() + first + n, b.r.begin());
        std::fill(b.ol.begin(), b.ol.begin() + n, 0.0f);
        std::fill(b.orr.begin(), b.orr.begin() + n, 0.0f);
      }
      b.point(mode == 1);
      p.process(b.in, b.out, n, mode != 2);
      if (n > 0) {
        std::copy(b.out[0], b.out[0] + n, outL.begin() + static_cast<std::ptrdiff_t>(pos));
        std::copy(b.out[1], b.out[1] + n, outR.begin() + static_cast<std::ptrdiff_t>(pos));
        pos += static_cast<std::size_t>(n);
      }
      ++step;
    }
    outL.insert(outL.end(), outR.begin(), outR.end());
    return outL;
  };
  const std::vector<float> reference = render(0);
  ASSERT_TRUE(sane(reference.data(), reference.size()));
  // The reverb is there: the output is more than the delayed input.
  float tail = 0.0f;
  for (std::size_t i = 16384 + 20000; i < frames; ++i) tail = std::max(tail, std::fabs(reference[i]));
  EXPECT_GT(tail, 0.0f);
  for (unsigned seed : {1u, 2u, 3u}) {
    const std::vector<float> out = render(seed);
    ASSERT_EQ(out.size(), reference.size());
    std::size_t firstDiff = out.size();
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (out[i] != reference[i]) {
        firstDiff = i;
        break;
      }
    }
    EXPECT_EQ(firstDiff, out.size()) << "schedule " << seed;
  }
}

// Input that is no number, infinite or far beyond full scale: the output stays
// a number within +-1, during such input and after it.
TEST(TortureProcessing, NonFiniteAndHugeInput) {
  TORTURE_REQUIRE_PLUGIN();
  Prepared prepared;
  Instance p;
  ASSERT_TRUE(p.ok());
  prepared.setUp(p, 48000.0f);
  const float wild[] = {std::numeric_limits<float>::quiet_NaN(),
                        -std::numeric_limits<float>::quiet_NaN(),
                        std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity(),
                        std::numeric_limits<float>::max(),
                        -std::numeric_limits<float>::max(),
                        std::numeric_limits<float>::denorm_min(), 1e20f, -3.0f};
  std::mt19937 rng(41);
  std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
  Block b(4096);
  for (int step = 0; step < 120; ++step) {
    const auto n = static_cast<vst2::int32>(1 + rng() % 4096);
    // Wild samples in the first half of the run, clean input afterwards.
    for (vst2::int32 i = 0; i < n; ++i) {
      const bool isWild = step < 60 && rng() % 50 == 0;
      b.l[static_cast<std::size_t>(i)] = isWild ? wild[rng() % std::size(wild)] : noise(rng);
      b.r[static_cast<std::size_t>(i)] = isWild ? wild[rng() % std::size(wild)] : noise(rng);
    }
    ASSERT_TRUE(run(p, b, n, step % 2 == 0, false)) << "block " << step;
  }
}

// Null buffers and counts of 0 or less are not processing.
TEST(TortureProcessing, CallsWithoutAudio) {
  TORTURE_REQUIRE_PLUGIN();
  Instance p;
  ASSERT_TRUE(p.ok());
  p.resume();
  Block b(64);
  b.point(false);
  for (bool replacing : {true, false}) {
    p.process(nullptr, nullptr, 64, replacing);
    p.process(b.in, nullptr, 64, replacing);
    p.process(nullptr, b.out, 64, replacing);
    p.process(b.in, b.out, 0, replacing);
    p.process(b.in, b.out, -64, replacing);
    p.process(b.in, b.out, std::numeric_limits<vst2::int32>::min(), replacing);
  }
  EXPECT_TRUE(run(p, b, 64, true, false));
}

}  // namespace
