// The format-neutral instance as itself, driven by a fake format host that records what
// the instance asks of it: the values' effects, which thread's requests are posted, one
// load per path, holds of the preparation, suspend, and new sample rates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dsp/wavfile.h"
#include "plugin/instance.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wav_builder.h"
#include "wavio/response_search.h"

using namespace tarn;
namespace fs = std::filesystem;

namespace {

// A format host: it answers whether the host plays in real time, keeps the work the
// instance posts to it (when it has a worker of its own), and records what the instance
// tells it.
class RecordingHost final : public TInstanceHost {
 public:
  bool realTime = true;
  bool ownWorker = false;
  std::vector<std::uint32_t> posted;
  std::vector<std::pair<std::string, bool>> loaded;  // path, by the user

  bool playsInRealTime() override { return realTime; }
  bool postWork(std::uint32_t bits) override {
    if (!ownWorker) return false;
    posted.push_back(bits);
    return true;
  }
  void responseLoaded(const std::string& path, bool byUser) override {
    loaded.emplace_back(path, byUser);
  }
};

struct Instance : ::testing::Test {
  testsupport::TempDir dir{"tarn-instance"};
  RecordingHost host;
  std::unique_ptr<TPluginInstance> instance = std::make_unique<TPluginInstance>(host);

  Instance() { wavio::responseFolderHistory().clear(); }
  ~Instance() override { wavio::responseFolderHistory().clear(); }

  // A stereo response: a tap at `left` on the left, at `right` on the right.
  std::string response(const std::string& name, int frames = 100, int left = 0,
                       int right = 10) {
    std::vector<float> s(2 * static_cast<std::size_t>(frames), 0.0f);
    s[2 * static_cast<std::size_t>(left)] = 0.5f;
    s[2 * static_cast<std::size_t>(right) + 1] = 0.25f;
    const std::string file = (dir.path() / name).string();
    EXPECT_TRUE(wavtest::writeFile(file, wavtest::float32(s, 2, 44100)));
    return file;
  }
  TWAVfile& store() { return instance->store(); }
  int prepared() { return store().preparationCount.load(); }
};

// An impulse on both channels through the instance: the left output, then the right.
std::vector<float> render(TPluginInstance& p, std::size_t frames) {
  std::vector<float> inL(frames, 0.0f), inR(frames, 0.0f), outL(frames), outR(frames);
  inL[0] = 1.0f;
  inR[5] = 0.5f;
  const float* in[2] = {inL.data(), inR.data()};
  float* out[2] = {outL.data(), outR.data()};
  p.process(in, out, static_cast<std::int32_t>(frames), true);
  outL.insert(outL.end(), outR.begin(), outR.end());
  return outL;
}

}  // namespace

// --- values -------------------------------------------------------------------------------

TEST_F(Instance, DelayInSamplesFollowsTheRate) {
  instance->setValue(param::Delay, 0.5f);
  EXPECT_EQ(instance->delaySamples(), 6615);
  instance->setValue(param::Delay, 1.0f);
  EXPECT_EQ(instance->delaySamples(), 13230);

  instance->setSampleRate(96000.0f);
  EXPECT_EQ(instance->delaySamples(), 13230);  // nothing loaded: unchanged until Delay is set
  instance->setValue(param::Delay, 1.0f);
  EXPECT_EQ(instance->delaySamples(), 16383);
  EXPECT_NEAR(instance->value(param::Delay), 0.5689, 1e-4);  // the value in effect

  instance->setSampleRate(48000.4f);
  EXPECT_EQ(instance->samplerate(), 48000);
  instance->setSampleRate(44100.5f);
  EXPECT_EQ(instance->samplerate(), 44100);
}

TEST_F(Instance, SwitchesCompareBeforeTheyAct) {
  instance->setValue(param::Autogain, 0.5f);
  EXPECT_EQ(instance->value(param::Autogain), 0.5f);
  EXPECT_FLOAT_EQ(instance->autogainFactor(), 0.1f);
  instance->setValue(param::Autogain, 0.0f);
  EXPECT_FLOAT_EQ(instance->autogainFactor(), 0.1f);
  instance->setValue(param::Autogain, 1.0f);
  EXPECT_FLOAT_EQ(instance->autogainFactor(), store().autoGain.load());  // 0.2 when empty
}

// --- which requests are posted ---------------------------------------------------------------

