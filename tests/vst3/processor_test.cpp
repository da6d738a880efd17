// The checks a strict host's validator makes of a processor and its controller: buses
// and arrangements, the state transitions, process calls of every shape (no frames,
// no buffers, random sizes, every rate), 64-bit refused, the parameters' descriptions
// and conversions, the bypass kept through a preset.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

#include "vst3_test_host.h"

using namespace vst3test;

namespace {

// Each test runs twice, once per product: GetParam() is the product number handed to Plugin, and
// every run builds its own p. The tests are independent, so a default or an empty response seen in
// one cannot come from another.
class Vst3Processor : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    // The module is checked before the plug-in, so a binary that does not load is reported with
    // its path. A fatal failure in SetUp also keeps the test body from running on an unusable p.
    ASSERT_TRUE(Module::get().ok()) << "no module at " << binaryPath();
    ASSERT_TRUE(p.ok());
  }
  Plugin p{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(BothProducts, Vst3Processor, ::testing::Values(0, 1),
                         [](const auto& product) {
                           return product.param == 0 ? "Tarn" : "TarnZero";
                         });

// Looks at the first `frames` samples of each output channel, because a block may be larger than
// the call that was just processed. With 0 frames the answer is true.
bool allFinite(const Block& b, std::size_t frames) {
  for (const auto& ch : b.out)
    for (std::size_t i = 0; i < frames; ++i)
      if (!std::isfinite(ch[i])) return false;
  return true;
}

}  // namespace

TEST_P(Vst3Processor, BusesAreOneStereoInputAndOneStereoOutput) {
  IComponent* c = p.component;
  EXPECT_EQ(c->getBusCount(kAudio, kInput), 1);
  EXPECT_EQ(c->getBusCount(kAudio, kOutput), 1);
  EXPECT_EQ(c->getBusCount(kEvent, kInput), 0);
  EXPECT_EQ(c->getBusCount(kEvent, kOutput), 0);
  for (int32 dir : {kInput, kOutput}) {
    // Both structures start zeroed, so characters that a call leaves unwritten after the name
    // still match in the memcmp below.
    BusInfo a{}, b{};
    ASSERT_EQ(c->getBusInfo(kAudio, dir, 0, &a), kResultOk);
    EXPECT_EQ(a.channelCount, 2);
    EXPECT_NE(a.name[0], 0) << "a bus has a name";
    EXPECT_EQ(a.busType, kMain);
    EXPECT_NE(a.flags & kDefaultActive, 0u);
    // The same bytes on every call.
    ASSERT_EQ(c->getBusInfo(kAudio, dir, 0, &b), kResultOk);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    SpeakerArrangement arrangement = 0;
    ASSERT_EQ(p.processorSide->getBusArrangement(dir, 0, &arrangement), kResultOk);
    // An arrangement has one bit per speaker, so the number of set bits must equal the channel
    // count: two for stereo.
    EXPECT_EQ(std::popcount(arrangement), a.channelCount);
    EXPECT_EQ(c->activateBus(kAudio, dir, 0, 0), kResultOk);
    EXPECT_EQ(c->activateBus(kAudio, dir, 0, 1), kResultOk);
    // Index 1 is the first past the end, as there is one audio bus each way. With no event bus at
    // all, even index 0 is refused there.
    EXPECT_NE(c->getBusInfo(kAudio, dir, 1, &a), kResultOk);
    EXPECT_NE(c->getBusInfo(kEvent, dir, 0, &a), kResultOk);
    EXPECT_NE(c->activateBus(kAudio, dir, 1, 1), kResultOk);
  }
}

