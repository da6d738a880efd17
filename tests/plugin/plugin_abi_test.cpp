// The built plug-in binary, loaded through its entry point the way a host does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "formats/vst2/vst2.h"
#include "tools/vsthost.h"

using namespace vst2;

namespace {

// An unset TARN_PLUGIN becomes an empty path, because a std::string must not be built from the
// null pointer getenv returns then.
std::string pluginPath() {
  const char* p = std::getenv("TARN_PLUGIN");
  return p ? p : "";
}

// Googletest builds a new fixture object for each test, so every test loads its own instance and a
// parameter set in one does not carry into the next. The record pointer e is borrowed from host
// and is of use only while that instance is open.
class Plugin : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // A fatal failure here leaves SetUp early and googletest then skips the test body, so no test
    // reads through e while it is still null.
    ASSERT_TRUE(host.load(pluginPath(), error)) << pluginPath() << ": " << error;
    e = host.effect();
  }
  vsthost::VstHost host;
  AEffect* e = nullptr;
};

// Runs `frames` frames in host blocks of `block` frames through processReplacing.
std::vector<std::vector<float>> render(vsthost::VstHost& host, const std::vector<float>& left,
                                       const std::vector<float>& right, std::size_t block) {
  // The left channel sets the length for both, so right must hold at least as many frames.
  const std::size_t frames = left.size();
  std::vector<std::vector<float>> out(2, std::vector<float>(frames, 0.0f));
  // block must not be zero, or pos would never advance.
  for (std::size_t pos = 0; pos < frames; pos += block) {
    // The last call takes the remainder: 20000 frames in blocks of 333 make 60 full calls and one
    // of 20.
    const std::size_t n = std::min(block, frames - pos);
    // The entry point takes non-const pointers. Callers pass the same vector for both channels and
    // reuse it in later renders, so they rely on the inputs staying unwritten.
    float* in[2] = {const_cast<float*>(left.data() + pos), const_cast<float*>(right.data() + pos)};
    float* o[2] = {out[0].data() + pos, out[1].data() + pos};
    host.processReplacing(in, o, static_cast<int32>(n));
  }
  return out;
}

}  // namespace

TEST(PluginEntry, HostTooOldGetsNoEffect) {
  vsthost::VstHost host;
  // The answer has to be in place before load, because the plug-in asks for the version while its
  // entry point runs. This is why the test uses a bare host and not the fixture.
  host.setVersionAnswer(0);
  std::string error;
  EXPECT_FALSE(host.load(pluginPath(), error));
  EXPECT_NE(error.find("no effect"), std::string::npos) << error;
}

TEST(PluginEntry, InstancesAreIndependent) {
  vsthost::VstHost a, b;
  std::string error;
  ASSERT_TRUE(a.load(pluginPath(), error)) << error;
  ASSERT_TRUE(b.load(pluginPath(), error)) << error;
  EXPECT_NE(a.effect(), b.effect());
  a.setParameter(1, 0.25f);
  EXPECT_EQ(b.getParameter(1), 0.5f);
  // Closing one instance must leave the other usable, so b is read once more afterwards.
  EXPECT_EQ(a.close(), 1);
  EXPECT_EQ(b.getParameter(1), 0.5f);
}