// Slow work asked for on the thread that processed last, while the host plays in real
// time and the instance runs, goes to the host's worker (or the instance's); everywhere
// else, offline and while suspended it is done in the call.
TEST_F(Instance, OnlyTheProcessingThreadPlayingInRealTimePostsItsWork) {
  const std::string file = response("posted.wav");
  ASSERT_EQ(instance->loadResponse(file, false), LoadOutcome::Loaded);
  host.ownWorker = true;
  std::vector<float> l(64), r(64);
  const float* in[2] = {l.data(), r.data()};
  float* out[2] = {l.data(), r.data()};

  // Suspended: nothing processes, everything is done at once, even on the thread that
  // processes.
  instance->enterProcessing();
  EXPECT_TRUE(host.onRealtimeThread());
  const int before = prepared();
  instance->setValue(param::Length, 0.5f);
  EXPECT_EQ(prepared(), before + 1);
  EXPECT_TRUE(host.posted.empty());

  // Running: the processing thread posts; another thread does the work itself.
  instance->process(in, out, 64, true);
  instance->setValue(param::Length, 0.25f);
  EXPECT_EQ(host.posted, (std::vector<std::uint32_t>{TPluginInstance::kWorkPrepare}));
  EXPECT_EQ(prepared(), before + 1);
  std::thread other([&] {
    EXPECT_FALSE(host.onRealtimeThread());
    instance->setValue(param::Length, 0.75f);
  });
  other.join();
  EXPECT_EQ(prepared(), before + 2);

  // Offline: the processing thread does it itself.
  host.realTime = false;
  instance->setValue(param::Length, 0.5f);
  EXPECT_EQ(prepared(), before + 3);
  EXPECT_EQ(host.posted.size(), 1u);

  // A host without a worker of its own: the instance's worker takes the work.
  host.realTime = true;
  host.ownWorker = false;
  const std::int64_t jobs = instance->workerJobs();
  instance->setValue(param::Length, 0.25f);
  instance->finishPendingWork();
  EXPECT_EQ(instance->workerJobs(), jobs + 1);
  EXPECT_EQ(prepared(), before + 4);
  EXPECT_EQ(store().lastLength, 0.25f);
}

// --- the one load ------------------------------------------------------------------------

TEST_F(Instance, AHostsPathLoadsOnceAndAMissingOneIsTriedAgain) {
  const std::string file = response("once.wav");
  const std::string later = (dir.path() / "later.wav").string();
  EXPECT_EQ(instance->loadResponse(later, false), LoadOutcome::Missing);
  EXPECT_EQ(instance->loadResponse(file, false), LoadOutcome::Loaded);
  const int count = prepared();
  EXPECT_EQ(instance->loadResponse(file, false), LoadOutcome::Unchanged);
  EXPECT_EQ(prepared(), count);
  // The user's pick always reads the file.
  EXPECT_EQ(instance->loadResponse(file, true), LoadOutcome::Loaded);
  response("later.wav");
  EXPECT_EQ(instance->loadResponse(later, false), LoadOutcome::Loaded);
  EXPECT_EQ(host.loaded, (std::vector<std::pair<std::string, bool>>{
                             {file, false}, {file, true}, {later, false}}));
  EXPECT_EQ(instance->responsePath(), later);
  EXPECT_EQ(instance->listedPath("named"), "named");  // found where it was named
}

TEST_F(Instance, AMovedProjectsPathIsFoundByNameAndListedWhereFound) {
  const std::string file = response("moved.wav");
  ASSERT_EQ(instance->loadResponse(file, true), LoadOutcome::Loaded);  // the folder is known
  const std::string elsewhere = "/no/such/folder/moved.wav";
  RecordingHost otherHost;
  TPluginInstance other(otherHost);
  ASSERT_EQ(other.loadResponse(elsewhere, false), LoadOutcome::Loaded);
  EXPECT_EQ(other.responsePath(), file);
  EXPECT_EQ(other.namedPath(), elsewhere);
  EXPECT_TRUE(other.foundElsewhere());
  EXPECT_EQ(other.listedPath(elsewhere), file);
  // The format keeps the path it named.
  EXPECT_EQ(otherHost.loaded, (std::vector<std::pair<std::string, bool>>{{elsewhere, false}}));
}

// --- holds, suspend, rates -----------------------------------------------------------------

