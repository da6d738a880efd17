// Four-path responses in the engines: each output the sum of its two paths,
// the response width on both pairs, the automatic gain of all four, a response
// whose cross paths are silent sounding as its stereo file does, and the pairs
// of one preparation taken together while another thread prepares.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "alloc_counter.h"
#include "dsp/engine.h"
#include "dsp/wavfile.h"
#include "dsp_test_support.h"
#include "tests/wavio/wavio_test_support.h"

using namespace dsptest;

namespace {

constexpr std::int32_t kLatency = TConvolutionEngine::kDelayLength;

// The paths as a file holds them: left to left, left to right, right to left,
// right to right.
struct Paths {
  std::vector<float> ll, lr, rl, rr;
};

// A load at the host's rate leaves a file's final frame unused: here it is silent.
Paths noisePaths(std::size_t frames, unsigned seed) {
  Paths p{noise(frames, seed, 0.02f), noise(frames, seed + 1, 0.01f),
          noise(frames, seed + 2, 0.015f), noise(frames, seed + 3, 0.02f)};
  for (auto* path : {&p.ll, &p.lr, &p.rl, &p.rr}) path->back() = 0.0f;
  return p;
}

std::string writeFile(const std::string& name, const std::vector<const std::vector<float>*>& ch) {
  std::vector<float> interleaved;
  for (std::size_t i = 0; i < ch[0]->size(); ++i)
    for (const auto* c : ch) interleaved.push_back((*c)[i]);
  return wavtest::writeTemp(name, wavtest::float32(interleaved,
                                                   static_cast<std::uint16_t>(ch.size()), 44100));
}
std::string writeFour(const std::string& name, const Paths& p) {
  return writeFile(name, {&p.ll, &p.lr, &p.rl, &p.rr});
}

// y[n] = sum h[k] x[n - latency - k] in double precision.
std::vector<double> convolve(const std::vector<float>& x, const std::vector<double>& h,
                             std::size_t latency) {
  std::vector<double> y(x.size(), 0.0);
  for (std::size_t n = latency; n < x.size(); ++n) {
    const std::size_t last = std::min(h.size() - 1, n - latency);
    for (std::size_t k = 0; k <= last; ++k) y[n] += h[k] * x[n - latency - k];
  }
  return y;
}

// A pair mixed towards its mean by the response width.
void mixPair(std::vector<double>& a, std::vector<double>& b, double width) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double m = (a[i] + b[i]) / 2.0;
    a[i] = a[i] * width + (1.0 - width) * m;
    b[i] = b[i] * width + (1.0 - width) * m;
  }
}

std::vector<double> widen(const std::vector<float>& v) { return {v.begin(), v.end()}; }

double decibels(double error, double level) { return 20.0 * std::log10(error / level); }

}  // namespace

TEST(FourPaths, EachOutputIsTheSumOfItsTwoPathsInEitherEngine) {
  const Paths p = noisePaths(1500, 70);
  const std::string file = writeFour("paths.wav", p);
  const auto l = noise(30000, 80, 0.5f), r = noise(30000, 81, 0.5f);
  const struct Case {
    EngineKind kind;
    float width;
  } cases[] = {{EngineKind::Uniform, 1.0f}, {EngineKind::Zero, 1.0f},
               {EngineKind::Uniform, 0.25f}, {EngineKind::Zero, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.kind == EngineKind::Zero ? "zero" : "uniform")
                                      << " width " << c.width);
    Rig rig(0.0f, 1.0f, c.kind);
    ASSERT_TRUE(rig.store->LoadFromFile(file, 44100));
    EXPECT_TRUE(rig.store->FourPaths());
    Shaping s;
    s.stereo = c.width;
    ASSERT_TRUE(prepare(*rig.store, s));

    // The direct pair and the cross pair, each mixed by the width.
    auto ll = widen(p.ll), rr = widen(p.rr), rl = widen(p.rl), lr = widen(p.lr);
    mixPair(ll, rr, c.width);
    mixPair(rl, lr, c.width);
    const auto latency = static_cast<std::size_t>(rig.engine->latency());
    const auto ll_ = convolve(l, ll, latency), rl_ = convolve(r, rl, latency);
    const auto rr_ = convolve(r, rr, latency), lr_ = convolve(l, lr, latency);

    std::vector<float> outL(l.size()), outR(l.size());
    const auto sizes = randomSizes(82, 100, 3000);
    const long before = allocationCount();
    rig.runCalls(l, r, outL, outR, sizes, [](std::size_t) { return true; });
    EXPECT_EQ(allocationCount(), before);

    double error = 0.0, level = 0.0;
    for (std::size_t n = 0; n < l.size(); ++n) {
      const double el = ll_[n] + rl_[n], er = rr_[n] + lr_[n];
      error += (outL[n] - el) * (outL[n] - el) + (outR[n] - er) * (outR[n] - er);
      level += el * el + er * er;
    }
    ASSERT_GT(level, 0.0);
    EXPECT_LT(decibels(std::sqrt(error), std::sqrt(level)), -120.0);
  }
}

