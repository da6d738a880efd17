// The VST 3 plug-ins sound like the VST 2 build, sample for sample: TARN like tarn,
// TARN Zero like tarn-zero, at 44.1, 48 and 96 kHz, for the same values and response;
// and a change that a host queues inside a block takes effect at its sample offset.
#include <gtest/gtest.h>

#include "fixtures.h"

using namespace vst3test;
namespace param = tarn::param;

namespace {

using Values = std::vector<std::pair<std::int32_t, float>>;

// Every value a user shapes the sound with, at values that floats do not hold exactly.
const Values kShaped = {
    {param::Dry, 0.3f},         {param::Wet, 0.8f},           {param::AttackLevel, 0.4f},
    {param::AttackTime, 0.2f},  {param::Envelope, 0.35f},     {param::Length, 0.7f},
    {param::Delay, 0.1f},       {param::StereoRouting, 0.6f}, {param::Stereo, 0.45f},
    {param::FirstEQ + 0, 0.3f}, {param::FirstEQ + 1, 0.8f},   {param::FirstEQ + 2, 0.7f},
    {param::FirstEQ + 3, 0.2f}, {param::FirstEQ + 4, 0.55f},  {param::FirstEQ + 5, 0.9f},
};

// Ardour's export starts with a short, odd cycle; the rest mixes tiny and long ones.
const std::vector<std::uint32_t> kBlocks = {272, 1024, 1, 4096, 333, 8192, 17, 2048, 64};

class Vst3Sound : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Module::get().ok()) << "no module at " << binaryPath(); }
  testsupport::TempDir dir{"tarn vst3"};
};

}  // namespace

TEST_F(Vst3Sound, SoundsLikeTheVst2BuildAtEveryRate) {
  const std::string response = writeResponse(dir, "hall.wav");
  const Channels in = input();
  for (int product : {0, 1}) {
    for (double rate : {44100.0, 48000.0, 96000.0}) {
      // At 48 kHz the host processes in place.
      const bool inPlace = rate == 48000.0;
      SCOPED_TRACE(std::string(product ? "TARN Zero at " : "TARN at ") + std::to_string(rate));
      evenZeroInstances();
      // A response at another rate is converted band-limited here and in TARN Zero, but
      // mapped to its nearest frames by the VST 2 TARN: TARN is compared with a response
      // at the host's rate.
      const auto at = static_cast<std::uint32_t>(rate);
      const std::string played =
          product == 1 ? response
                       : writeResponse(dir, "hall " + std::to_string(at) + ".wav", at);
      // The values and the response as a project brings them: the processor's state.
      Plugin vst3(product);
      ASSERT_TRUE(vst3.ok());
      ASSERT_EQ(vst3.setup(rate, 8192), kResultOk);
      vst3.activate();
      ASSERT_EQ(vst3.setState(makeState(kShaped, played)), kResultOk);
      const Channels got =
          vst3.render(in, kBlocks, [](std::size_t) -> ParamChanges* { return nullptr; }, inPlace);

      Vst2Reference vst2(static_cast<float>(rate), product == 1);
      ASSERT_TRUE(vst2.ok()) << "TARN_PLUGIN=" << env("TARN_PLUGIN");
      for (const auto& [index, value] : kShaped) vst2.setValue(index, value);
      vst2.setResponse(played);
      Block b(in[0].size());
      b.in = in;
      std::size_t pos = 0, k = 0;
      while (pos < b.in[0].size()) {
        const auto n = std::min<std::size_t>(kBlocks[k++ % kBlocks.size()], b.in[0].size() - pos);
        vst2.process(b, pos, static_cast<std::int32_t>(n));
        pos += n;
      }
      EXPECT_GT(peak(b.out, 16384), 0.01f) << "the reference holds no reverb";
      EXPECT_EQ(firstDifference(got, b.out), -1);
    }
  }
}

TEST_F(Vst3Sound, ChangesTakeEffectAtTheirSampleOffsets) {
  const std::string response = writeResponse(dir, "hall.wav");
  const Channels in = input(6 * 4096);
  constexpr std::uint32_t kBlock = 4096;
  // Block 2 carries changes inside it; Wet has two points in its queue, and every block
  // repeats Dry's value, as some hosts do (a repeat must not restart its ramp).
  struct Change {
    std::int32_t index;
    std::int32_t offset;
    float value;
  };
  const std::vector<Change> inBlock2 = {{param::Wet, 100, 0.2f},
                                        {param::Dry, 2500, 0.9f},
                                        {param::Wet, 1800, 0.6f},
                                        {param::MuteDry, 3000, 1.0f}};
  for (int product : {0, 1}) {
    SCOPED_TRACE(product);
    evenZeroInstances();
    Plugin vst3(product);
    ASSERT_TRUE(vst3.ok());
    vst3.setup(44100.0, kBlock);
    vst3.activate();
    ASSERT_EQ(vst3.setState(makeState({}, response)), kResultOk);
    std::vector<ParamChanges> changes(6);
    for (std::size_t k = 0; k < changes.size(); ++k) {
      const float dry = k > 2 ? 0.9f : tarn::parameterInfo(param::Dry).defaultValue;
      changes[k].add(param::Dry, 0, dry);
    }
    for (const Change& c : inBlock2)
      changes[2].add(static_cast<ParamID>(c.index), c.offset, c.value);
    const Channels got = vst3.render(in, {kBlock}, [&](std::size_t k) { return &changes[k]; });

    // The VST 2 build with its block split at each change point.
    auto vst2Render = [&](bool atOffsets) {
      Vst2Reference vst2(44100.0f, product == 1);
      EXPECT_TRUE(vst2.ok());
      vst2.setResponse(response);
      Block b(in[0].size());
      b.in = in;
      std::vector<Change> sorted = inBlock2;
      std::stable_sort(sorted.begin(), sorted.end(),
                       [](const Change& a, const Change& c) { return a.offset < c.offset; });
      for (std::size_t k = 0; k < 6; ++k) {
        std::size_t at = k * kBlock, end = at + kBlock;
        if (k == 2) {
          for (const Change& c : sorted) {
            const std::size_t to = atOffsets ? k * kBlock + static_cast<std::size_t>(c.offset) : at;
            if (to > at) vst2.process(b, at, static_cast<std::int32_t>(to - at));
            at = to;
            vst2.setValue(c.index, c.value);
          }
        }
        vst2.process(b, at, static_cast<std::int32_t>(end - at));
      }
      return b.out;
    };
    EXPECT_EQ(firstDifference(got, vst2Render(true)), -1);
    // Taken at the block's start instead, the changes would sound otherwise.
    EXPECT_NE(firstDifference(got, vst2Render(false)), -1);
  }
}
