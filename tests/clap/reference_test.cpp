// What TARN's CLAP plug-ins must sound like: the VST 2 build's output for the same
// settings, sample for sample, at 44.1, 48 and 96 kHz; a change at a frame inside a
// block heard from that frame; a state saved by one instance restored in a fresh one,
// of either product; and a project moved to another machine finding its response.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "clap_test_host.h"
#include "tests/support/reference_signals.h"
#include "dsp/levels.h"
#include "formats/clap/clap_state.h"
#include "formats/vst2/filename_codec.h"
#include "plugin/parameters.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wav_builder.h"
#include "tools/vsthost.h"

using namespace claptest;
namespace param = tarn::param;

namespace {

std::string writeResponse(const testsupport::TempDir& dir, const std::string& name,
                          std::uint32_t rate = 44100, std::size_t frames = 12000,
                          std::uint32_t seed = 7) {
  const std::string path = testsupport::writeDecayingNoise(dir, name, rate, frames, seed);
  EXPECT_FALSE(path.empty());
  return path;
}

// Noise bursts and clicks, long enough for the latency and two blocks of the reverb.
Channels input(std::size_t frames = 16384 + 3 * 8192) {
  return testsupport::burstsAndClicks(frames);
}

const std::vector<std::uint32_t> kBlocks = {272, 1024, 1, 4096, 333, 8192, 17, 2048, 64};
constexpr std::uint32_t kMaxBlock = 8192;

struct Setting {
  std::int32_t parameter;
  float value;  // normalised, as a VST 2 host sets it
};
using Settings = std::vector<Setting>;

const Settings kShaped = {
    {param::Dry, 0.3f},         {param::Wet, 0.8f},           {param::AttackLevel, 0.4f},
    {param::AttackTime, 0.2f},  {param::Envelope, 0.35f},     {param::Length, 0.7f},
    {param::Delay, 0.1f},       {param::StereoRouting, 0.6f}, {param::Stereo, 0.45f},
    {param::FirstEQ + 0, 0.3f}, {param::FirstEQ + 1, 0.8f},   {param::FirstEQ + 2, 0.7f},
    {param::FirstEQ + 3, 0.2f}, {param::FirstEQ + 4, 0.55f},  {param::FirstEQ + 5, 0.9f},
    {param::MuteDry, 0.0f},     {param::Autogain, 0.0f},
};

std::string vst2Path(bool zero) { return env(zero ? "TARN_ZERO_PLUGIN" : "TARN_PLUGIN"); }

Channels vst2Render(bool zero, float rate, const Settings& settings, const std::string& response,
                    const Channels& in) {
  vsthost::VstHost host;
  std::string error;
  EXPECT_TRUE(host.load(vst2Path(zero), error)) << error;
  if (!host.isLoaded()) return {};
  host.open();
  host.setSampleRate(rate);
  host.setBlockSize(static_cast<vst2::int32>(kMaxBlock));
  host.resume();
  for (const Setting& s : settings) host.setParameter(s.parameter, s.value);
  if (!response.empty()) {
    host.setParameter(param::CheckSum, tarn::fileNameChecksum(response));
    const auto cells = tarn::encodeFileName(response);
    for (std::size_t k = 0; k < cells.size(); ++k)
      host.setParameter(param::FirstFileName + static_cast<std::int32_t>(k), cells[k]);
  }
  const std::size_t frames = in[0].size();
  Channels out(2, std::vector<float>(frames, 0.0f));
  Channels src = in;
  std::size_t pos = 0, k = 0;
  while (pos < frames) {
    const std::size_t n = std::min<std::size_t>(kBlocks[k++ % kBlocks.size()], frames - pos);
    float* i[2] = {src[0].data() + pos, src[1].data() + pos};
    float* o[2] = {out[0].data() + pos, out[1].data() + pos};
    host.processReplacing(i, o, static_cast<vst2::int32>(n));
    pos += n;
  }
  // CLAP hosts take no subnormal numbers: the CLAP build writes zero for them.
  for (auto& ch : out)
    for (float& v : ch) v = flushDenormal(v);
  return out;
}

// A state naming these values and this response, as the plug-in writes it.
std::vector<std::uint8_t> stateOf(const Settings& settings, const std::string& response) {
  tarn::clapstate::State s;
  for (const Setting& v : settings)
    s.values.push_back({static_cast<std::uint32_t>(v.parameter), v.value});
  s.path = response;
  return tarn::clapstate::encode(s);
}

Channels clapRender(Instance& i, const Channels& in, const std::vector<std::uint32_t>& blocks,
                    BlockCheck* check = nullptr) {
  const std::size_t frames = in[0].size();
  Channels out(2, std::vector<float>(frames, 0.0f));
  std::size_t pos = 0, k = 0;
  while (pos < frames) {
    const std::size_t n = std::min<std::size_t>(blocks[k++ % blocks.size()], frames - pos);
    Channels block(2), result;
    for (int c = 0; c < 2; ++c)
      block[c].assign(in[c].begin() + static_cast<long>(pos),
                      in[c].begin() + static_cast<long>(pos + n));
    i.process(block, result, nullptr, k % 2 == 0, check);
    for (int c = 0; c < 2; ++c)
      std::copy(result[c].begin(), result[c].end(), out[c].begin() + static_cast<long>(pos));
    pos += n;
  }
  return out;
}

long firstDifference(const Channels& a, const Channels& b) {
  if (a.size() != b.size()) return 0;
  for (std::size_t c = 0; c < a.size(); ++c) {
    if (a[c].size() != b[c].size()) return 0;
    for (std::size_t i = 0; i < a[c].size(); ++i)
      if (std::memcmp(&a[c][i], &b[c][i], sizeof(float)) != 0) return static_cast<long>(i);
  }
  return -1;
}

// The error's energy against the signal's, in dB.
double errorDb(const Channels& got, const Channels& want) {
  double error = 0.0, signal = 0.0;
  for (std::size_t c = 0; c < want.size(); ++c)
    for (std::size_t i = 0; i < want[c].size(); ++i) {
      const double d = static_cast<double>(got[c][i]) - want[c][i];
      error += d * d;
      signal += static_cast<double>(want[c][i]) * want[c][i];
    }
  return error == 0.0 ? -1000.0 : 10.0 * std::log10(error / signal);
}

// TARN's output is the VST 2 TARN's, sample for sample. Instances of the zero-latency
// engine start their blocks at offsets of their own, which changes only the rounding: TARN
// Zero's output is the VST 2 TARN Zero's within it.
void expectSameSound(bool zero, const Channels& got, const Channels& want,
                     const std::string& what) {
  ASSERT_EQ(got.size(), want.size());
  if (!zero) {
    EXPECT_EQ(firstDifference(got, want), -1) << what;
  } else {
    EXPECT_LT(errorDb(got, want), -120.0) << what;
  }
}

float peak(const Channels& x, std::size_t from) {
  float p = 0.0f;
  for (const auto& ch : x)
    for (std::size_t i = from; i < ch.size(); ++i) p = std::max(p, std::fabs(ch[i]));
  return p;
}

class ClapReference : public ::testing::Test {
 protected:
  void SetUp() override {
    CLAP_REQUIRE_LIBRARY();
    if (vst2Path(false).empty() || vst2Path(true).empty())
      GTEST_SKIP() << "TARN_PLUGIN and TARN_ZERO_PLUGIN name the VST 2 builds";
  }
  void TearDown() override {
    for (const std::string& f : host_.hostFaults()) ADD_FAILURE() << "host rule broken: " << f;
  }
  Host host_;
  testsupport::TempDir dir_{"tarn clap"};
};

}  // namespace