TEST(FourPaths, SilentCrossPathsSoundAsTheStereoFileToTheLastBit) {
  // The same shaping on both (a width and an EQ point), the same automatic gain.
  const Paths p = noisePaths(20000, 90);
  const std::vector<float> silent(p.ll.size(), 0.0f);
  const std::string four = writeFile("direct-only.wav", {&p.ll, &silent, &silent, &p.rr});
  const std::string stereo = writeFile("direct.wav", {&p.ll, &p.rr});
  const auto l = noise(60000, 91, 0.5f), r = noise(60000, 92, 0.5f);
  Shaping s;
  s.stereo = 0.6f;
  s.length = 0.8f;
  s.eq[0] = 0.3f;
  s.eq[1] = 0.7f;
  for (EngineKind kind : {EngineKind::Uniform, EngineKind::Zero}) {
    std::vector<float> outs[2][2];
    float gains[2] = {};
    for (int k = 0; k < 2; ++k) {
      Rig rig(0.3f, 0.8f, kind);
      ASSERT_TRUE(rig.store->LoadFromFile(k == 0 ? four : stereo, 44100));
      ASSERT_TRUE(prepare(*rig.store, s));
      gains[k] = rig.store->autoGain.load();
      rig.run(l, r, outs[k][0], outs[k][1], randomSizes(93, 100, 2000));
    }
    EXPECT_EQ(gains[0], gains[1]);
    EXPECT_TRUE(outs[0][0] == outs[1][0] && outs[0][1] == outs[1][1]);
  }
}

TEST(FourPaths, AutomaticGainCountsAllFourPaths) {
  // Cross paths as loud as the direct ones double the energy at the same peak.
  Paths p = noisePaths(5000, 100);
  for (auto* path : {&p.ll, &p.rr})
    for (float& x : *path) x *= 40.0f;
  const std::string four = writeFile("doubled.wav", {&p.ll, &p.ll, &p.rr, &p.rr});
  const std::string stereo = writeFile("single.wav", {&p.ll, &p.rr});
  // The gain stays below its cap of 1 for responses this loud.
  float gains[2] = {};
  for (int k = 0; k < 2; ++k) {
    TWAVfile store;
    ASSERT_TRUE(store.LoadFromFile(k == 0 ? four : stereo, 44100));
    ASSERT_TRUE(prepare(store));
    gains[k] = store.autoGain.load();
  }
  EXPECT_NEAR(gains[0] / gains[1], std::pow(2.0, -5.0 / 12.0), 1e-4);
}

TEST(FourPaths, AStereoFileAfterAFourPathOneLeavesTheCrossPathsSilent) {
  const Paths p = noisePaths(4000, 110);
  const std::string four = writeFour("before.wav", p);
  const std::string stereo = writeFile("after.wav", {&p.ll, &p.rr});
  const auto l = noise(50000, 111, 0.5f), r = noise(50000, 112, 0.5f);
  std::vector<float> fresh[2], reused[2];
  {
    Rig rig(0.0f, 1.0f);
    ASSERT_TRUE(rig.store->LoadFromFile(stereo, 44100));
    ASSERT_TRUE(prepare(*rig.store));
    rig.run(l, r, fresh[0], fresh[1]);
  }
  Rig rig(0.0f, 1.0f);
  ASSERT_TRUE(rig.store->LoadFromFile(four, 44100));
  ASSERT_TRUE(prepare(*rig.store));
  rig.run(l, r, reused[0], reused[1]);
  ASSERT_TRUE(rig.store->LoadFromFile(stereo, 44100));
  EXPECT_FALSE(rig.store->FourPaths());
  ASSERT_TRUE(prepare(*rig.store));
  rig.engine->requestSuspendReset();
  rig.run(l, r, reused[0], reused[1]);
  EXPECT_TRUE(fresh[0] == reused[0] && fresh[1] == reused[1]);
}