// Holds of the preparation are counted: a bulk change that ends while another is still
// going on prepares nothing; the last release prepares once.
TEST_F(Instance, HoldsAreCountedAndTheLastReleasePrepares) {
  ASSERT_EQ(instance->loadResponse(response("held.wav"), false), LoadOutcome::Loaded);
  ASSERT_TRUE(store().ready.load());
  const int before = prepared();
  instance->holdPreparation();  // a program being applied, say
  instance->holdPreparation();  // and the EQ editor's drag
  instance->setValue(param::Length, 0.5f);
  instance->releasePreparation();
  instance->setValue(param::Envelope, 0.25f);
  EXPECT_EQ(prepared(), before);
  instance->releasePreparation();
  EXPECT_EQ(prepared(), before + 1);
  EXPECT_EQ(store().lastLength, 0.5f);
  EXPECT_EQ(store().lastEnvelope, 0.25f);
  instance->releasePreparation();  // one too many changes nothing
  instance->setValue(param::Length, 0.4f);
  EXPECT_EQ(prepared(), before + 2);
}

// A suspend is a reset: what was played before it never sounds after it, neither the
// dry line nor the reverb through a predelay.
TEST_F(Instance, SuspendClearsTheDelayLineAndTheReverb) {
  // A second of response with taps over its whole length.
  const std::size_t frames = 44100;
  std::vector<float> s(2 * frames, 0.0f);
  for (std::size_t at = 0; at + 1 < frames; at += frames / 7 + 13) {
    s[2 * at] = 0.5f;
    s[2 * (at + 1) + 1] = -0.25f;
  }
  const std::string file = (dir.path() / "response.wav").string();
  ASSERT_TRUE(wavtest::writeFile(file, wavtest::float32(s, 2, 44100)));
  for (float delay : {0.0f, 0.5f}) {
    RecordingHost own;
    TPluginInstance p(own);
    p.setValue(param::Delay, delay);
    ASSERT_EQ(p.loadResponse(file, false), LoadOutcome::Loaded);
    p.resume();
    const std::vector<float> loud(20000, 0.5f);
    std::vector<float> outL(20000), outR(20000);
    const float* in[2] = {loud.data(), loud.data()};
    float* outs[2] = {outL.data(), outR.data()};
    p.process(in, outs, 20000, true);
    p.suspend();
    EXPECT_TRUE(p.suspended());
    p.resume();
    EXPECT_FALSE(p.suspended());
    const std::vector<float> silence(3 * 16384, 0.0f);
    std::vector<float> l(silence.size()), r(silence.size());
    const float* quiet[2] = {silence.data(), silence.data()};
    float* after[2] = {l.data(), r.data()};
    for (std::size_t at = 0; at < silence.size(); at += 512) {
      const float* inAt[2] = {quiet[0] + at, quiet[1] + at};
      float* outAt[2] = {after[0] + at, after[1] + at};
      p.process(inAt, outAt, 512, true);
    }
    double energy = 0.0;
    for (std::size_t i = 0; i < l.size(); ++i)
      energy += static_cast<double>(l[i]) * l[i] + static_cast<double>(r[i]) * r[i];
    EXPECT_EQ(energy, 0.0) << "Delay " << delay;
  }
}

TEST_F(Instance, ANewRateReloadsTheResponseAsAFreshInstanceAtThatRate) {
  const std::string file = response("rate.wav", 3000, 1000, 2000);
  instance->setValue(param::Delay, 0.1f);
  ASSERT_EQ(instance->loadResponse(file, false), LoadOutcome::Loaded);
  EXPECT_EQ(instance->delaySamples(), 1323);
  instance->setSampleRate(96000.0f);
  EXPECT_EQ(instance->delaySamples(), 2880);
  EXPECT_EQ(store().sampleRate, 96000.0f);
  EXPECT_FALSE(instance->loading());

  RecordingHost freshHost;
  TPluginInstance fresh(freshHost);
  fresh.setSampleRate(96000.0f);
  fresh.setValue(param::Delay, 0.1f);
  ASSERT_EQ(fresh.loadResponse(file, false), LoadOutcome::Loaded);
  const auto a = render(*instance, 40000);
  ASSERT_EQ(a, render(fresh, 40000));
  // The left tap plays 1000 file samples late at the host's rate, after the predelay.
  const std::size_t tap = 16384 + 2880 + 2177;  // 1000 / 44100 * 96000 = 2176.9
  EXPECT_GT(std::fabs(a[tap]), 0.01f);
}

TEST_F(Instance, ANewRateKeepsTheResponseWhenItsFileWentBad) {
  const std::string file = response("gone.wav");
  ASSERT_EQ(instance->loadResponse(file, false), LoadOutcome::Loaded);
  const int before = prepared();
  fs::remove(file);
  instance->setSampleRate(48000.0f);
  EXPECT_TRUE(store().loaded.load());
  EXPECT_EQ(store().sampleRate, 44100.0f);
  EXPECT_EQ(prepared(), before);
}