TEST_F(ClapReference, SoundsLikeTheVst2BuildAtEveryRate) {
  const std::string response = writeResponse(dir_, "room.wav");
  const Channels in = input();
  for (const bool zero : {false, true}) {
    for (const float rate : {44100.0f, 48000.0f, 96000.0f}) {
      // A response at another rate is converted band-limited here and in TARN Zero, but
      // mapped to its nearest frames by the VST 2 TARN: TARN is compared with a response
      // at the host's rate.
      const auto at = static_cast<std::uint32_t>(rate);
      const std::string played =
          zero ? response : writeResponse(dir_, "room " + std::to_string(at) + ".wav", at);
      const Channels expected = vst2Render(zero, rate, kShaped, played, in);
      Instance i(host_, zero ? kZeroId : kTarnId);
      ASSERT_TRUE(i.ok());
      ASSERT_TRUE(i.load(stateOf(kShaped, played)));
      ASSERT_TRUE(i.activate(rate, 1, kMaxBlock));
      ASSERT_TRUE(i.startProcessing());
      BlockCheck check;
      const Channels actual = clapRender(i, in, kBlocks, &check);
      EXPECT_TRUE(check.ok()) << check.what();
      expectSameSound(zero, actual, expected,
                      std::string(zero ? "TARN Zero" : "TARN") + " at " + std::to_string(rate));
      // The reverb is there, after the latency.
      EXPECT_GT(peak(actual, zero ? 0 : 16384), 0.01f);
    }
  }
}