TEST(FourPaths, LoadedAndPreparedWhileTheEngineRunsEachBlockHasOnePreparationsPaths) {
  // Taps at partition starts on left to left and right to left only, the same
  // input on both sides: each 8192-sample output period is the first half of one
  // block result, so once the four paths have sounded whole (the load cleared
  // the convolvers, whose rings then fill again), each period must be the four
  // paths at width 1 or at 0, never the direct pair of one preparation with the
  // cross pair of another.
  const std::vector<Tap> direct = {{0, 0.3f, 0.0f}, {8192, 0.2f, 0.0f}, {24576, -0.2f, 0.0f}};
  const std::vector<Tap> cross = {{0, 0.15f, 0.0f}, {16384, 0.1f, 0.0f}, {32768, -0.1f, 0.0f}};
  const std::size_t frames = 32770;  // the final frame is never used
  Paths p{std::vector<float>(frames), std::vector<float>(frames), std::vector<float>(frames),
          std::vector<float>(frames)};
  for (const Tap& t : direct) p.ll[static_cast<std::size_t>(t.index)] = t.left;
  for (const Tap& t : cross) p.rl[static_cast<std::size_t>(t.index)] = t.left;
  const std::string file = writeFour("taps.wav", p);

  Rig rig;
  loadTaps(*rig.store, direct, static_cast<std::int32_t>(frames));
  ASSERT_TRUE(prepare(*rig.store));
  // Eight preparations of alternate widths, each in force for three blocks at
  // least (the engine waits for the next one after those, the preparer for
  // them), then preparations as fast as they come until the end.
  const std::size_t total = 64 * 8192;
  const auto l = noise(total, 120, 0.5f);
  std::vector<float> outL(total), outR(total);
  std::atomic<std::size_t> processed{0}, allowed{4 * 8192};
  std::atomic<bool> finished{false};
  std::thread preparer([&] {
    // The first four-channel load allocates the cross pair while the engine runs.
    if (rig.store->LoadFromFile(file, 44100)) {
      Shaping s;
      for (int k = 0; k < 8; ++k) {
        s.stereo = k % 2 == 0 ? 1.0f : 0.0f;
        prepare(*rig.store, s);
        const std::size_t until = processed.load() + 3 * 8192;
        allowed.store(until);
        while (processed.load() < until) std::this_thread::yield();
      }
      allowed.store(total);
      for (int k = 0; processed.load() < total; ++k) {
        s.stereo = k % 2 == 0 ? 1.0f : 0.0f;
        prepare(*rig.store, s);
      }
    }
    finished.store(true);
  });
  for (std::size_t pos = 0; pos < total; pos += 300) {
    while (pos >= allowed.load() && !finished.load()) std::this_thread::yield();
    const auto n = static_cast<std::int32_t>(std::min<std::size_t>(300, total - pos));
    const float* in[2] = {l.data() + pos, l.data() + pos};
    float* out[2] = {outL.data() + pos, outR.data() + pos};
    rig.engine->process(in, out, n, true);
    processed.store(pos + static_cast<std::size_t>(n));
  }
  preparer.join();

  std::vector<double> d(total, 0.0), c(total, 0.0);
  for (std::size_t n = 0; n < total; ++n) {
    for (const Tap& t : direct)
      if (n >= static_cast<std::size_t>(kLatency + t.index))
        d[n] += static_cast<double>(t.left) * l[n - static_cast<std::size_t>(kLatency + t.index)];
    for (const Tap& t : cross)
      if (n >= static_cast<std::size_t>(kLatency + t.index))
        c[n] += static_cast<double>(t.left) * l[n - static_cast<std::size_t>(kLatency + t.index)];
  }
  int wide = 0, narrow = 0;
  for (std::size_t block = 2; block < total / 8192; ++block) {
    bool match[2] = {true, true};
    for (std::size_t n = block * 8192; n < (block + 1) * 8192; ++n) {
      const double sum = d[n] + c[n];
      match[0] = match[0] && std::fabs(outL[n] - sum) < 1e-4 && std::fabs(outR[n]) < 1e-4;
      match[1] = match[1] && std::fabs(outL[n] - sum / 2) < 1e-4 &&
                 std::fabs(outR[n] - sum / 2) < 1e-4;
    }
    if (wide + narrow > 0) {
      EXPECT_TRUE(match[0] || match[1]) << "block " << block;
    }
    wide += match[0];
    narrow += match[1];
  }
  EXPECT_GT(wide, 0);
  EXPECT_GT(narrow, 0);
}
