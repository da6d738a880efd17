// One response replacing another while audio plays: the input's history is
// kept, the old response plays on until the new one is prepared, and the two
// wets cross-fade, in both engines; a clear, a suspend and a bypass still
// leave nothing of what played before them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "dsp/engine.h"
#include "dsp/wavfile.h"
#include "tests/dsp/alloc_counter.h"
#include "tests/dsp/dsp_test_support.h"

namespace {

using dsptest::Rig;

constexpr double kPi = 3.14159265358979323846;  // M_PI is not standard C++
constexpr std::int32_t kCall = 256;
constexpr std::int32_t kResponseFrames = 30000;  // reaches every level of both engines

// A decaying noise response; the seeds make the two responses unrelated.
std::vector<float> room(unsigned seed, float decay) {
  std::vector<float> v = dsptest::noise(kResponseFrames, seed, 0.02f);
  for (std::size_t i = 0; i < v.size(); ++i)
    v[i] *= std::exp(-static_cast<float>(i) / decay);
  return v;
}

struct Room {
  std::vector<float> left, right;
  std::vector<float> rightToLeft, leftToRight;  // a four-path room's cross paths
};
const Room kRooms[2] = {{room(1, 6000.0f), room(2, 6000.0f), {}, {}},
                        {room(3, 2500.0f), room(4, 9000.0f), {}, {}}};
// The same rooms with cross paths of their own.
const Room kFourPathRooms[2] = {
    {kRooms[0].left, kRooms[0].right, room(5, 4000.0f), room(6, 5000.0f)},
    {kRooms[1].left, kRooms[1].right, room(7, 7000.0f), room(8, 3000.0f)}};

void load(Rig& rig, const Room& room) {
  if (room.rightToLeft.empty()) {
    dsptest::loadResponse(*rig.store, room.left, room.right);
  } else {
    dsptest::loadPaths(*rig.store,
                       {&room.left, &room.leftToRight, &room.rightToLeft, &room.right});
  }
}

std::vector<float> sine(std::size_t n, double hz) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i)
    v[i] = static_cast<float>(0.5 * std::sin(2.0 * kPi * hz * static_cast<double>(i) / 44100.0));
  return v;
}

// A load as the instance makes it while a response is in force.
void replace(Rig& rig, const Room& room) {
  rig.inputs.replacements.fetch_add(1);
  rig.inputs.replacing.store(true);
  rig.inputs.loading.store(true);
  load(rig, room);
  ASSERT_TRUE(dsptest::prepare(*rig.store));
  rig.inputs.loading.store(false);
  rig.inputs.replacing.store(false);
}

// The largest step between two neighbouring samples of either channel from `from` on.
float largestJump(const std::vector<float>& l, const std::vector<float>& r, std::size_t from) {
  float jump = 0.0f;
  for (std::size_t i = from + 1; i < l.size(); ++i)
    jump = std::max({jump, std::fabs(l[i] - l[i - 1]), std::fabs(r[i] - r[i - 1])});
  return jump;
}

struct Played {
  std::vector<float> left, right;
  long allocations = 0;
};

// A tone through the engine, the response replaced before every `every`-th
// call (never: 0), alternating between the two rooms.
Played play(EngineKind kind, int every, std::size_t frames, const Room (&rooms)[2] = kRooms) {
  Rig rig(0.0f, 1.0f, kind);
  load(rig, rooms[0]);
  EXPECT_TRUE(dsptest::prepare(*rig.store));
  const std::vector<float> in = sine(frames, 441.0);
  Played run;
  run.left.assign(frames, 0.0f);
  run.right.assign(frames, 0.0f);
  int next = 1;
  for (std::size_t pos = 0, k = 0; pos < frames; pos += kCall, ++k) {
    if (every > 0 && k > 0 && k % static_cast<std::size_t>(every) == 0) {
      replace(rig, rooms[next]);
      next ^= 1;
    }
    const auto n = static_cast<std::int32_t>(std::min<std::size_t>(kCall, frames - pos));
    const float* inputs[2] = {in.data() + pos, in.data() + pos};
    float* outputs[2] = {run.left.data() + pos, run.right.data() + pos};
    const long before = dsptest::allocationCount();
    rig.engine->process(inputs, outputs, n, true);
    run.allocations += dsptest::allocationCount() - before;
  }
  return run;
}