// A change inside a block takes effect at its frame: the VST 2 build, set between two
// calls that end and start there, gives the same samples.
TEST_F(ClapReference, EventsTakeEffectAtTheirFrames) {
  const std::string response = writeResponse(dir_, "hall.wav");
  const Channels in = input(16384 + 2 * 8192);
  struct Change {
    std::uint32_t frame;
    std::int32_t parameter;
    float value;
  };
  // The frames are offsets in 4096-frame blocks.
  const std::vector<Change> changes = {{700, param::Wet, 0.25f},
                                       {701, param::Dry, 0.6f},
                                       {3000, param::MuteDry, 1.0f},
                                       {3001, param::Delay, 0.05f}};
  for (const bool zero : {false, true}) {
    // The VST 2 build, called in pieces that end at the changes.
    vsthost::VstHost vst;
    std::string error;
    ASSERT_TRUE(vst.load(vst2Path(zero), error)) << error;
    vst.open();
    vst.setSampleRate(44100.0f);
    vst.setBlockSize(4096);
    vst.resume();
    vst.setParameter(param::CheckSum, tarn::fileNameChecksum(response));
    const auto cells = tarn::encodeFileName(response);
    for (std::size_t k = 0; k < cells.size(); ++k)
      vst.setParameter(param::FirstFileName + static_cast<std::int32_t>(k), cells[k]);
    Instance i(host_, zero ? kZeroId : kTarnId);
    ASSERT_TRUE(i.ok());
    ASSERT_TRUE(i.load(stateOf({}, response)));
    ASSERT_TRUE(i.activate(44100.0, 1, 4096));
    ASSERT_TRUE(i.startProcessing());

    const std::size_t frames = in[0].size();
    Channels expected(2, std::vector<float>(frames)), actual(2, std::vector<float>(frames));
    Channels src = in;
    for (std::size_t block = 0; block * 4096 < frames; ++block) {
      const std::size_t start = block * 4096;
      // Only the second block carries changes.
      EventList events;
      std::uint32_t done = 0;
      const auto vstRun = [&](std::uint32_t to) {
        float* a[2] = {src[0].data() + start + done, src[1].data() + start + done};
        float* b[2] = {expected[0].data() + start + done, expected[1].data() + start + done};
        vst.processReplacing(a, b, static_cast<vst2::int32>(to - done));
        done = to;
      };
      if (block == 1) {
        for (const Change& c : changes) {
          vstRun(c.frame);
          vst.setParameter(c.parameter, c.value);
          events.value(c.frame, static_cast<clap_id>(c.parameter), c.value);
        }
      }
      vstRun(4096);
      Channels blockIn(2), blockOut;
      for (int c = 0; c < 2; ++c)
        blockIn[c].assign(in[c].begin() + static_cast<long>(start),
                          in[c].begin() + static_cast<long>(start + 4096));
      i.process(blockIn, blockOut, &events);
      for (int c = 0; c < 2; ++c)
        std::copy(blockOut[c].begin(), blockOut[c].end(),
                  actual[c].begin() + static_cast<long>(start));
    }
    for (auto& ch : expected)
      for (float& v : ch) v = flushDenormal(v);
    expectSameSound(zero, actual, expected, zero ? "TARN Zero" : "TARN");
  }
}