TEST_F(Plugin, RecordValues) {
  EXPECT_EQ(e->magic, 0x56737450);
  EXPECT_EQ(e->numPrograms, 1);
  EXPECT_EQ(e->numParams, 173);
  EXPECT_EQ(e->numInputs, 2);
  EXPECT_EQ(e->numOutputs, 2);
  EXPECT_EQ(e->flags, 25);
  // The latency the host is told must equal the delay the dry path really has;
  // DryPathIsDelayedByTheLatency measures the same 16384 samples.
  EXPECT_EQ(e->initialDelay, 16384);
  EXPECT_EQ(e->uniqueID, 0x34353663);
  EXPECT_EQ(e->version, 1);
  EXPECT_EQ(e->resvd1, 0);
  EXPECT_EQ(e->resvd2, 0);
  EXPECT_EQ(e->realQualities, 0);
  EXPECT_EQ(e->offQualities, 0);
  EXPECT_NE(e->dispatcher, nullptr);
  EXPECT_NE(e->process, nullptr);
  EXPECT_NE(e->processReplacing, nullptr);
  EXPECT_NE(e->setParameter, nullptr);
  EXPECT_NE(e->getParameter, nullptr);
  EXPECT_EQ(e->processDoubleReplacing, nullptr);
  // main asked the host's version first, with no effect yet.
  const auto calls = host.calls();
  // Fatal, since front() on an empty vector is undefined.
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front().opcode, audioMasterVersion);
  EXPECT_FALSE(calls.front().hadEffect);
}

TEST_F(Plugin, OpcodeAnswers) {
  struct Case {
    int32 opcode;
    intptr expected;
  } cases[] = {
      {effOpen, 0},           {effGetProgram, 0},         {effGetVu, 0},
      {effIdentify, 0x4E764566}, {effGetChunk, 0},        {effSetChunk, 0},
      {effProcessEvents, 1},  {effCanBeAutomated, 1},     {effString2Parameter, 0},
      {effGetNumProgramCategories, 1}, {effCopyProgram, 0}, {effConnectInput, 1},
      {effConnectOutput, 1},  {effGetInputProperties, 0}, {effGetPlugCategory, 0},
      {effSetBypass, 0},      {effGetVendorVersion, 1},   {effGetTailSize, 0},
      {effKeysRequired, 1},   {effGetVstVersion, 2200},   {effEditKeyDown, 0},
      {effEditKeyUp, -1},     {effSetEditKnobMode, 0},    {effGetCurrentMidiProgram, -1},
      {16, 0}, {17, 0}, {18, 0}, {20, 0}, {21, 0}, {36, 0}, {42, 0}, {46, 0}, {50, 0},
      {53, 0}, {56, 0}, {62, 0}, {64, 0}, {68, 0}, {69, 0}, {500, 0},
  };
  // All opcodes go to one instance in table order, so an answer must also hold after the calls
  // listed before it.
  for (const Case& c : cases) EXPECT_EQ(host.dispatch(c.opcode), c.expected) << c.opcode;

  EXPECT_EQ(host.effectName(), "TARN");
  EXPECT_EQ(host.vendorString(), "ZQRT");
  EXPECT_EQ(host.productString(), "TARN Impulse Response Processor");
  EXPECT_EQ(host.programName(), "Programm");
  char buffer[64] = {};
  EXPECT_EQ(host.dispatch(effGetProgramNameIndexed, 0, 0, buffer), 1);
  EXPECT_STREQ(buffer, "Programm");
  // With a single program only index 0 has a name; index 1 is refused.
  EXPECT_EQ(host.dispatch(effGetProgramNameIndexed, 1, 0, buffer), 0);
}

// The whole string must match, including case. The text one letter short would pass a prefix
// comparison, and the empty one would pass a comparison limited to the length of the query.
TEST_F(Plugin, CanDoIsExact) {
  struct Case {
    const char* text;
    intptr expected;
  } cases[] = {{"receiveVstEvents", 1},     {"receiveVstMidiEvent", 1}, {"", -1},
               {"receivevstevents", -1},    {"receiveVstMidiEven", -1}, {"sendVstEvents", -1},
               {"RECEIVEVSTMIDIEVENT", -1}};
  for (const Case& c : cases)
    EXPECT_EQ(host.dispatch(effCanDo, 0, 0, const_cast<char*>(c.text)), c.expected) << c.text;
}