TEST(ResponseChange, TogglingWhileATonePlaysStaysAsSmoothAsTheSteadyTone) {
#if defined(__SANITIZE_THREAD__)
  // One thread does every load and every call here, so there is no race to find, and
  // minutes of toggling under the race detector would find none; the other builds run it.
  GTEST_SKIP() << "single-threaded; run by the other builds";
#endif
  // The steady jump: the tone through either room alone, once the wet is
  // steady. Toggling every few calls (a fade at every chance the engine
  // takes) may not step further than twice that.
  const std::size_t frames = 40 * 8192;
  const std::size_t from = 8 * 8192;
  // Stereo rooms and four-path rooms, whose two convolvers fade together.
  for (int paths : {2, 4})
  for (EngineKind kind : {EngineKind::Uniform, EngineKind::Zero}) {
    const Room(&rooms)[2] = paths == 4 ? kFourPathRooms : kRooms;
    const std::string name =
        std::string(kind == EngineKind::Zero ? "zero latency" : "fixed latency") +
        (paths == 4 ? ", four paths" : "");
    float steady = 0.0f;
    for (int room = 0; room < 2; ++room) {
      Rig rig(0.0f, 1.0f, kind);
      load(rig, rooms[room]);
      ASSERT_TRUE(dsptest::prepare(*rig.store));
      std::vector<float> l, r;
      const std::vector<float> in = sine(frames, 441.0);
      rig.run(in, in, l, r, {kCall});
      steady = std::max(steady, largestJump(l, r, from));
    }
    for (int every : {3, 8, 40}) {
      const Played run = play(kind, every, frames, rooms);
      const float jump = largestJump(run.left, run.right, from);
      EXPECT_LE(jump, 2.0f * steady) << name << ", every " << every << " calls";
      EXPECT_EQ(run.allocations, 0) << name;
      // The wet never drops out: no stretch of a call's length is silent.
      for (std::size_t i = from; i + kCall <= run.left.size(); i += kCall)
        EXPECT_GT(*std::max_element(run.left.begin() + static_cast<std::ptrdiff_t>(i),
                                    run.left.begin() + static_cast<std::ptrdiff_t>(i + kCall)),
                  0.01f)
            << name << ", every " << every << " calls, at " << i;
      std::printf("%s, every %d calls: largest jump %.5f, steady %.5f\n", name.c_str(), every,
                  jump, steady);
    }
  }
}

TEST(ResponseChange, AClearASuspendOrABypassDuringAFadeLeavesNothingBehind) {
  // A tone through one room, the other taken over, and while the engine
  // computes both (or fades between them) a clear, a suspend or a bypass (on,
  // then off again a block later), the input silent from there on: the wet
  // output is exactly 0 after it, of neither response.
  enum Event { kClear, kSuspend, kBypass };
  for (EngineKind kind : {EngineKind::Uniform, EngineKind::Zero}) {
    const char* name = kind == EngineKind::Zero ? "zero latency" : "fixed latency";
    for (Event event : {kClear, kSuspend, kBypass}) {
      // Calls after the replacement: before the take, in the first block of it,
      // within the next, and within the cross-fade itself (both engines).
      for (int after : {4, 40, 70, 100}) {
        Rig rig(0.0f, 1.0f, kind);
        dsptest::loadResponse(*rig.store, kRooms[0].left, kRooms[0].right);
        ASSERT_TRUE(dsptest::prepare(*rig.store));
        const std::size_t frames = 24 * 8192;
        std::vector<float> in = sine(frames, 441.0), l(frames), r(frames);
        const int replaceAt = 6 * 8192 / kCall + 5;
        const int eventAt = replaceAt + after;
        std::fill(in.begin() + eventAt * kCall, in.end(), 0.0f);
        int k = 0;
        rig.runCalls(in, in, l, r, {kCall}, [&](std::size_t call) {
          k = static_cast<int>(call) - 1;
          if (k == replaceAt) replace(rig, kRooms[1]);
          if (k == eventAt) {
            if (event == kClear) rig.engine->requestClearBuffers();
            if (event == kSuspend) rig.engine->requestSuspendReset();
            if (event == kBypass) {
              rig.inputs.bypass.store(1.0f);
              rig.engine->requestClearBuffers();
            }
          }
          if (event == kBypass && k == eventAt + 8192 / kCall) rig.inputs.bypass.store(0.0f);
          return true;
        });
        const auto first = static_cast<std::size_t>(eventAt * kCall);
        for (std::size_t i = first; i < frames; ++i) {
          ASSERT_EQ(l[i], 0.0f) << name << ", event " << event << ", " << after << ", at " << i;
          ASSERT_EQ(r[i], 0.0f) << name << ", event " << event << ", " << after << ", at " << i;
        }
      }
    }
  }
}

}  // namespace
