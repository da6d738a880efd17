// Slow work asked for on the audio thread: a set of a shaping parameter or of
// the file name made on the thread that processes, while the host plays in
// real time, only posts a request; the plug-in's worker carries it out. Sets
// from other threads, and all sets while the host renders offline or calls
// from its user-interface thread, do the work before they return.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "dsp/wavfile.h"
#include "formats/vst2/aplugin.h"
#include "host_test_support.h"

using namespace tarn;
using namespace hosttest;
namespace fs = std::filesystem;

namespace {

// What the host answers to the process level; the same for every instance.
std::atomic<vst2::intptr> hostLevel{vst2::kVstProcessLevelRealtime};

vst2::intptr VST2_CALL levelHost(vst2::AEffect*, vst2::int32 opcode, vst2::int32, vst2::intptr,
                                 void*, float) {
  if (opcode == vst2::audioMasterVersion) return 2400;
  if (opcode == vst2::audioMasterGetCurrentProcessLevel) return hostLevel.load();
  return 0;
}

void processBlock(APlugin& p) {
  std::vector<float> l(64, 0.0f), r(64, 0.0f), ol(64), orr(64);
  float* in[2] = {l.data(), r.data()};
  float* out[2] = {ol.data(), orr.data()};
  p.processReplacing(in, out, 64);
}

// Runs `calls` on a thread that processes first, as a host's audio thread does.
void onAudioThread(APlugin& p, const std::function<void()>& calls) {
  std::thread audio([&] {
    processBlock(p);
    calls();
    processBlock(p);
  });
  audio.join();
}

struct AudioThread : ::testing::Test {
  TempDir dir;
  std::string path;
  std::unique_ptr<APlugin> p;
  void SetUp() override {
    hostLevel.store(vst2::kVstProcessLevelRealtime);
    path = (dir.path() / "response.wav").string();
    ASSERT_TRUE(writeResponse(path));
    p = std::make_unique<APlugin>(levelHost);
  }
};

TEST_F(AudioThread, SetsPostTheWorkAndTheNewestValuesArePreparedOnce) {
  setPathParameters(*p, path);  // before any processing: done at once
  ASSERT_TRUE(p->wavFile().ready.load());
  const int prepared = p->wavFile().preparationCount.load();
  const std::int64_t jobs = p->workerJobs();

  // While every load and preparation is held off, the sets must still return.
  auto hold = p->holdWork();
  std::atomic<bool> returned{false};
  std::thread audio([&] {
    processBlock(*p);
    p->setParameter(param::Length, 0.5f);
    p->setParameter(param::Length, 0.4f);
    p->setParameter(param::Envelope, 0.3f);
    returned.store(true);
    processBlock(*p);
  });
  // A set that did the work itself would wait for the hold; give up on it
  // after a long while rather than hang.
  for (int i = 0; i < 2000 && !returned.load(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const bool setsReturned = returned.load();
  EXPECT_EQ(p->wavFile().preparationCount.load(), prepared);
  hold.unlock();
  audio.join();
  ASSERT_TRUE(setsReturned) << "a set on the audio thread waited for the preparation";

  p->finishPendingWork();
  EXPECT_EQ(p->wavFile().preparationCount.load(), prepared + 1);
  EXPECT_EQ(p->wavFile().lastLength, 0.4f);
  EXPECT_EQ(p->wavFile().lastEnvelope, 0.3f);
  EXPECT_GT(p->workerJobs(), jobs);
}

TEST_F(AudioThread, OtherThreadsOfflineRendersAndTheUserThreadStaySynchronous) {
  setPathParameters(*p, path);
  const struct Case {
    const char* what;
    vst2::intptr level;
    bool onProcessingThread;
  } cases[] = {
      {"offline render", vst2::kVstProcessLevelOffline, true},
      {"host's user-interface thread", vst2::kVstProcessLevelUser, true},
      {"another thread while playing", vst2::kVstProcessLevelRealtime, false},
      {"another thread, level unknown", vst2::kVstProcessLevelUnknown, false},
  };
  float length = 0.9f;
  for (const Case& c : cases) {
    hostLevel.store(c.level);
    const std::int64_t jobs = p->workerJobs();
    const int prepared = p->wavFile().preparationCount.load();
    length -= 0.1f;
    int seen = -1;
    const auto set = [&] {
      p->setParameter(param::Length, length);
      seen = p->wavFile().preparationCount.load();
    };
    if (c.onProcessingThread) {
      onAudioThread(*p, set);
    } else {
      std::thread other([&] { processBlock(*p); });
      other.join();
      set();  // this thread never processed
    }
    EXPECT_EQ(seen, prepared + 1) << c.what;
    EXPECT_EQ(p->workerJobs(), jobs) << c.what;
  }
}

TEST_F(AudioThread, FileNameAndSampleRateOnTheAudioThreadLoadOnTheWorker) {
  for (vst2::intptr level : {vst2::kVstProcessLevelRealtime, vst2::kVstProcessLevelUnknown}) {
    hostLevel.store(level);
    auto q = std::make_unique<APlugin>(levelHost);
    onAudioThread(*q, [&] { setPathParameters(*q, path); });
    q->finishPendingWork();
    EXPECT_TRUE(q->wavFile().ready.load()) << level;
    EXPECT_EQ(q->wavFile().fileName, path) << level;
    EXPECT_TRUE(q->newFileLoaded()) << level;
    const std::int64_t jobs = q->workerJobs();
    EXPECT_GT(jobs, 0) << level;

    onAudioThread(*q, [&] { q->setSampleRate(96000.0f); });
    q->finishPendingWork();
    EXPECT_EQ(q->samplerate(), 96000) << level;
    EXPECT_EQ(q->wavFile().sampleRate, 96000.0f) << level;
    EXPECT_TRUE(q->wavFile().ready.load()) << level;
    EXPECT_GT(q->workerJobs(), jobs) << level;
  }
}

// Instances taken apart while their worker has work: the destructor lets the
// job in progress finish and drops the rest; nothing runs on a dead instance
// (the sanitizer builds check this).
TEST_F(AudioThread, DestructionWithWorkPending) {
  for (int i = 0; i < 4; ++i) {
    auto q = std::make_unique<APlugin>(levelHost);
    onAudioThread(*q, [&] {
      setPathParameters(*q, path);
      q->setParameter(param::Length, 0.25f * static_cast<float>(i));
    });
    q.reset();
  }
}

}  // namespace
