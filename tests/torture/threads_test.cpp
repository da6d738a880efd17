// Threads that process, automate, load and read at once, each a bounded number
// of times; and the audio path under seccomp's strict mode, which ends the
// process at any system call but read and write: it proves that processing
// makes no system call, takes no contended lock and maps no memory while other
// threads prepare and load.
#include <atomic>
#include <csignal>
#include <thread>

#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/plugin/alloc_counter.h"
#include "torture_host.h"
#include "tests/support/strict_mode_child.h"

using namespace torture;

namespace {

struct Responses {
  Folder folder;
  std::string a = folder.file("a.wav"), b = folder.file("b.wav"), bad = folder.file("bad.wav");
  Responses() {
    writeResponse(a, 30000, 44100, 1);
    writeResponse(b, 12000, 48000, 2);
    std::FILE* f = std::fopen(bad.c_str(), "wb");
    if (f) {
      std::fputs("RIFF----WAVEjunk", f);
      std::fclose(f);
    }
  }
};

// The audio thread's work: `blocks` calls of random sizes, in place or not,
// replacing or adding. Returns false at the first sample that is no number
// within +-1.
bool processBlocks(Instance& p, int blocks, unsigned seed, const std::atomic<bool>* until) {
  std::mt19937 rng(seed);
  Block b(4096);
  std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
  for (int i = 0; i < blocks || (until && !until->load(std::memory_order_relaxed)); ++i) {
    const auto n = static_cast<vst2::int32>(rng() % 4096);
    for (vst2::int32 k = 0; k < n; ++k) {
      b.l[static_cast<std::size_t>(k)] = noise(rng);
      b.r[static_cast<std::size_t>(k)] = noise(rng);
    }
    if (!run(p, b, n, i % 2 != 0, i % 3 == 0)) return false;
  }
  return true;
}

TEST(TortureThreads, ProcessAutomateLoadAndReadAtOnce) {
  TORTURE_REQUIRE_PLUGIN();
  Responses files;
  Instance p;
  ASSERT_TRUE(p.ok());
  p.restorePath(files.a);
  p.resume();

  std::atomic<bool> loadsDone{false};
  std::atomic<bool> audioSane{true};
  std::thread audio([&] {
    audioThread = true;
    // The audio thread automates too: its slow sets go to the worker.
    std::mt19937 rng(4);
    for (int round = 0; round < 40 || !loadsDone.load(); ++round) {
      if (!processBlocks(p, 8, static_cast<unsigned>(round), nullptr)) audioSane.store(false);
      p.set(tarn::param::Length, static_cast<float>(rng() % 1000) / 999.0f);
      p.set(tarn::param::FirstEQ + static_cast<vst2::int32>(rng() % 16), static_cast<float>(rng() % 100) / 99.0f);
      if (round > 4000) break;  // a bound, should the loader never finish
    }
    audioThread = false;
  });
  std::thread automation([&] {
    std::mt19937 rng(5);
    const vst2::int32 targets[] = {tarn::param::Dry,      tarn::param::Wet,      tarn::param::Envelope,
                                   tarn::param::Stereo,   tarn::param::Delay,    tarn::param::Bypass,
                                   tarn::param::MuteDry,  tarn::param::Autogain, tarn::param::AttackTime,
                                   tarn::param::AttackLevel, tarn::param::StereoRouting};
    for (int i = 0; i < 300; ++i) {
      // Two sets in three on the controls a host automates, the third any
      // value on any index.
      if (i % 3 == 2) {
        p.set(fuzzIndex(rng), fuzzValue(rng));
        continue;
      }
      const vst2::int32 index = targets[rng() % std::size(targets)];
      p.set(index, static_cast<float>(rng() % 1001) / 1000.0f);
      if (i % 100 == 50) p.dispatch(vst2::effSetProgram, 0, 0);
    }
  });
  std::thread loader([&] {
    const std::string* names[] = {&files.b, &files.bad, &files.a};
    for (int i = 0; i < 12; ++i) {
      p.restorePath(*names[i % 3]);
      if (i % 4 == 3) p.setRate(i % 8 == 3 ? 48000.0f : 44100.0f);
    }
    loadsDone.store(true);
  });
  std::thread reader([&] {
    char text[vst2::kParamTextBytes];
    for (int i = 0; i < 3000; ++i) {
      const auto index = static_cast<vst2::int32>(i % (tarn::kNumParams + 3));
      volatile float v = p.get(index);
      (void)v;
      p.dispatch(vst2::effGetParamDisplay, index, 0, text);
      p.dispatch(vst2::effGetParamName, index, 0, text);
      if (i % 50 == 0) p.dispatch(vst2::effGetProgramName, 0, 0, text);
    }
  });
  loader.join();
  automation.join();
  reader.join();
  audio.join();
  EXPECT_TRUE(audioSane.load());
}

// Instances made and closed while another instance processes on its own
// audio thread: the instances share nothing.
TEST(TortureThreads, InstancesComeAndGoWhileAnotherPlays) {
  TORTURE_REQUIRE_PLUGIN();
  Responses files;
  Instance playing;
  ASSERT_TRUE(playing.ok());
  playing.restorePath(files.a);
  playing.resume();
  std::atomic<bool> done{false};
  std::atomic<bool> sound{true};
  std::thread audio([&] {
    audioThread = true;
    if (!processBlocks(playing, 50, 8, &done)) sound.store(false);
    audioThread = false;
  });
  for (int i = 0; i < 6; ++i) {
    Instance q;
    ASSERT_TRUE(q.ok());
    q.restorePath(i % 2 ? files.a : files.b);
    q.resume();
    ASSERT_TRUE(processBlocks(q, 4, static_cast<unsigned>(i), nullptr));
  }
  done.store(true);
  audio.join();
  EXPECT_TRUE(sound.load());
}

// The sets a host's automation makes on its audio thread (shaping values, a
// whole file name and its checksum) and a program change there only post work:
// no allocation on that thread (the worker does the rest, and allocates on its
// own thread).
TEST(TortureThreads, SlowSetsOnTheAudioThreadAllocateNothing) {
  TORTURE_REQUIRE_PLUGIN();
  if (!alloccount::available()) GTEST_SKIP() << "no allocation hooks in this build";
  Responses files;
  Instance p;
  ASSERT_TRUE(p.ok());
  p.restorePath(files.a);
  p.resume();
  // Everything that allocates in the test itself happens before the scope.
  const float checksum = tarn::fileNameChecksum(tarn::padFileName(files.b));
  const auto cells = tarn::encodeFileName(files.b);
  std::size_t allocations = 1;
  bool sane = false;
  std::thread audio([&] {
    audioThread = true;
    Block b(512);
    run(p, b, 512, true, false);  // this thread is the one that processes
    {
      alloccount::Scope scope;
      for (int i = 0; i < 40; ++i) {
        p.set(tarn::param::Length, 0.2f + 0.02f * static_cast<float>(i));
        p.set(tarn::param::Envelope, 0.01f * static_cast<float>(i));
        p.set(tarn::param::FirstEQ + i % 16, 0.5f);
        p.set(tarn::param::AttackTime, 0.005f * static_cast<float>(i));
        sane = run(p, b, 512, i % 2 == 0, false);
        if (!sane) break;
      }
      p.set(tarn::param::CheckSum, checksum);
      for (std::size_t k = 0; k < tarn::kFileNameCells; ++k)
        p.set(tarn::param::FirstFileName + static_cast<vst2::int32>(k), cells[k]);
      sane = sane && run(p, b, 512, true, false);
      // A program change copies names and sets every parameter: the worker's work.
      p.dispatch(vst2::effSetProgram, 0, 0);
      sane = sane && run(p, b, 512, true, false);
      allocations = scope.allocations();
    }
    audioThread = false;
  });
  audio.join();
  EXPECT_TRUE(sane);
  EXPECT_EQ(allocations, 0u);
}

// In a child process, so that whatever a forbidden system call ends (the
// thread, or the whole child) the test program lives on: one thread processes
// under seccomp's strict mode while the others load, prepare and automate.
TEST(TortureThreads, AudioPathUnderSeccompStrictMode) {
  TORTURE_REQUIRE_PLUGIN();
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer's own bookkeeping makes system calls on every thread";
#endif
  Responses files;
  strictmode::expectSoundInChild(
      [&]() -> char {
        // Everything that may allocate or read files happens before the strict mode.
        auto* p = new Instance();
        if (!p->ok()) _exit(3);
        p->restorePath(files.a);
        p->resume();
        Block warm(4096);
        warm.point(false);
        p->process(warm.in, warm.out, 4096, true);  // every buffer touched once
        std::atomic<int> phase{0};        // 1: strict mode on, 2: the others are done
        std::atomic<char> answer{'k'};    // stays 'k' if the strict mode ends the thread
        std::thread audio([&] {
          audioThread = true;
          Block b(4096);
          std::mt19937 rng(12);
          if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_STRICT) != 0) {
            answer.store('n');
            phase.store(-1);
            return;
          }
          phase.store(1, std::memory_order_release);
          // From here on only read, write and exit are allowed: a futex wait, an
          // mmap or any other call ends this thread at once.
          bool ok = true;
          for (int i = 0; ok && (i < 400 || phase.load(std::memory_order_acquire) < 2); ++i) {
            const auto n = static_cast<vst2::int32>(1 + rng() % 4096);
            ok = run(*p, b, n, i % 2 == 0, i % 3 == 0);
            if (i > 200000) break;
          }
          answer.store(ok ? 'y' : 'x', std::memory_order_release);
          // The thread's own exit, the one call left to it (no cleanup of the
          // thread library); the kernel still wakes the join below.
          syscall(SYS_exit, 0);
        });
        while (phase.load(std::memory_order_acquire) == 0) std::this_thread::yield();
        // Meanwhile: loads, preparations and automation on this thread, for as
        // long as the audio thread lives.
        for (int i = 0; i < 6 && phase.load() == 1 && answer.load() == 'k'; ++i) {
          p->restorePath(i % 2 ? files.a : files.b);
          p->set(tarn::param::Length, 0.3f + 0.1f * static_cast<float>(i));
          p->set(tarn::param::Envelope, 0.1f * static_cast<float>(i));
          p->set(tarn::param::Wet, 0.2f * static_cast<float>(i % 5));
          p->restorePath(files.bad);
        }
        phase.store(2, std::memory_order_release);
        audio.join();
        return answer.load(std::memory_order_acquire);
      },
      "the output left +-1");
}

}  // namespace