TEST_P(Vst3Processor, OnlyStereoToStereoIsAccepted) {
  struct Case {
    SpeakerArrangement in, out;
    tresult want;
  };
  // The mixed cases matter: a check of one side alone would let mono to stereo or stereo to 0x3F
  // through. 0x3F has six bits set, so it asks for six speakers.
  for (const Case& c : {Case{kStereo, kStereo, kResultTrue}, Case{kMono, kMono, kResultFalse},
                        Case{kMono, kStereo, kResultFalse}, Case{kStereo, 0x3F, kResultFalse}}) {
    SpeakerArrangement in = c.in, out = c.out;
    EXPECT_EQ(p.processorSide->setBusArrangements(&in, 1, &out, 1), c.want);
    // Whatever was asked, stereo stays in force.
    SpeakerArrangement now = 0;
    p.processorSide->getBusArrangement(kOutput, 0, &now);
    EXPECT_EQ(now, kStereo);
  }
  // Naming no buses at all is a refusal too, and the null arrays must not be read.
  EXPECT_EQ(p.processorSide->setBusArrangements(nullptr, 0, nullptr, 0), kResultFalse);
}

TEST_P(Vst3Processor, StateTransitionsCycleAndTerminateInitializes) {
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(p.setup(44100.0), kResultOk);
    EXPECT_EQ(p.component->setActive(1), kResultOk);
    EXPECT_EQ(p.component->setActive(0), kResultOk);
    EXPECT_EQ(p.component->activateBus(kAudio, kInput, 0, 0), kResultOk);
    EXPECT_EQ(p.component->activateBus(kAudio, kOutput, 0, 0), kResultOk);
    // The same object is terminated and initialized again, and the next round starts over with
    // setup. Anything that terminate releases must therefore be rebuilt by initialize, or a later
    // round fails.
    EXPECT_EQ(p.component->terminate(), kResultOk);
    EXPECT_EQ(p.component->initialize(&p.app), kResultOk);
  }
  // Suspend and resume, three times, with processing in between.
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(p.processorSide->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(p.setup(48000.0, 512), kResultOk);
    p.activate();
    Block b(512);
    EXPECT_EQ(p.process(b, 0, 512), kResultOk);
    p.deactivate();
  }
  EXPECT_EQ(p.controller()->terminate(), kResultOk);
  EXPECT_EQ(p.controller()->initialize(&p.app), kResultOk);
  // The handler is handed over again because the controller has just been through terminate and
  // initialize.
  EXPECT_EQ(p.controller()->setComponentHandler(&p.handler), kResultOk);
}

TEST_P(Vst3Processor, SixtyFourBitSamplesAreRefusedCleanly) {
  EXPECT_EQ(p.processorSide->canProcessSampleSize(kSample64), kResultFalse);
  EXPECT_EQ(p.setup(44100.0, 512, kRealtime, kSample64), kResultFalse);
  // A valid 32-bit setup comes first, so that the refusal of the call below is due to its sample
  // size and not to a missing setup.
  ASSERT_EQ(p.setup(44100.0, 512), kResultOk);
  p.activate();
  // A 64-bit call the host makes all the same: refused, its buffers untouched.
  std::vector<double> in(64, 0.25), outL(64, 7.0), outR(64, 7.0);
  double* ins[2] = {in.data(), in.data()};
  double* outs[2] = {outL.data(), outR.data()};
  AudioBusBuffers inputs{}, outputs{};
  inputs.numChannels = outputs.numChannels = 2;
  inputs.channelBuffers64 = ins;
  outputs.channelBuffers64 = outs;
  ProcessData d{};
  d.symbolicSampleSize = kSample64;
  d.numSamples = 64;
  d.numInputs = d.numOutputs = 1;
  d.inputs = &inputs;
  d.outputs = &outputs;
  EXPECT_EQ(p.processorSide->process(&d), kResultFalse);
  // The fill of 7.0 differs from silence and from the input's 0.25, so clearing the buffer or
  // passing the input through would both show.
  EXPECT_EQ(outL, std::vector<double>(64, 7.0));
}

