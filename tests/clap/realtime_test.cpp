// The CLAP audio path keeps the real-time rules: no allocation inside process and flush
// (events, shaping changes that post a preparation, block splits included), and no system
// call at all while other threads load and prepare (seccomp's strict mode, in a child).
// Linux only: the counter needs glibc's hooks, the strict mode the kernel's.
#include <gtest/gtest.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <random>

#include "clap_test_host.h"
#include "formats/clap/clap_state.h"
#include "plugin/parameters.h"
#include "tests/plugin/alloc_counter.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wav_builder.h"
#include "tests/support/strict_mode_child.h"

using namespace claptest;
namespace param = tarn::param;

namespace {

std::string writeResponse(const testsupport::TempDir& dir, const std::string& name, float decay) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  std::vector<float> samples;
  for (int i = 0; i < 20000; ++i) {
    const float level = std::exp(-static_cast<float>(i) / decay);
    samples.push_back(0.7f * level * noise(rng));
    samples.push_back(0.5f * level * noise(rng));
  }
  const std::string path = dir.file(name);
  EXPECT_TRUE(wavtest::writeFile(path, wavtest::float32(samples, 2, 44100)));
  return path;
}

std::vector<std::uint8_t> stateNaming(const std::string& path) {
  tarn::clapstate::State s;
  s.path = path;
  return tarn::clapstate::encode(s);
}

// One processing call made on the calling thread with buffers made beforehand: nothing
// here allocates, locks or calls the system.
class RawBlock {
 public:
  explicit RawBlock(std::uint32_t capacity)
      : in_(2, std::vector<float>(capacity)), out_(2, std::vector<float>(capacity)) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    for (auto& ch : in_)
      for (float& v : ch) v = d(rng);
    inPtr_[0] = in_[0].data();
    inPtr_[1] = in_[1].data();
    outPtr_[0] = out_[0].data();
    outPtr_[1] = out_[1].data();
    inBuf_ = {inPtr_, nullptr, 2, 0, 0};
    outBuf_ = {outPtr_, nullptr, 2, 0, 0};
  }
  // `inPlace` writes the output over the input.
  clap_process_status run(const clap_plugin_t* plugin, std::uint32_t frames, EventList& events,
                          bool inPlace) {
    outPtr_[0] = inPlace ? in_[0].data() : out_[0].data();
    outPtr_[1] = inPlace ? in_[1].data() : out_[1].data();
    clap_process_t p{};
    p.steady_time = -1;
    p.frames_count = frames;
    p.audio_inputs = &inBuf_;
    p.audio_outputs = &outBuf_;
    p.audio_inputs_count = 1;
    p.audio_outputs_count = 1;
    p.in_events = events.input();
    p.out_events = none_.output();
    return plugin->process(plugin, &p);
  }
  // Every output sample a number within +-1.
  bool sane(std::uint32_t frames, bool inPlace) const {
    for (const auto& ch : inPlace ? in_ : out_)
      for (std::uint32_t i = 0; i < frames; ++i)
        if (!(ch[i] >= -1.0f && ch[i] <= 1.0f)) return false;
    return true;
  }

 private:
  Channels in_, out_;
  float* inPtr_[2];
  float* outPtr_[2];
  clap_audio_buffer_t inBuf_{}, outBuf_{};
  EventList none_;
};

// Events at ascending frames inside a block of `frames` (a shorter block takes those
// past its end at its end), for the parameters given, with values anywhere: the
// plug-in clamps what lies outside a range.
EventList eventsFor(const std::vector<std::int32_t>& ids, std::uint32_t frames,
                    std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> value(-120.0, 400.0);
  EventList e;
  std::uint32_t at = 0;
  for (const std::int32_t id : ids) {
    at = std::min(frames - 1, at + static_cast<std::uint32_t>(rng() % (frames / 4 + 1)));
    e.value(at, static_cast<clap_id>(id), value(rng));
  }
  return e;
}

class ClapRealtime : public ::testing::Test {
 protected:
  void SetUp() override { CLAP_REQUIRE_LIBRARY(); }
  testsupport::TempDir dir_{"tarn clap rt"};
};

}  // namespace

