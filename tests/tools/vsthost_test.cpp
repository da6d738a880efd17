// The host layer against a minimal effect whose behaviour the tests know.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "formats/vst2/vst2.h"
#include "tools/vsthost.h"

namespace {

using vsthost::HostCall;
using vsthost::VstHost;

// Loading is checked by its traces: the effect the host then holds, and the single callback the
// plug-in made on the way.
TEST(VstHost, LoadsThroughTheEntryPointAndRecordsTheVersionQuestion) {
  VstHost host;
  std::string error;
  // A fatal check, since the lines below dereference effect(), which is null after a failed load.
  ASSERT_TRUE(host.load(TARN_FAKE_PLUGIN_PATH, error)) << error;
  ASSERT_TRUE(host.isLoaded());
  EXPECT_EQ(host.effect()->magic, vst2::kEffectMagic);
  // hostCallback is static and is handed an effect rather than a host; this field ties the effect
  // back to its host.
  EXPECT_EQ(host.effect()->user, &host);

  const std::vector<HostCall> calls = host.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].opcode, vst2::audioMasterVersion);
  // The version question comes while the entry point is still running, before there is an effect
  // to pass along.
  EXPECT_FALSE(calls[0].hadEffect);
  EXPECT_EQ(calls[0].index, 0);
  EXPECT_EQ(calls[0].value, 0);
}

TEST(VstHost, AVersionAnswerOfZeroGetsNoEffect) {
  VstHost host;
  // Has to precede load(), because the plug-in asks for the version during it.
  host.setVersionAnswer(0);
  std::string error;
  EXPECT_FALSE(host.load(TARN_FAKE_PLUGIN_PATH, error));
  EXPECT_EQ(error, "entry point returned no effect");
  EXPECT_FALSE(host.isLoaded());
  EXPECT_EQ(host.effect(), nullptr);
  // The question was still asked, and recorded.
  ASSERT_EQ(host.callsWithOpcode(vst2::audioMasterVersion).size(), 1u);
}

TEST(VstHost, AMissingBinaryIsAnErrorNotACrash) {
  VstHost host;
  std::string error;
  EXPECT_FALSE(host.load("/nonexistent/no_plugin_here.so", error));
  // Only the presence of a message is checked, not its wording.
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(host.isLoaded());
  // Every wrapper is harmless without a plug-in.
  EXPECT_EQ(host.dispatch(vst2::effGetVstVersion), 0);
  EXPECT_EQ(host.getParameter(0), 0.0f);
  host.setParameter(0, 1.0f);
  EXPECT_EQ(host.close(), 0);
}

TEST(VstHost, RecordsEveryCallbackWithItsArguments) {
  VstHost host;
  std::string error;
  ASSERT_TRUE(host.load(TARN_FAKE_PLUGIN_PATH, error)) << error;
  // Drops the version question recorded by load(), so that the indices below start at the callback
  // made by resume().
  host.clearCalls();
  host.resume();
  host.setParameter(0, 1.0f);  // the effect reports this one to the host
  // This change is not reported back: the record ends with two calls, one from resume() and one
  // from the 1.0 above.
  host.setParameter(0, 0.25f);

  const std::vector<HostCall> calls = host.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].opcode, vst2::audioMasterWantMidi);
  EXPECT_EQ(calls[0].value, 1);
  EXPECT_TRUE(calls[0].hadEffect);
  EXPECT_EQ(calls[1].opcode, vst2::audioMasterAutomate);
  EXPECT_EQ(calls[1].index, 0);
  EXPECT_EQ(calls[1].opt, 1.0f);
  EXPECT_EQ(host.callsWithOpcode(vst2::audioMasterAutomate).size(), 1u);
  // The value read is the last one set, not the 1.0 that was last reported.
  EXPECT_EQ(host.getParameter(0), 0.25f);
}

