// TARN Zero, the built plug-in with the zero-latency engine, driven through its
// entry point beside TARN: its identity, no latency, the same parameters and
// state, and the same sound as TARN without TARN's delay.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "formats/vst2/filename_codec.h"
#include "plugin/parameters.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wav_builder.h"
#include "tools/vsthost.h"

using namespace vst2;

namespace {

std::string envPath(const char* name) {
  const char* p = std::getenv(name);
  return p ? p : "";
}

void restorePath(vsthost::VstHost& host, const std::string& path) {
  host.setParameter(tarn::param::CheckSum, tarn::fileNameChecksum(tarn::padFileName(path)));
  const auto cells = tarn::encodeFileName(path);
  for (std::size_t k = 0; k < tarn::kFileNameCells; ++k)
    host.setParameter(tarn::param::FirstFileName + static_cast<int32>(k), cells[k]);
}

// Renders `input` on both channels in calls of `block` frames; left channel only.
std::vector<float> renderLeft(vsthost::VstHost& host, const std::vector<float>& input,
                              std::size_t block) {
  std::vector<float> outL(input.size()), outR(input.size());
  for (std::size_t at = 0; at < input.size(); at += block) {
    const auto n = static_cast<int32>(std::min(block, input.size() - at));
    float* in[2] = {const_cast<float*>(input.data() + at), const_cast<float*>(input.data() + at)};
    float* out[2] = {outL.data() + at, outR.data() + at};
    host.processReplacing(in, out, n);
  }
  return outL;
}

struct ZeroPlugin : ::testing::Test {
  vsthost::VstHost tarn, zero;
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(tarn.load(envPath("TARN_PLUGIN"), error)) << error;
    ASSERT_TRUE(zero.load(envPath("TARN_ZERO_PLUGIN"), error))
        << envPath("TARN_ZERO_PLUGIN") << ": " << error;
  }
};

TEST_F(ZeroPlugin, ItsOwnIdentityNoLatencyAndTheSameParameters) {
  const AEffect* z = zero.effect();
  const AEffect* t = tarn.effect();
  EXPECT_EQ(zero.effectName(), "TARN Zero");
  EXPECT_EQ(zero.productString(), "TARN Zero Impulse Response Processor");
  EXPECT_EQ(zero.vendorString(), "ZQRT");
  EXPECT_EQ(z->uniqueID, bigEndianFourCC('4', '5', '6', 'z'));
  EXPECT_NE(z->uniqueID, t->uniqueID);
  EXPECT_EQ(z->initialDelay, 0);
  EXPECT_EQ(t->initialDelay, 16384);
  EXPECT_EQ(z->numParams, t->numParams);
  EXPECT_EQ(z->flags, t->flags);
  for (int32 i = 0; i < t->numParams; ++i) {
    EXPECT_EQ(zero.paramName(i), tarn.paramName(i)) << i;
    EXPECT_EQ(zero.getParameter(i), tarn.getParameter(i)) << i;
  }
}

// A project's values, response included, move from TARN to TARN Zero, and the
// reverb is TARN's without its delay: the first call already holds it.
TEST_F(ZeroPlugin, TheSameStateSoundsLikeTarnWithoutItsDelay) {
  testsupport::TempDir dir;
  const std::string file = (dir.path() / "room.wav").string();
  std::vector<float> s(2 * 20000, 0.0f);
  for (std::size_t i = 0; i < 20000; i += 211)
    s[2 * i] = s[2 * i + 1] = 0.4f * std::exp(-static_cast<float>(i) / 6000.0f);
  s[0] = s[1] = 0.9f;
  ASSERT_TRUE(wavtest::writeFile(file, wavtest::float32(s, 2, 44100)));

  for (auto* host : {&tarn, &zero}) {
    host->setSampleRate(44100.0f);
    host->setBlockSize(97);
  }
  tarn.setParameter(tarn::param::Wet, 0.7f);
  tarn.setParameter(tarn::param::Length, 0.8f);
  tarn.setParameter(tarn::param::FirstEQ, 0.4f);
  tarn.setParameter(tarn::param::FirstEQ + 1, 0.8f);
  restorePath(tarn, file);
  // What a host saved from TARN, restored into TARN Zero.
  for (int32 i = 0; i < tarn::kNumParams; ++i) zero.setParameter(i, tarn.getParameter(i));
  for (int32 i = 0; i < tarn::kNumParams; ++i)
    ASSERT_EQ(zero.getParameter(i), tarn.getParameter(i)) << i;
  // A suspend ends the ramps the sets started: both play at their gains from the start.
  for (auto* host : {&tarn, &zero}) {
    host->suspend();
    host->resume();
  }

  std::vector<float> input(16384 + 40000, 0.0f);
  std::uint32_t x = 99;
  for (std::size_t i = 0; i < 2000; ++i) {
    x = x * 1664525u + 1013904223u;
    input[i] = static_cast<float>(x >> 8) / 16777216.0f - 0.5f;
  }
  const std::vector<float> delayed = renderLeft(tarn, input, 97);
  const std::vector<float> now = renderLeft(zero, input, 97);
  // The first call: the dry signal and the response's first tap.
  EXPECT_GT(std::fabs(now[0]), 0.2f);
  double error = 0.0, signal = 0.0;
  for (std::size_t i = 0; i + 16384 < input.size(); ++i) {
    const double d = static_cast<double>(now[i]) - delayed[i + 16384];
    error += d * d;
    signal += static_cast<double>(delayed[i + 16384]) * delayed[i + 16384];
  }
  ASSERT_GT(signal, 1.0);
  // Not exact: TARN's engine applies the EQ to each 8192-sample partition in its
  // 16384-point transform, whose circular result wraps the EQ's spread by about
  // -80 dB, depending on where its blocks fall; TARN Zero convolves with the
  // response that engine applies, linearly.
  EXPECT_LT(10.0 * std::log10(error / signal), -70.0);
}

}  // namespace