TEST_F(ClapRealtime, NoAllocationInProcessOrFlush) {
  if (!alloccount::available()) GTEST_SKIP() << "no allocation counter here";
  const std::string response = writeResponse(dir_, "a.wav", 3000.0f);
  // With the host's thread-check, and without it (the instance then knows the audio
  // thread as the one that processes).
  for (const auto& [id, threadCheck] :
       {std::pair{kTarnId, true}, std::pair{kZeroId, true}, std::pair{kTarnId, false}}) {
    Host host;
    host.withThreadCheck(threadCheck);
    Instance i(host, id);
    ASSERT_TRUE(i.ok());
    ASSERT_TRUE(i.load(stateNaming(response)));
    ASSERT_TRUE(i.activate(44100.0, 1, 4096));
    ASSERT_TRUE(i.startProcessing());
    {
      // The counter sees the plug-in's own allocations (a save builds its bytes).
      std::vector<std::uint8_t> bytes;
      bytes.reserve(1 << 16);
      alloccount::Scope selfCheck;
      ASSERT_TRUE(i.save(bytes));
      ASSERT_GT(selfCheck.allocations(), 0u);
    }
    // Every kind of change: ramps, switches, the predelay, shaping (a posted
    // preparation), the EQ.
    const std::vector<std::int32_t> ids = {param::Dry,    param::Wet,      param::Delay,
                                           param::Bypass, param::MuteDry,  param::Autogain,
                                           param::Length, param::Envelope, param::FirstEQ + 1};
    std::vector<EventList> events;
    for (std::uint32_t k = 0; k < 16; ++k) events.push_back(eventsFor(ids, 4096, k));
    RawBlock block(4096);
    std::size_t allocations = 1;
    bool sane = true;
    Instance::onAudio([&] {
      // Every buffer touched once before counting.
      block.run(i.plugin(), 4096, events[0], false);
      alloccount::Scope scope;
      std::mt19937 rng(2);
      for (std::uint32_t k = 0; k < 64; ++k) {
        const std::uint32_t n = 1 + static_cast<std::uint32_t>(rng() % 4096);
        EventList& e = events[k % events.size()];
        const bool inPlace = k % 2 == 0;
        block.run(i.plugin(), n, e, inPlace);
        sane = sane && block.sane(n, inPlace);
        i.params()->flush(i.plugin(), e.input(), nullptr);
      }
      allocations = scope.allocations();
    });
    EXPECT_TRUE(sane) << id << (threadCheck ? "" : " without thread-check");
    EXPECT_EQ(allocations, 0u) << id << (threadCheck ? "" : " without thread-check");
  }
}

// In a child process, so that whatever the strict mode ends (the thread, or the whole
// child) the test program lives on: one thread processes under seccomp's strict mode,
// with parameter events, while the main thread loads states with other responses.
TEST_F(ClapRealtime, AudioPathUnderSeccompStrictMode) {
  const std::string a = writeResponse(dir_, "a.wav", 3000.0f);
  const std::string b = writeResponse(dir_, "b.wav", 900.0f);
  const std::string bad = dir_.file("bad.wav");
  ASSERT_TRUE(wavtest::writeFile(bad, wavtest::Bytes(64, 0x11)));
  strictmode::expectSoundInChild(
      [&]() -> char {
        // Everything that may allocate or read files happens before the strict mode.
        Host host;
        auto* i = new Instance(host, kTarnId);
        if (!i->ok() || !i->load(stateNaming(a)) || !i->activate(44100.0, 1, 4096) ||
            !i->startProcessing())
          _exit(3);
        RawBlock block(4096);
        // Only ramps and switches on the audio thread: a shaping change there would wake
        // the worker, which is a system call.
        std::vector<EventList> events;
        for (std::uint32_t k = 0; k < 8; ++k)
          events.push_back(
              eventsFor({param::Dry, param::Wet, param::MuteDry, param::Delay}, 4096, k));
        EventList none;
        std::atomic<int> phase{0};      // 1: strict mode on, 2: the loads are done
        std::atomic<char> answer{'k'};  // stays 'k' if the strict mode ends the thread
        std::thread audio([&] {
          audioThread = true;
          block.run(i->plugin(), 4096, none, false);
          std::mt19937 rng(12);
          if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_STRICT) != 0) {
            answer.store('n');
            phase.store(-1);
            return;
          }
          phase.store(1, std::memory_order_release);
          bool ok = true;
          for (int k = 0; ok && (k < 400 || phase.load(std::memory_order_acquire) < 2); ++k) {
            const auto n = static_cast<std::uint32_t>(1 + rng() % 4096);
            EventList& e = k % 3 == 0 ? events[static_cast<std::size_t>(k) % events.size()] : none;
            ok = block.run(i->plugin(), n, e, k % 2 == 0) == CLAP_PROCESS_CONTINUE &&
                 block.sane(n, k % 2 == 0);
            if (k > 200000) break;
          }
          answer.store(ok ? 'y' : 'x', std::memory_order_release);
          syscall(SYS_exit, 0);
        });
        while (phase.load(std::memory_order_acquire) == 0) std::this_thread::yield();
        for (int k = 0; k < 6 && phase.load() == 1 && answer.load() == 'k'; ++k) {
          i->load(stateNaming(k % 2 ? a : b));
          i->load(stateNaming(bad));
        }
        phase.store(2, std::memory_order_release);
        audio.join();
        return answer.load(std::memory_order_acquire);
      },
      "a block failed or its output left +-1");
}