TEST_P(Vst3Processor, ProcessTakesEveryShapeOfCall) {
  ASSERT_EQ(p.setup(44100.0, 8192), kResultOk);
  p.activate();
  ParamChanges changes;
  changes.add(tarn::param::Wet, 0, 0.3);
  changes.add(tarn::param::Bypass, 0, 1.0);
  // Parameter flushes: no buffers at all; buffers but no buses; no changes.
  EXPECT_EQ(p.flush(&changes), kResultOk);
  {
    // This bus has zero channels and no buffers, and numInputs and numOutputs stay 0: the pointers
    // are set, yet there is nothing behind them to process.
    AudioBusBuffers none{};
    ProcessData d{};
    d.inputs = &none;
    d.outputs = &none;
    d.inputParameterChanges = &changes;
    EXPECT_EQ(p.processorSide->process(&d), kResultOk);
  }
  EXPECT_EQ(p.flush(nullptr), kResultOk);
  // Two calls carried the changes, the first flush and the hand-made call, so the queue was read
  // twice. The flush with a null list adds nothing.
  EXPECT_EQ(changes.queues[0]->reads, 2) << "each flush reads the change";

  // Random block sizes up to the maximum, the first of them empty.
  Block b(8192);
  // The fixed seed repeats the same block sizes on every run, so a failing size can be reproduced.
  std::mt19937 rng(3);
  std::normal_distribution<float> noise(0.0f, 0.3f);
  for (auto& ch : b.in)
    for (float& v : ch) v = noise(rng);
  for (int k = 0; k < 21; ++k) {
    // The remainder gives 0 to 8191 frames, which stays within the 8192 announced in setup and
    // within the block's buffers.
    const auto n = static_cast<int32>(k == 0 ? 0 : rng() % 8192);
    EXPECT_EQ(p.process(b, 0, n), kResultOk) << n;
    EXPECT_TRUE(allFinite(b, static_cast<std::size_t>(n)));
  }
  // Every input silence combination, and a missing input: the output is written.
  for (uint64 flags = 0; flags < 4; ++flags) {
    float* in[2] = {b.in[0].data(), b.in[1].data()};
    float* out[2] = {b.out[0].data(), b.out[1].data()};
    AudioBusBuffers inputs{}, outputs{};
    inputs.numChannels = outputs.numChannels = 2;
    inputs.silenceFlags = flags;
    inputs.channelBuffers32 = in;
    outputs.channelBuffers32 = out;
    ProcessData d{};
    d.numSamples = 64;
    d.numInputs = d.numOutputs = 1;
    d.inputs = &inputs;
    d.outputs = &outputs;
    EXPECT_EQ(p.processorSide->process(&d), kResultOk);
    d.numInputs = 0;
    d.inputs = nullptr;
    // The 5.0 makes an output left unwritten visible. Without an input the result must be exact
    // zeros, checked at the first and the last of the 64 frames.
    std::fill(b.out[0].begin(), b.out[0].end(), 5.0f);
    EXPECT_EQ(p.processorSide->process(&d), kResultOk);
    EXPECT_EQ(b.out[0][0], 0.0f);
    EXPECT_EQ(b.out[0][63], 0.0f);
  }
}

TEST_P(Vst3Processor, EveryRateOfTheValidatorIsTakenOrRefusedCleanly) {
  // Odd and fractional rates are accepted like the usual ones, so setup cannot work from a fixed
  // list of rates.
  for (double rate : {22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0,
                      1234.5678, 12345.678, 123456.78, 1234567.8}) {
    SCOPED_TRACE(rate);
    EXPECT_EQ(p.setup(rate, 1024), kResultOk);
    EXPECT_EQ(p.component->setActive(1), kResultOk);
    p.processorSide->setProcessing(1);
    Block b(1024);
    b.in[0][0] = 1.0f;
    EXPECT_EQ(p.process(b, 0, 1024), kResultOk);
    EXPECT_TRUE(allFinite(b, 1024));
    // Processing stops before the component is deactivated, the reverse of the start, so the next
    // round's setup meets an inactive component.
    p.processorSide->setProcessing(0);
    EXPECT_EQ(p.component->setActive(0), kResultOk);
  }
  // NaN needs its own case: every ordered comparison with it is false, so a test such as rate <= 0
  // would let it pass.
  for (double rate : {0.0, -44100.0, std::nan(""), 1e12}) EXPECT_EQ(p.setup(rate), kResultFalse);
}

