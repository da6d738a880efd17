// A host drives an instance from several threads at once: the audio thread
// processes while automation sets parameters (some of which prepare the response
// again) and the user-interface thread reads the meters and switches programs.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "dsp/wavfile.h"
#include "formats/vst2/aplugin.h"
#include "formats/vst2/filename_codec.h"
#include "host_test_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wav_builder.h"

using namespace tarn;
namespace fs = std::filesystem;


TEST(Threads, ProcessingWhileParametersChange) {
  const testsupport::TempDir dir("tarn-threads");
  const fs::path file = dir.path() / "response.wav";
  {
    std::mt19937 rng(3);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    std::vector<float> s(2 * 30000);
    for (std::size_t i = 0; i < s.size(); ++i)
      s[i] = noise(rng) * std::exp(-static_cast<float>(i) / 20000.0f);
    ASSERT_TRUE(wavtest::writeFile(file.string(), wavtest::float32(s, 2, 44100)));
  }
  auto p = hosttest::makePlugin();
  hosttest::setPathParameters(*p, file.string());
  // The checks that can leave the test early stand before the threads start: returning with a
  // joinable std::thread would end the process.
  ASSERT_TRUE(p->wavFile().loaded.load());
  p->resume();

  std::atomic<bool> stop{false};
  std::atomic<bool> badSample{false};
  std::atomic<long> blocks{0};
  std::thread audio([&] {
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::uniform_int_distribution<int> size(1, 700);
    std::vector<float> l(700), r(700), ol(700), orr(700);
    while (!stop.load()) {
      // Uneven sizes from 1 to 700 make the calls end at ever different points of the engine's
      // blocks.
      const int n = size(rng);
      for (int i = 0; i < n; ++i) {
        l[static_cast<std::size_t>(i)] = dist(rng);
        r[static_cast<std::size_t>(i)] = dist(rng);
      }
      float* in[2] = {l.data(), r.data()};
      float* out[2] = {ol.data(), orr.data()};
      p->processReplacing(in, out, n);
      for (int i = 0; i < n; ++i) {
        const float a = ol[static_cast<std::size_t>(i)];
        const float b = orr[static_cast<std::size_t>(i)];
        // Written as a negated range so that NaN, which fails every comparison, counts as bad too.
        if (!(a >= -1.0f && a <= 1.0f && b >= -1.0f && b <= 1.0f)) badSample.store(true);
      }
      blocks.fetch_add(1);
    }
  });
  std::thread automation([&] {
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    const std::int32_t targets[] = {param::Wet,      param::Dry,    param::Length,
                                    param::Envelope, param::Stereo, param::FirstEQ + 1,
                                    param::Delay,    param::Bypass, param::StereoRouting,
                                    param::Autogain, param::MuteDry};
    // Sixty steps walk the 11 targets five times and a little more. The switches take i / 11 % 2,
    // so they are 0 in the first round, 1 in the second and so on, while the others get random
    // values.
    for (int i = 0; i < 60 && !stop.load(); ++i) {
      const std::int32_t index = targets[static_cast<std::size_t>(i) % std::size(targets)];
      const bool isSwitch = index == param::Bypass || index == param::Autogain || index == param::MuteDry;
      p->setParameter(index, isSwitch ? static_cast<float>(i / 11 % 2) : value(rng));
    }
  });
  std::thread ui([&] {
    for (int i = 0; i < 2000 && !stop.load(); ++i) {
      // The volatile variable keeps the meter reads from being optimised away.
      volatile float meter = p->engine().wetPeak(0) + p->engine().dryPeak(1);
      (void)meter;
      if (p->engine().clipped()) p->engine().clearClipped();
      // Applies the program at steps 0, 500, 1000 and 1500, possibly in the middle of an
      // automation change.
      if (i % 500 == 0) p->setProgram(0);
      std::this_thread::yield();
    }
  });
  // Both loops watch `stop`, so it is set only after they have finished. The wait then makes sure
  // that at least 200 blocks were processed, even if the audio thread got little time until now.
  automation.join();
  ui.join();
  while (blocks.load() < 200) std::this_thread::yield();
  stop.store(true);
  audio.join();
  EXPECT_FALSE(badSample.load());
  fs::remove(file);
}
