// Suspend, resume and changes of the sample rate, made the way hosts make them:
// from the thread that processes (answering the process level with "unknown")
// or from another thread. After any sequence the instance must sound exactly
// like a fresh one at the rate in force, and a suspend must leave nothing of the
// audio before it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dsp/wavfile.h"
#include "formats/vst2/aplugin.h"
#include "host_test_support.h"

using namespace tarn;
using namespace hosttest;
namespace fs = std::filesystem;

namespace {

// A host that answers the process level with 0 (unknown), as some do.
vst2::intptr VST2_CALL unknownLevelHost(vst2::AEffect*, vst2::int32 opcode, vst2::int32,
                                        vst2::intptr, void*, float) {
  return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

// A response of `seconds` at 44.1 kHz: taps spread over its whole length, so
// that a cut or a silent engine shows.
void writeLongResponse(const fs::path& file, double seconds) {
  const auto frames = static_cast<std::size_t>(seconds * 44100.0);
  std::vector<float> s(2 * frames, 0.0f);
  for (std::size_t at = 0; at + 1 < frames; at += frames / 7 + 13) {
    s[2 * at] = 0.5f;
    s[2 * (at + 1) + 1] = -0.25f;
  }
  ASSERT_TRUE(wavtest::writeFile(file.string(), wavtest::float32(s, 2, 44100)));
}

// A decaying noise burst followed by silence, the same for every call.
std::vector<float> testInput(std::size_t frames) {
  std::vector<float> in(frames, 0.0f);
  std::uint32_t x = 12345;
  for (std::size_t i = 0; i < frames && i < 3000; ++i) {
    x = x * 1664525u + 1013904223u;
    const float decay = std::exp(-static_cast<float>(i) / 600.0f);
    in[i] = (static_cast<float>(x >> 8) / 16777216.0f - 0.5f) * decay;
  }
  return in;
}

// Processes `input` on both channels in 512-frame calls; returns left then right.
std::vector<float> render(APlugin& p, const std::vector<float>& input) {
  std::vector<float> outL(input.size()), outR(input.size());
  for (std::size_t at = 0; at < input.size(); at += 512) {
    const auto n = static_cast<std::int32_t>(std::min<std::size_t>(512, input.size() - at));
    float* in[2] = {const_cast<float*>(input.data() + at), const_cast<float*>(input.data() + at)};
    float* out[2] = {outL.data() + at, outR.data() + at};
    p.processReplacing(in, out, n);
  }
  outL.insert(outL.end(), outR.begin(), outR.end());
  return outL;
}

double energy(const std::vector<float>& v, std::size_t from, std::size_t to) {
  double e = 0.0;
  for (std::size_t i = from; i < to && i < v.size(); ++i) e += static_cast<double>(v[i]) * v[i];
  return e;
}

struct Sequence {
  const char* what;
  bool fromProcessingThread;
  double seconds;  // the response's length at 44.1 kHz
  float delay;     // the Delay parameter
  std::vector<float> rates;
};

class RateSequences : public ::testing::TestWithParam<Sequence> {};

TEST_P(RateSequences, AfterTheResumeTheInstanceSoundsLikeAFreshOne) {
  const Sequence& c = GetParam();
  TempDir dir;
  const fs::path file = dir.path() / "response.wav";
  writeLongResponse(file, c.seconds);
  const std::vector<float> input = testInput(16384 + 3 * 8192);

  auto p = std::make_unique<APlugin>(unknownLevelHost);
  // Every host call of the sequence on one thread, which processes too.
  std::thread host([&] {
    p->setParameter(param::Delay, c.delay);
    p->resume();
    render(*p, input);  // the instance has processed: this is the audio thread now
    setPathParameters(*p, file.string());
    p->finishPendingWork();
    render(*p, input);
    for (std::size_t k = 0; k < c.rates.size(); ++k) {
      const float rate = c.rates[k];
      p->suspend();
      if (c.fromProcessingThread) {
        p->setSampleRate(rate);
      } else {
        std::thread other([&] { p->setSampleRate(rate); });
        other.join();
      }
      p->resume();
      if (k + 1 < c.rates.size()) render(*p, input);
    }
  });
  host.join();

  auto fresh = std::make_unique<APlugin>(unknownLevelHost);
  fresh->setSampleRate(c.rates.back());
  fresh->setParameter(param::Delay, c.delay);
  setPathParameters(*fresh, file.string());
  fresh->resume();
  ASSERT_TRUE(fresh->wavFile().ready.load());

  // No waiting for a worker: the work of a change made while suspended is done.
  std::vector<float> got;
  std::thread audio([&] { got = render(*p, input); });
  audio.join();
  const std::vector<float> want = render(*fresh, input);
  ASSERT_GT(energy(want, 16384, input.size()), 1e-3) << "the fresh instance's reverb is silent";
  ASSERT_EQ(got.size(), want.size());
  std::size_t firstDiff = got.size();
  for (std::size_t i = 0; i < got.size() && firstDiff == got.size(); ++i)
    if (got[i] != want[i]) firstDiff = i;
  EXPECT_EQ(firstDiff, got.size()) << c.what << ": first differing sample"
      << (firstDiff < got.size() ? " got " + std::to_string(1e9 * got[firstDiff]) + "e-9 want " +
                                       std::to_string(1e9 * want[firstDiff]) + "e-9"
                                 : std::string());
}

INSTANTIATE_TEST_SUITE_P(
    Lifecycle, RateSequences,
    ::testing::Values(
        Sequence{"processing thread, 2.5 s, up and back", true, 2.5, 0.0f, {96000, 44100}},
        Sequence{"processing thread, 12 s, up and back", true, 12.0, 0.0f, {96000, 44100}},
        Sequence{"processing thread, 12 s beyond the capacity at 96 kHz", true, 12.0, 0.2f,
                 {48000, 96000}},
        Sequence{"processing thread, 2.5 s with predelay", true, 2.5, 0.3f, {48000, 44100, 88200}},
        Sequence{"another thread, 2.5 s, up and back", false, 2.5, 0.0f, {96000, 44100}},
        Sequence{"another thread, 12 s, over the capacity and back", false, 12.0, 0.2f,
                 {96000, 44100}}));

// Bypass clears the reverb but keeps the dry path running.
TEST(Lifecycle, BypassKeepsTheDryLine) {
  auto p = makePlugin();
  p->resume();
  std::vector<float> input(16384 + 4096, 0.0f);
  input[100] = 1.0f;
  p->setParameter(param::Bypass, 1.0f);
  const std::vector<float> out = render(*p, input);
  EXPECT_GT(std::fabs(out[16384 + 100]), 0.5f);
}

// A name whose file was missing at the last cell's set loads when the host
// writes the cell again; the load done by the worker must end with the engine
// convolving, as the same load done in the call does.
TEST(Lifecycle, AFileThatCameBackLoadsOnTheWorkerAndSounds) {
  TempDir dir;
  const fs::path file = dir.path() / "late.wav";
  const std::vector<float> input = testInput(16384 + 3 * 8192);
  for (bool fromProcessingThread : {true, false}) {
    fs::remove(file);
    auto p = std::make_unique<APlugin>(unknownLevelHost);
    p->setParameter(param::MuteDry, 1.0f);  // the reverb alone
    std::vector<float> out;
    std::thread host([&] {
      p->resume();
      render(*p, input);
      const auto call = [&](const std::function<void()>& f) {
        if (fromProcessingThread) {
          f();
        } else {
          std::thread other(f);
          other.join();
        }
      };
      call([&] { setPathParameters(*p, file.string()); });
      // Every check of the missing file is over before it appears: a check that
      // read it half written would refuse the name, rightly.
      p->finishPendingWork();
      writeLongResponse(file, 0.5);
      call([&] {
        const auto cells = encodeFileName(file.string());
        p->setParameter(param::LastFileName, cells[kFileNameCells - 1]);
      });
      p->finishPendingWork();
      render(*p, std::vector<float>(2 * 8192, 0.0f));  // the set is taken at a block start
      out = render(*p, input);
    });
    host.join();
    EXPECT_TRUE(p->wavFile().ready.load()) << fromProcessingThread;
    EXPECT_GT(energy(out, 16384 + 100, input.size()), 1e-3) << fromProcessingThread;
  }
}

}  // namespace