TEST_P(Vst3Processor, LatencyIsTheEnginesAndContextNeedsNothing) {
  // The two products differ here: product 0 reports 16384 samples of delay for the host to
  // compensate, product 1 none.
  EXPECT_EQ(p.processorSide->getLatencySamples(), GetParam() == 0 ? 16384u : 0u);
  auto* requirements =
      query<IProcessContextRequirements>(p.component, kIProcessContextRequirementsIid);
  ASSERT_NE(requirements, nullptr);
  EXPECT_EQ(requirements->getProcessContextRequirements(), 0u);
  // The query hands out a counted reference, which has to be given back.
  requirements->release();
  EXPECT_EQ(p.processorSide->getTailSamples(), 0u) << "no response, no tail";
}

TEST_P(Vst3Processor, ParametersAreDescribedAsAValidatorWants) {
  IEditController* c = p.controller();
  const int32 count = c->getParameterCount();
  // Every value a user sets: all but the response's cells and checksum.
  EXPECT_EQ(count, 28);
  std::set<ParamID> ids;
  std::set<std::string> titles;
  int bypasses = 0;
  for (int32 i = 0; i < count; ++i) {
    ParameterInfo info{};
    ASSERT_EQ(c->getParameterInfo(i, &info), kResultOk);
    SCOPED_TRACE(narrow(info.title));
    // Ids with the top bit set are reserved for the host; seen as signed, such an id would be
    // negative.
    EXPECT_GE(static_cast<int32>(info.id), 0);
    EXPECT_TRUE(ids.insert(info.id).second) << "ids are unique";
    EXPECT_TRUE(titles.insert(narrow(info.title)).second) << "titles are unique";
    EXPECT_NE(info.title[0], 0);
    EXPECT_GE(info.stepCount, 0);
    EXPECT_GE(info.defaultNormalizedValue, 0.0);
    EXPECT_LE(info.defaultNormalizedValue, 1.0);
    EXPECT_EQ(info.unitId, kRootUnitId);
    EXPECT_NE(info.flags & kCanAutomate, 0);
    EXPECT_EQ(info.flags & kIsReadOnly, 0);
    if (info.flags & kIsBypass) {
      ++bypasses;
      EXPECT_EQ(info.id, static_cast<ParamID>(tarn::param::Bypass));
      EXPECT_EQ(info.stepCount, 1);
      // Masking out the two permitted flags must leave nothing, so a bypass carrying any further
      // flag fails.
      EXPECT_EQ(info.flags & ~(kIsBypass | kCanAutomate), 0);
    }
    // Nothing has been set yet, so a fresh controller must report the defaults themselves.
    EXPECT_EQ(c->getParamNormalized(info.id), info.defaultNormalizedValue);
    // The table holds floats. Narrowing the double back to float makes the comparison exact, where
    // a decimal such as 0.3 would differ between the two types.
    EXPECT_EQ(static_cast<float>(info.defaultNormalizedValue),
              tarn::parameterInfo(static_cast<std::int32_t>(info.id)).defaultValue);
  }
  EXPECT_EQ(bypasses, 1);
  EXPECT_FALSE(ids.count(tarn::param::CheckSum) || ids.count(tarn::param::FirstFileName));
  ParameterInfo none{};
  // Indices run from 0 to count - 1, so count itself is the first invalid one.
  EXPECT_EQ(c->getParameterInfo(count, &none), kInvalidArgument);
  EXPECT_EQ(c->setParamNormalized(tarn::param::CheckSum, 0.5), kInvalidArgument);
}