// A path whose file was refused is not read again at the same rate, but a new rate is
// a new chance: the file may have been mended meanwhile.
TEST_F(Instance, APathRefusedAtOneRateIsTriedAgainAtTheNext) {
  const std::string file = (dir.path() / "mended.wav").string();
  {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("not a wave file yet", f);
    std::fclose(f);
  }
  EXPECT_EQ(instance->loadResponse(file, false), LoadOutcome::Refused);
  response("mended.wav");
  EXPECT_EQ(instance->loadResponse(file, false), LoadOutcome::Refused)
      << "refused paths wait for a change";
  EXPECT_FALSE(store().loaded.load());
  instance->setSampleRate(48000.0f);
  EXPECT_EQ(instance->loadResponse(file, false), LoadOutcome::Loaded);
  EXPECT_EQ(store().sampleRate, 48000.0f);
}

TEST_F(Instance, RatesThatAreNotRatesAreRefused) {
  instance->setSampleRate(48000.0f);
  ASSERT_EQ(instance->loadResponse(response("kept.wav"), false), LoadOutcome::Loaded);
  const int before = prepared();
  const float inf = std::numeric_limits<float>::infinity();
  for (float rate : {std::numeric_limits<float>::quiet_NaN(), inf, -inf, 0.0f, 0.99f, -0.0f,
                     -44100.0f, 2147483648.0f, 3.0e9f, std::numeric_limits<float>::max(),
                     std::numeric_limits<float>::denorm_min()}) {
    instance->setSampleRate(rate);
    EXPECT_EQ(instance->samplerate(), 48000) << rate;
    EXPECT_TRUE(store().loaded.load()) << rate;
    EXPECT_EQ(store().sampleRate, 48000.0f) << rate;
    EXPECT_EQ(prepared(), before) << rate;
  }
  // The rates at the edges of the range are rates.
  instance->setSampleRate(1.0f);
  EXPECT_EQ(instance->samplerate(), 1);
  instance->setSampleRate(44100.0f);
  EXPECT_EQ(instance->samplerate(), 44100);
  EXPECT_EQ(store().sampleRate, 44100.0f);
  EXPECT_TRUE(store().ready.load());
}

TEST_F(Instance, AReplacedResponseKeepsTheReverbGoingAndANewRateClearsIt) {
  // Loud input through one room, then silence: after a pick in the list or a
  // host's path the other room plays the input heard before the change (its
  // history kept), while a new rate leaves nothing of it once the dry line
  // has played out.
  auto room = [&](const std::string& name, std::size_t step) {
    const std::size_t frames = 44100;
    std::vector<float> s(2 * frames, 0.0f);
    for (std::size_t at = 0; at + 1 < frames; at += step) {
      s[2 * at] = 0.5f;
      s[2 * (at + 1) + 1] = -0.25f;
    }
    const std::string file = (dir.path() / name).string();
    EXPECT_TRUE(wavtest::writeFile(file, wavtest::float32(s, 2, 44100)));
    return file;
  };
  const std::string first = room("first.wav", 44100 / 7 + 13), second = room("second.wav", 3001);
  enum Change { kPick, kHostPath, kRate };
  for (Change change : {kPick, kHostPath, kRate}) {
    RecordingHost own;
    own.realTime = false;
    TPluginInstance p(own);
    ASSERT_EQ(p.loadResponse(first, false), LoadOutcome::Loaded);
    p.resume();
    const std::vector<float> loud(20000, 0.5f);
    std::vector<float> outL(20000), outR(20000);
    const float* in[2] = {loud.data(), loud.data()};
    float* outs[2] = {outL.data(), outR.data()};
    p.process(in, outs, 20000, true);
    if (change == kRate)
      p.setSampleRate(48000.0f);
    else
      ASSERT_EQ(p.loadResponse(second, change == kPick), LoadOutcome::Loaded);
    const std::vector<float> silence(4 * 16384, 0.0f);
    std::vector<float> l(silence.size()), r(silence.size());
    for (std::size_t at = 0; at < silence.size(); at += 512) {
      const float* inAt[2] = {silence.data() + at, silence.data() + at};
      float* outAt[2] = {l.data() + at, r.data() + at};
      p.process(inAt, outAt, 512, true);
    }
    double energy = 0.0;
    for (std::size_t i = 16384; i < l.size(); ++i)
      energy += static_cast<double>(l[i]) * l[i] + static_cast<double>(r[i]) * r[i];
    if (change == kRate)
      EXPECT_EQ(energy, 0.0);
    else
      EXPECT_GT(energy, 1.0) << (change == kPick ? "pick" : "host's path");
  }
}