// A state saved by a CLAP TARN, restored in a fresh instance of either product, sounds as
// the instance it was saved from, or as that product given the same settings.
TEST_F(ClapReference, SavedStatesSoundTheSameInFreshInstances) {
  const std::string response = writeResponse(dir_, "plate.wav", 48000);
  const Channels in = input();
  std::vector<std::uint8_t> saved;
  Channels original;
  {
    Instance a(host_, kTarnId);
    ASSERT_TRUE(a.ok());
    ASSERT_TRUE(a.load(stateOf({}, response)));
    EventList events;
    for (const Setting& s : kShaped) events.value(0, static_cast<clap_id>(s.parameter), s.value);
    a.flush(events);
    ASSERT_TRUE(a.save(saved));
    ASSERT_TRUE(a.activate(44100.0, 1, kMaxBlock));
    ASSERT_TRUE(a.startProcessing());
    original = clapRender(a, in, kBlocks);
  }
  {
    Instance b(host_, kTarnId);
    ASSERT_TRUE(b.ok());
    ASSERT_TRUE(b.load(saved, 17));
    ASSERT_TRUE(b.activate(44100.0, 1, kMaxBlock));
    ASSERT_TRUE(b.startProcessing());
    EXPECT_EQ(firstDifference(clapRender(b, in, kBlocks), original), -1);
    EXPECT_GT(peak(original, 16384), 0.01f);
  }
  {
    Instance z(host_, kZeroId);
    ASSERT_TRUE(z.ok());
    ASSERT_TRUE(z.load(saved));
    ASSERT_TRUE(z.activate(44100.0, 1, kMaxBlock));
    ASSERT_TRUE(z.startProcessing());
    expectSameSound(true, clapRender(z, in, kBlocks),
                    vst2Render(true, 44100.0f, kShaped, response, in), "TARN Zero");
  }
}

// A project from another machine names a path that is not here; a file of the same name
// in the response folders is taken, the host's log says where, and a save names the
// project's own path still. A missing or unusable file is told in the log; what plays is
// what the state holds (no response then), and a save names the state's path.
TEST_F(ClapReference, MovedProjectsAndRefusedFilesAreLogged) {
  const std::string name =
      "clap-moved-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".wav";
  const std::string found = writeResponse(dir_, name);
  const std::string elsewhere = "/nonexistent/machine/responses/" + name;
#if defined(_WIN32)
  _putenv_s("TARN_RESPONSE_PATH", dir_.path().string().c_str());
#else
  setenv("TARN_RESPONSE_PATH", dir_.path().string().c_str(), 1);
#endif
  Instance i(host_, kTarnId);
  ASSERT_TRUE(i.ok());
  ASSERT_TRUE(i.load(stateOf({{param::Wet, 0.7f}}, elsewhere)));
  std::vector<std::uint8_t> again;
  ASSERT_TRUE(i.save(again));
  const auto decoded = tarn::clapstate::decode(again);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->path, elsewhere);
  bool toldWhere = false;
  for (const auto& log : host_.logs())
    toldWhere = toldWhere ||
                (log.severity == CLAP_LOG_INFO && log.message.find(found) != std::string::npos);
  EXPECT_TRUE(toldWhere);
  // The tail is the response's partitions and the predelay.
  const auto* tail = i.ext<clap_plugin_tail_t>(CLAP_EXT_TAIL);
  EXPECT_EQ(tail->get(i.plugin()), 16384u);

  const std::string garbage = dir_.file("not-a-wave.wav");
  ASSERT_TRUE(wavtest::writeFile(garbage, wavtest::Bytes(100, 0x55)));
  for (const std::string& path : {dir_.file("absent.wav"), garbage}) {
    const std::size_t before = host_.logs().size();
    ASSERT_TRUE(i.load(stateOf({{param::Wet, 0.2f}}, path)));
    const auto logs = host_.logs();
    ASSERT_GT(logs.size(), before) << path;
    EXPECT_EQ(logs.back().severity, CLAP_LOG_WARNING);
    EXPECT_NE(logs.back().message.find(path), std::string::npos) << logs.back().message;
    EXPECT_EQ(tail->get(i.plugin()), 0u) << path;
    ASSERT_TRUE(i.save(again));
    EXPECT_EQ(tarn::clapstate::decode(again)->path, path);
  }
#if defined(_WIN32)
  _putenv_s("TARN_RESPONSE_PATH", "");
#else
  unsetenv("TARN_RESPONSE_PATH");
#endif
}