TEST_P(Vst3Processor, EveryParameterConvertsBothWays) {
  IEditController* c = p.controller();
  for (int32 i = 0; i < c->getParameterCount(); ++i) {
    ParameterInfo info{};
    c->getParameterInfo(i, &info);
    SCOPED_TRACE(narrow(info.title));
    for (double v : {0.0, 0.1, 0.25, 0.5, 0.75, 0.9, 1.0}) {
      // Plain and normalised: the way back leads to the same value.
      const double plain = c->normalizedParamToPlain(info.id, v);
      EXPECT_TRUE(std::isfinite(plain));
      // For a switch, 0.25 must come back as 0.0 and 0.5 already as 1.0; a continuous value need
      // only return within 1e-6.
      const double back = c->plainParamToNormalized(info.id, plain);
      // A switch (one step) takes the value of its nearer end.
      if (info.stepCount == 0)
        EXPECT_NEAR(back, v, 1e-6);
      else
        EXPECT_EQ(back, v >= 0.5 ? 1.0 : 0.0);
      // The text of a value reads back as a value with the same text.
      String128 text{};
      ASSERT_EQ(c->getParamStringByValue(info.id, v, text), kResultOk);
      EXPECT_NE(text[0], 0);
      // Starting outside 0 to 1 exposes a call that reports success without writing a value.
      ParamValue parsed = -1.0;
      ASSERT_EQ(c->getParamValueByString(info.id, text, &parsed), kResultOk) << narrow(text);
      EXPECT_GE(parsed, 0.0);
      EXPECT_LE(parsed, 1.0);
      String128 again{};
      c->getParamStringByValue(info.id, parsed, again);
      // Texts are compared rather than values, since a displayed text may be rounded and parse to
      // a slightly different number.
      EXPECT_EQ(narrow(again), narrow(text));
    }
    String128 junk{};
    const std::u16string word = u16("loud");
    // The copy brings no terminator; the zeroed array supplies it.
    std::copy(word.begin(), word.end(), junk);
    ParamValue untouched = 0.5;
    EXPECT_EQ(c->getParamValueByString(info.id, junk, &untouched), kResultFalse);
    // A refused text must leave the caller's value alone.
    EXPECT_EQ(untouched, 0.5);
  }
}

TEST_P(Vst3Processor, BypassSurvivesAPresetRoundTrip) {
  ASSERT_EQ(p.setup(44100.0, 512), kResultOk);
  p.activate();
  ParamChanges on;
  on.add(tarn::param::Bypass, 0, 1.0);
  // Processor and controller hold bypass separately: this call sets the controller, the flush
  // below the processor.
  p.controller()->setParamNormalized(tarn::param::Bypass, 1.0);
  ASSERT_EQ(p.flush(&on), kResultOk);
  Stream preset;
  ASSERT_EQ(p.component->getState(&preset), kResultOk);
  ParamChanges off;
  off.add(tarn::param::Bypass, 0, 0.0);
  // Both sides are switched off after saving, so a bypass that is on at the end can only have come
  // from the preset.
  p.controller()->setParamNormalized(tarn::param::Bypass, 0.0);
  ASSERT_EQ(p.flush(&off), kResultOk);
  preset.rewind();
  ASSERT_EQ(p.component->setState(&preset), kResultOk);
  // The processor has read the stream to the end of its state; the controller needs the same bytes
  // from the start.
  preset.rewind();
  ASSERT_EQ(p.controller()->setComponentState(&preset), kResultOk);
  Stream empty;
  // An empty controller state is accepted and must not undo the bypass just taken from the
  // component's state.
  EXPECT_EQ(p.controller()->setState(&empty), kResultOk);
  EXPECT_GE(p.controller()->getParamNormalized(tarn::param::Bypass), 1.0);
}