TEST_F(Plugin, OutputProperties) {
  VstPinProperties pin;
  // The fill pattern makes any write visible: an untouched 32-bit field still reads 0x5A5A5A5A.
  std::memset(&pin, 0x5A, sizeof pin);
  EXPECT_EQ(host.dispatch(effGetOutputProperties, 0, 0, &pin), 1);
  EXPECT_STREQ(pin.label, "TARN  1");
  EXPECT_EQ(pin.flags, 3);
  EXPECT_EQ(pin.arrangementType, 0x5A5A5A5A);  // other fields untouched
  EXPECT_EQ(host.dispatch(effGetOutputProperties, 1, 0, &pin), 1);
  EXPECT_STREQ(pin.label, "TARN  2");

  VstPinProperties untouched;
  // Index 2 lies past the two outputs. The call must return 0 and leave every byte of the struct
  // as it was, which the memcmp checks.
  std::memset(&untouched, 0x5A, sizeof untouched);
  VstPinProperties copy = untouched;
  EXPECT_EQ(host.dispatch(effGetOutputProperties, 2, 0, &untouched), 0);
  EXPECT_EQ(std::memcmp(&untouched, &copy, sizeof copy), 0);
}

TEST_F(Plugin, EditorRectBeforeAnyWindow) {
  ERect* rect = nullptr;
  // The call stores a pointer through the argument, so it gets the address of rect and not a
  // struct to fill.
  EXPECT_EQ(host.dispatch(effEditGetRect, 0, 0, &rect), 1);
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->top, 0);
  EXPECT_EQ(rect->left, 0);
  EXPECT_EQ(rect->bottom, 360);
  EXPECT_EQ(rect->right, 432);
}

TEST_F(Plugin, ParametersThroughTheRecord) {
  EXPECT_EQ(host.paramName(0), "Dry");
  EXPECT_EQ(host.paramName(45), "CheckSumDoNotTouch");
  EXPECT_EQ(host.paramName(172), "FileNameDoNotTouch");
  EXPECT_EQ(host.paramName(3), "reserved");
  EXPECT_EQ(host.paramLabel(7), "%");
  EXPECT_EQ(host.paramDisplay(1), "0.50");
  host.setParameter(1, 1.7f);
  EXPECT_EQ(host.getParameter(1), 1.0f);
  // An index beyond the 173 parameters reads as zero.
  EXPECT_EQ(host.getParameter(200), 0.0f);
  // The host's own sets never call back.
  EXPECT_TRUE(host.callsWithOpcode(audioMasterAutomate).empty());

  // Only effSetSampleRate changes the plug-in's rate (seen through the predelay).
  EXPECT_EQ(host.dispatch(effSetBlockSizeAndSampleRate, 0, 512, nullptr, 96000.0f), 1);
  // Had the call above changed the rate to 96000, this value would read back lower, as it does
  // below.
  host.setParameter(8, 1.0f);
  EXPECT_EQ(host.getParameter(8), 1.0f);  // 13230 samples at 44100 Hz fit
  host.setSampleRate(96000.0f);
  // At 96000 Hz the full 300 ms would be 28800 samples. The value reads back as 16384 / 28800 =
  // 0.5689, so the predelay is held to 16384 samples.
  host.setParameter(8, 1.0f);
  EXPECT_NEAR(host.getParameter(8), 0.5689f, 1e-4);
}

TEST_F(Plugin, ResumeAsksForEvents) {
  // Drops the calls recorded during loading, so that the count below belongs to resume alone.
  host.clearCalls();
  host.resume();
  const auto calls = host.callsWithOpcode(audioMasterWantMidi);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].value, 1);
}