TEST(VstHost, AnswersTheHostOpcodes) {
  VstHost host;
  std::string error;
  ASSERT_TRUE(host.load(TARN_FAKE_PLUGIN_PATH, error)) << error;
  vst2::AEffect* e = host.effect();
  host.setSampleRate(96000.0f);
  host.setBlockSize(333);
  auto ask = [&](vst2::int32 opcode, void* ptr = nullptr) {
    return VstHost::hostCallback(e, opcode, 0, 0, ptr, 0.0f);
  };
  EXPECT_EQ(ask(vst2::audioMasterVersion), 2400);
  EXPECT_EQ(ask(vst2::audioMasterGetSampleRate), 96000);
  EXPECT_EQ(ask(vst2::audioMasterGetBlockSize), 333);
  EXPECT_EQ(ask(vst2::audioMasterGetTime), 0);
  EXPECT_EQ(ask(vst2::audioMasterGetCurrentProcessLevel), 1);
  EXPECT_EQ(ask(9999), 0);
  char text[64];
  // Filling the buffer first proves that the terminator is written: the name has 11 characters, so
  // text[11] must turn from 'x' to zero for the comparison to hold.
  std::memset(text, 'x', sizeof text);
  EXPECT_EQ(ask(vst2::audioMasterGetProductString, text), 1);
  EXPECT_STREQ(text, "tarn-render");
  // A call from no host of ours still gets a sensible answer.
  EXPECT_EQ(VstHost::hostCallback(nullptr, vst2::audioMasterVersion, 0, 0, nullptr, 0.0f), 2400);
}

TEST(VstHost, TextsAndProcessingGoThroughTheRecord) {
  VstHost host;
  std::string error;
  ASSERT_TRUE(host.load(TARN_FAKE_PLUGIN_PATH, error)) << error;
  EXPECT_EQ(host.effectName(), "Fake");
  EXPECT_EQ(host.vendorString(), "Tests");
  EXPECT_EQ(host.productString(), "Fake Delay");
  EXPECT_EQ(host.paramName(0), "Gain");
  EXPECT_EQ(host.paramLabel(0), "x");
  EXPECT_EQ(host.paramDisplay(0), "n/a");
  EXPECT_EQ(host.programName(), "Default");

  host.resume();
  const vst2::int32 latency = host.effect()->initialDelay;
  // One frame more than the latency, so an impulse at frame 0 comes out in the last frame: a
  // latency of 3 would give 4 frames and a check at index 3. The vectors start out as zeros.
  std::vector<float> inL(static_cast<std::size_t>(latency) + 1), inR(inL.size());
  std::vector<float> outL(inL.size()), outR(inL.size());
  inL[0] = 0.5f;
  // Differs from the left in size and sign, so swapped channels would fail. Both values are exact
  // in binary, which allows comparison with EXPECT_EQ.
  inR[0] = -0.25f;
  float* in[2] = {inL.data(), inR.data()};
  float* out[2] = {outL.data(), outR.data()};
  host.processReplacing(in, out, static_cast<vst2::int32>(inL.size()));
  EXPECT_EQ(outL[static_cast<std::size_t>(latency)], 0.5f);
  EXPECT_EQ(outR[static_cast<std::size_t>(latency)], -0.25f);
}

TEST(VstHost, CloseDestroysTheEffectOnce) {
  VstHost host;
  std::string error;
  ASSERT_TRUE(host.load(TARN_FAKE_PLUGIN_PATH, error)) << error;
  EXPECT_EQ(host.close(), 1);
  EXPECT_FALSE(host.isLoaded());
  // With the effect gone, a second close has nothing to dispatch to and returns 0.
  EXPECT_EQ(host.close(), 0);
  // The same host can load again afterwards.
  ASSERT_TRUE(host.load(TARN_FAKE_PLUGIN_PATH, error)) << error;
  // Closing by raw opcode must unload just as close() does; otherwise the host would go on holding
  // an effect that has been destroyed.
  EXPECT_EQ(host.dispatch(vst2::effClose), 1);
  EXPECT_FALSE(host.isLoaded());
}

}  // namespace
