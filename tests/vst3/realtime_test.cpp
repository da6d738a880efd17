// The VST 3 audio path keeps the real-time rules: no allocation in process, whatever
// the host's queues carry, and no system call at all under seccomp's strict mode while
// another thread loads responses through the state.
#include <gtest/gtest.h>

#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <thread>

#include "fixtures.h"
#include "tests/plugin/alloc_counter.h"
#include "tests/support/strict_mode_child.h"

using namespace vst3test;
namespace param = tarn::param;

namespace {

class Vst3Realtime : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Module::get().ok()) << "no module at " << binaryPath(); }
  testsupport::TempDir dir{"tarn vst3 realtime"};
};

// Changes of the gains and switches at random offsets: nothing that asks for slow work.
void gainChanges(ParamChanges& changes, std::mt19937& rng, int32 frames) {
  changes.clear();
  const std::int32_t indices[] = {param::Dry, param::Wet, param::MuteDry, param::Bypass};
  for (std::int32_t index : indices)
    for (int k = 0; k < 3; ++k)
      changes.add(static_cast<ParamID>(index),
                  static_cast<int32>(rng() % static_cast<unsigned>(frames + 1)),
                  static_cast<double>(rng() % 1000) / 999.0);
  for (auto& q : changes.queues)
    std::sort(q->points.begin(), q->points.end());
}

}  // namespace

TEST_F(Vst3Realtime, ProcessNeverAllocates) {
  if (!alloccount::available()) GTEST_SKIP() << "no allocation counter on this platform";
  {
    // The counter's own check: it sees an allocation made here.
    alloccount::Scope scope;
    void* volatile probe = std::malloc(16);
    std::free(probe);
    ASSERT_GT(scope.allocations(), 0u);
  }
  const std::string response = writeResponse(dir, "hall.wav");
  for (int product : {0, 1}) {
    SCOPED_TRACE(product);
    Plugin p(product);
    ASSERT_TRUE(p.ok());
    p.setup(48000.0, 4096);
    p.activate();
    ASSERT_EQ(p.setState(makeState({}, response)), kResultOk);
    Block b(4096);
    p.process(b, 0, 4096);  // every buffer touched once
    std::mt19937 rng(17);
    ParamChanges changes;
    std::size_t allocations = 0;
    for (int i = 0; i < 200; ++i) {
      const auto n = static_cast<int32>(rng() % 4097);
      gainChanges(changes, rng, n);
      // A shaping value too: its preparation goes to the worker.
      changes.add(param::Length, 0, static_cast<double>(i % 10) / 10.0);
      alloccount::Scope scope;
      p.process(b, 0, n, &changes);
      p.flush(&changes);
      allocations += scope.allocations();
    }
    EXPECT_EQ(allocations, 0u);
  }
}

// In a child process, so that whatever a forbidden system call ends, the test program
// lives on.
TEST_F(Vst3Realtime, AudioPathUnderSeccompStrictMode) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer's own bookkeeping makes system calls on every thread";
#endif
  const std::string a = writeResponse(dir, "a.wav");
  const std::string bad = dir.file("bad.wav");
  { std::FILE* f = std::fopen(bad.c_str(), "wb"); std::fputs("RIFF nonsense", f); std::fclose(f); }
  const std::string c = writeResponse(dir, "c.wav", 48000, 5000);
  strictmode::expectSoundInChild(
      [&]() -> char {
        auto* p = new Plugin(0);
        if (!p->ok()) _exit(3);
        p->setup(44100.0, 4096);
        p->activate();
        p->setState(makeState({}, a));
        Block warm(4096);
        p->process(warm, 0, 4096);
        std::atomic<int> phase{0};
        std::atomic<char> answer{'k'};
        std::thread audio([&] {
          Block b(4096);
          std::mt19937 rng(12);
          ParamChanges changes;
          gainChanges(changes, rng, 4096);
          // One call with the host's changes before the strict mode: the sanitizer builds
          // check an object's type at the first virtual call on it, with a system call.
          p->process(b, 0, 64, &changes, false);
          if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_STRICT) != 0) {
            answer.store('n');
            phase.store(-1);
            return;
          }
          phase.store(1, std::memory_order_release);
          // From here on only read, write and exit are allowed.
          bool ok = true;
          for (int i = 0; ok && (i < 400 || phase.load(std::memory_order_acquire) < 2); ++i) {
            const auto n = static_cast<int32>(1 + rng() % 4096);
            ok = p->process(b, 0, n, i % 2 ? &changes : nullptr, i % 3 == 0) == kResultOk;
            if (i > 200000) break;
          }
          answer.store(ok ? 'y' : 'x', std::memory_order_release);
          syscall(SYS_exit, 0);
        });
        while (phase.load(std::memory_order_acquire) == 0) std::this_thread::yield();
        // Meanwhile: states with other responses and values on this thread.
        for (int i = 0; i < 6 && phase.load() == 1 && answer.load() == 'k'; ++i) {
          p->setState(makeState({{param::Length, 0.3f + 0.1f * static_cast<float>(i)},
                                 {param::Wet, 0.2f * static_cast<float>(i % 5)}},
                                i % 2 ? a : c));
          p->setState(makeState({}, bad));
        }
        phase.store(2, std::memory_order_release);
        audio.join();
        return answer.load(std::memory_order_acquire);
      },
      "a block failed or its output left +-1");
}