TEST_F(Plugin, DryPathIsDelayedByTheLatency) {
  host.setSampleRate(44100.0f);
  host.resume();
  const std::size_t frames = 20000;
  std::vector<float> left(frames, 0.0f), right(frames, 0.0f);
  left[0] = 0.75f;
  // Another position and sign than on the left, so swapped or mixed channels would show.
  right[3] = -0.5f;
  left[100] = 2.0f;  // the output is clamped to +-1
  // 333 does not divide 16384, so the first impulse comes out inside a call, at offset 67 of the
  // fiftieth.
  const auto out = render(host, left, right, 333);
  for (std::size_t i = 0; i < frames; ++i) {
    const float expectL = i == 16384 ? 0.75f : i == 16484 ? 1.0f : 0.0f;
    const float expectR = i == 16387 ? -0.5f : 0.0f;
    // Exact equality also requires the wet path to add nothing at the default settings.
    ASSERT_EQ(out[0][i], expectL) << i;
    ASSERT_EQ(out[1][i], expectR) << i;
  }
}

TEST_F(Plugin, AccumulatingProcessAdds) {
  host.resume();
  std::vector<float> in(16390, 0.0f);
  in[0] = 0.5f;
  std::vector<float> outL(in.size(), 0.25f), outR(in.size(), 0.25f);
  float* ins[2] = {in.data(), in.data()};
  float* outs[2] = {outL.data(), outR.data()};
  // The outputs start at 0.25, so the delayed 0.5 gives 0.75, while a replacing call would give
  // 0.5. These values are exact in binary, which allows the equality checks.
  host.process(ins, outs, static_cast<int32>(in.size()));
  EXPECT_EQ(outL[16384], 0.75f);
  EXPECT_EQ(outR[0], 0.25f);
}

TEST_F(Plugin, DryRampIsLinearOverRampLength) {
  host.resume();
  std::vector<float> ones(16384 + 6000, 0.5f);
  render(host, ones, ones, 512);  // fill the delay line with a constant
  // The delay line now holds only 0.5, so every change in the output from here on comes from the
  // gain.
  host.setParameter(0, 0.0f);
  // The ramp of 5512 samples spans 87 calls of 64 frames, so its position must carry over from
  // call to call.
  const auto out = render(host, ones, ones, 64);
  // The first sample is already one step down; the last step, at index 5511, reaches exactly zero.
  EXPECT_NEAR(out[0][0], 0.5f * (5511.0f / 5512.0f), 1e-6);
  EXPECT_NEAR(out[0][2755], 0.25f, 1e-4);  // half way after 2756 samples
  EXPECT_EQ(out[0][5511], 0.0f);
  EXPECT_EQ(out[1][5600], 0.0f);
}

TEST_F(Plugin, ProcessingAllocatesNothing) {
  if (!alloccount::available()) GTEST_SKIP() << "no allocation hooks on this platform";
  host.resume();
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
  // All buffers are allocated before the scope opens, or their own allocations would be counted.
  std::vector<float> l(40000), r(40000), ol(40000), orr(40000);
  for (auto& x : l) x = dist(rng);
  for (auto& x : r) x = dist(rng);
  alloccount::Scope scope;
  // Each pass sends 500 frames through the replacing entry and the next 500 through the
  // accumulating one, so both are covered. The 40000 frames run well past the latency.
  for (std::size_t pos = 0; pos < l.size(); pos += 1000) {
    float* in[2] = {l.data() + pos, r.data() + pos};
    float* out[2] = {ol.data() + pos, orr.data() + pos};
    host.processReplacing(in, out, 500);
    float* in2[2] = {l.data() + pos + 500, r.data() + pos + 500};
    float* out2[2] = {ol.data() + pos + 500, orr.data() + pos + 500};
    host.process(in2, out2, 500);
  }
  EXPECT_EQ(scope.allocations(), 0u);

  // The counter does see the plug-in's allocations: a file-name check copies the name.
  alloccount::Scope check;
  // Without this check, a count of zero above could also mean that the hooks miss the loaded
  // binary.
  host.setParameter(45, 0.5f);
  EXPECT_GT(check.allocations(), 0u);
}

TEST_F(Plugin, CloseDestroysTheInstance) { EXPECT_EQ(host.close(), 1); }
