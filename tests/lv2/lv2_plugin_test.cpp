// The LV2 bundle of the build folder, loaded and run through lilv, and compared with the
// VST 2 build sample for sample.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <lv2/port-groups/port-groups.h>
#include <lv2/presets/presets.h>

#include "dsp/resampler.h"
#include "tests/support/reference_signals.h"
#include "formats/lv2/presets.h"
#include "lv2_test_host.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wav_builder.h"

using namespace lv2test;
namespace param = tarn::param;

namespace {

// A stereo response: decaying noise, different on the two sides.
std::string writeResponse(const testsupport::TempDir& dir, const std::string& name,
                          std::uint32_t rate = 44100, std::size_t frames = 12000) {
  const std::string path = testsupport::writeDecayingNoise(dir, name, rate, frames);
  EXPECT_FALSE(path.empty());
  return path;
}

// Input: noise bursts and clicks, long enough to hear the latency and two blocks of the
// convolution after it.
Channels input(std::size_t frames = 16384 + 3 * 8192) {
  return testsupport::burstsAndClicks(frames);
}

// Ardour's export starts with a short, odd cycle; the rest mixes tiny and long ones.
const std::vector<std::uint32_t> kBlocks = {272, 1024, 1, 4096, 333, 8192, 17, 2048, 64};

struct Setting {
  std::int32_t parameter;
  float value;
};
using Settings = std::vector<Setting>;

// Every value a user sets, at values a VST 2 host would send (fractions that floats do
// not hold exactly among them).
const Settings kShaped = {
    {param::Dry, 0.3f},         {param::Wet, 0.8f},           {param::AttackLevel, 0.4f},
    {param::AttackTime, 0.2f},  {param::Envelope, 0.35f},     {param::Length, 0.7f},
    {param::Delay, 0.1f},       {param::StereoRouting, 0.6f}, {param::Stereo, 0.45f},
    {param::FirstEQ + 0, 0.3f}, {param::FirstEQ + 1, 0.8f},   {param::FirstEQ + 2, 0.7f},
    {param::FirstEQ + 3, 0.2f}, {param::FirstEQ + 4, 0.55f},  {param::FirstEQ + 5, 0.9f},
};
const Settings kSwitches = {
    {param::Wet, 0.75f},     {param::Dry, 0.9f},   {param::MuteDry, 1.0f},
    {param::Autogain, 0.0f}, {param::Delay, 0.6f}, {param::Length, 0.333333f},
};
// Values as an LV2 host's user types them, in the ports' units: dB, ms and %.
const Settings kTyped = {
    {param::Dry, -12.0f},         {param::Wet, -3.5f},         {param::Delay, 42.0f},
    {param::AttackTime, 120.0f},  {param::AttackLevel, 25.0f}, {param::Envelope, 60.0f},
    {param::Length, 80.0f},       {param::Stereo, 55.0f},      {param::FirstEQ + 0, 40.0f},
    {param::FirstEQ + 1, -20.0f}, {param::FirstEQ + 2, 75.0f}, {param::FirstEQ + 3, -68.5f},
};

// Port values a host should not send (not a number, beyond the ranges): clamped as the
// VST 2 build clamps, and a port kept at NaN is handed over once.
const Settings kOutlandish = {
    {param::Wet, std::nanf("")},
    {param::Dry, 20.0f},
    {param::Delay, -5.0f},
    {param::Length, 250.0f},
};

bool inPortUnits(const Settings& settings) {
  return &settings == &kTyped || &settings == &kOutlandish;
}

tarn::lv2::PortUnit unitOf(std::int32_t parameter) {
  return tarn::lv2::controlPort(static_cast<std::uint32_t>(tarn::lv2::portOfParameter(parameter)))
      ->unit;
}
float normalised(const Setting& s) {
  return tarn::lv2::normalisedValue(unitOf(s.parameter), s.value);
}

// Normalised values, as a VST 2 host sets them; in port units for the tables in them.
void apply(Vst2Reference& vst, const Settings& settings) {
  for (const Setting& s : settings)
    vst.setValue(s.parameter, inPortUnits(settings) ? normalised(s) : s.value);
}
void apply(Instance& lv2, const Settings& settings) {
  for (const Setting& s : settings) {
    if (inPortUnits(settings))
      lv2.port(static_cast<std::uint32_t>(tarn::lv2::portOfParameter(s.parameter))) = s.value;
    else
      lv2.setValue(s.parameter, s.value);
  }
}

// The first differing frame, or -1.
long firstDifference(const Channels& a, const Channels& b) {
  for (std::size_t c = 0; c < 2; ++c)
    for (std::size_t i = 0; i < a[c].size(); ++i)
      if (std::memcmp(&a[c][i], &b[c][i], sizeof(float)) != 0) return static_cast<long>(i);
  return -1;
}

float peak(const Channels& x, std::size_t from) {
  float p = 0.0f;
  for (const auto& ch : x)
    for (std::size_t i = from; i < ch.size(); ++i) p = std::max(p, std::fabs(ch[i]));
  return p;
}

Channels vst2Render(const std::string& response, const Settings& settings, float rate,
                    const Channels& in, bool zero = false) {
  Vst2Reference vst(rate, zero);
  EXPECT_TRUE(vst.ok()) << "TARN_PLUGIN=" << env("TARN_PLUGIN");
  apply(vst, settings);
  if (!response.empty()) vst.setResponse(response);
  return vst.render(in, kBlocks);
}

class Lv2 : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(World::get().plugin(), nullptr) << "no plug-in in " << bundlePath();
  }
  testsupport::TempDir dir{"tarn lv2"};
};

}  // namespace

TEST_F(Lv2, PortsAreTheTablesPorts) {
  const LilvPlugin* p = World::get().plugin();
  LilvWorld* w = World::get().world();
  ASSERT_EQ(lilv_plugin_get_num_ports(p), kNumPorts);
  EXPECT_EQ(lilv_plugin_get_latency_port_index(p), tarn::lv2::kLatency);
  std::vector<float> minimum(kNumPorts), maximum(kNumPorts), def(kNumPorts);
  lilv_plugin_get_port_ranges_float(p, minimum.data(), maximum.data(), def.data());
  for (std::uint32_t i = tarn::lv2::kFirstControl; i < kNumPorts; ++i) {
    const auto& entry = *tarn::lv2::controlPort(i);
    const LilvPort* port = lilv_plugin_get_port_by_index(p, i);
    EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(p, port)), entry.symbol);
    // The default read back from the text is the port's default, exactly.
    EXPECT_EQ(tarn::lv2::normalisedValue(entry.unit, def[i]), tarn::lv2::normalisedDefault(entry))
        << entry.symbol;
  }
  // Only what common hosts give is required.
  LilvNodes* required = lilv_plugin_get_required_features(p);
  std::vector<std::string> names;
  LILV_FOREACH(nodes, it, required)
  names.emplace_back(lilv_node_as_uri(lilv_nodes_get(required, it)));
  lilv_nodes_free(required);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{LV2_URID__map, LV2_WORKER__schedule}));

  // What generic hosts read: the bypass they drive, the latency's range, the stereo
  // groups, the atom buffers' size.
  const auto uri = [w](const char* text) { return lilv_new_uri(w, text); };
  LilvNode* input = uri(LV2_CORE__InputPort);
  LilvNode* enabled = uri(LV2_CORE__enabled);
  const LilvPort* enabledPort = lilv_plugin_get_port_by_designation(p, input, enabled);
  ASSERT_NE(enabledPort, nullptr);
  const std::uint32_t enabledIndex = lilv_port_get_index(p, enabledPort);
  EXPECT_EQ(tarn::lv2::controlPort(enabledIndex)->parameter, param::Bypass);
  EXPECT_EQ(def[enabledIndex], 1.0f) << "enabled by default";
  EXPECT_LT(minimum[tarn::lv2::kLatency], maximum[tarn::lv2::kLatency]);
  // Every audio and control port in a group that has a name (generic UIs head their
  // sections with it).
  LilvNode* group = uri(LV2_PORT_GROUPS__group);
  LilvNode* name = uri(LV2_CORE__name);
  for (std::uint32_t i = 0; i < kNumPorts; ++i) {
    if (i == tarn::lv2::kControl || i == tarn::lv2::kNotify || i == tarn::lv2::kLatency) continue;
    LilvNodes* groups = lilv_port_get_value(p, lilv_plugin_get_port_by_index(p, i), group);
    ASSERT_EQ(lilv_nodes_size(groups), 1u) << "port " << i;
    LilvNode* groupName = lilv_world_get(w, lilv_nodes_get_first(groups), name, nullptr);
    EXPECT_NE(groupName, nullptr) << "port " << i;
    lilv_node_free(groupName);
    lilv_nodes_free(groups);
  }
  EXPECT_GE(World::get().atomBufferSize(), tarn::lv2::kAtomPortMinimumSize);
  for (LilvNode* n : {input, enabled, group, name}) lilv_node_free(n);
}

// A host's generic UI starts at the ports' defaults; moving any one control alone, to
// either end of its range, leaves the reverb audible (only the wet level and the bypass
// silence it, as they should). A point of the EQ whose gain stayed at its lowest would
// cut the wet path the moment a user set its position.
TEST_F(Lv2, NoSingleControlSilencesTheReverb) {
  // TARN itself: no latency to wait for, the same ports as TARN Fixed Latency.
  const std::string response = writeResponse(dir, "short.wav", 44100, 4000);
  Channels click(2, std::vector<float>(13230 + 4000 + 1000, 0.0f));
  click[0][0] = click[1][0] = 0.5f;
  Instance lv2({.zero = true});
  lv2.sendResponse(response);
  lv2.settle();
  // The wet path's energy: everything but the dry click, which is the first frame. Each
  // case starts from cleared buffers (a host's deactivation clears them).
  const auto wetEnergy = [&] {
    lilv_instance_deactivate(lv2.lilv());
    lilv_instance_activate(lv2.lilv());
    lv2.settle();
    const Channels out = lv2.render(click, {4096});
    double e = 0.0;
    for (const auto& ch : out)
      for (std::size_t i = 1; i < ch.size(); ++i) e += static_cast<double>(ch[i]) * ch[i];
    return e;
  };
  const double reference = wetEnergy();
  ASSERT_GT(reference, 1e-4);
  for (std::uint32_t i = tarn::lv2::kFirstControl; i < kNumPorts; ++i) {
    const auto& entry = *tarn::lv2::controlPort(i);
    if (entry.parameter == param::Wet || entry.parameter == param::Bypass) continue;
    const tarn::lv2::PortRange range = tarn::lv2::portRange(entry.unit);
    const float before = lv2.port(i);
    for (float end : {range.minimum, range.maximum}) {
      lv2.port(i) = end;
      EXPECT_GT(10.0 * std::log10(wetEnergy() / reference), -30.0)
          << entry.symbol << " at " << end;
    }
    lv2.port(i) = before;
  }
}

// Bypassed by the host through the enabled port, TARN Fixed Latency keeps its latency and
// plays the dry path as late as ever, as the VST 2 build does bypassed.
TEST_F(Lv2, HostBypassKeepsTheLatency) {
  const std::string response = writeResponse(dir, "hall.wav");
  const Channels in = input();
  const Settings bypassed = {{param::Bypass, 1.0f}};
  Instance lv2;
  apply(lv2, bypassed);
  EXPECT_EQ(lv2.port(static_cast<std::uint32_t>(tarn::lv2::portOfParameter(param::Bypass))), 0.0f);
  lv2.sendResponse(response);
  lv2.settle();
  const Channels got = lv2.render(in, kBlocks);
  EXPECT_EQ(lv2.latency(), 16384.0f);
  const Channels want = vst2Render(response, bypassed, 44100.0f, in);
  EXPECT_EQ(firstDifference(got, want), -1);
  EXPECT_EQ(got[0][100 + 16384], in[0][100]) << "the dry path, one latency late";
}

TEST_F(Lv2, NeedsTheWorker) {
  Instance without({.rate = 44100.0, .worker = false});
  EXPECT_FALSE(without.ok());
  Instance with;
  EXPECT_TRUE(with.ok());
}

TEST_F(Lv2, ReportsItsTrueLatencyFromTheFirstRun) {
  Instance lv2;
  ASSERT_TRUE(lv2.ok());
  lv2.run(272, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(lv2.latency(), 16384.0f);
  EXPECT_TRUE(lv2.notifyAlwaysSequence());
}

// The same values and the same response give the same samples as the VST 2 build, at
// any host rate (the response at that rate: see the next test for one at another), with
// any block lengths.
TEST_F(Lv2, SoundsLikeTheVst2Build) {
  const Channels in = input();
  struct Case {
    const char* name;
    const Settings* settings;
    double rate;
  };
  const Settings defaults;
  for (const Case& c :
       {Case{"defaults", &defaults, 44100.0}, Case{"shaped", &kShaped, 44100.0},
        Case{"shaped at 48 kHz", &kShaped, 48000.0}, Case{"switches", &kSwitches, 96000.0},
        Case{"typed", &kTyped, 44100.0}, Case{"outlandish", &kOutlandish, 44100.0}}) {
    SCOPED_TRACE(c.name);
    // The VST 2 values chosen are ones that their ports carry exactly (a float port in dB
    // cannot carry every gain; see formats/lv2/ports.h).
    if (!inPortUnits(*c.settings)) {
      for (const Setting& s : *c.settings)
        ASSERT_EQ(normalised({s.parameter, tarn::lv2::portValue(unitOf(s.parameter), s.value)}),
                  s.value)
            << s.parameter;
    }
    const auto rate = static_cast<std::uint32_t>(c.rate);
    const std::string response = writeResponse(dir, "hall " + std::to_string(rate) + ".wav", rate);
    Instance lv2({.rate = c.rate});
    ASSERT_TRUE(lv2.ok());
    apply(lv2, *c.settings);
    lv2.sendResponse(response);
    lv2.settle();
    const Channels got = lv2.render(in, kBlocks);
    const Channels want = vst2Render(response, *c.settings, static_cast<float>(c.rate), in);
    EXPECT_GT(peak(want, 16384), 0.01f) << "the reference holds no reverb";
    EXPECT_EQ(firstDifference(got, want), -1);
  }
}

// A response at another rate than the host's is converted band-limited (the VST 2 TARN
// takes the nearest frame): it sounds like the VST 2 build given the response converted
// beforehand. The response ends in silence, so that the converted one does too, and the
// VST 2 build's frame-by-frame mapping, which leaves a file's last frame unused, loses
// nothing.
TEST_F(Lv2, ConvertsAResponseAtAnotherRateBandLimited) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  std::vector<float> samples(2 * 12000, 0.0f);
  for (std::size_t i = 0; i < 11800; ++i) {
    const float decay = std::exp(-static_cast<float>(i) / 2500.0f);
    samples[2 * i] = 0.8f * decay * noise(rng);
    samples[2 * i + 1] = 0.6f * decay * noise(rng);
  }
  const std::string original = dir.file("hall 44100.wav");
  ASSERT_TRUE(wavtest::writeFile(original, wavtest::float32(samples, 2, 44100)));
  const std::int64_t count = resample::ConvertedLength(12000, 44100, 48000);
  std::vector<float> planes(static_cast<std::size_t>(2 * count));
  float* out[2] = {planes.data(), planes.data() + count};
  resample::TResampler(44100, 48000).Convert(samples.data(), 2, 12000, out, count);
  std::vector<float> converted;
  for (std::int64_t i = 0; i < count; ++i) {
    converted.push_back(out[0][i]);
    converted.push_back(out[1][i]);
  }
  ASSERT_EQ(converted[converted.size() - 2], 0.0f);
  const std::string atHostRate = dir.file("hall 48000.wav");
  ASSERT_TRUE(wavtest::writeFile(atHostRate, wavtest::float32(converted, 2, 48000)));

  const Channels in = input();
  Instance lv2({.rate = 48000.0});
  ASSERT_TRUE(lv2.ok());
  lv2.sendResponse(original);
  lv2.settle();
  const Channels got = lv2.render(in, kBlocks);
  EXPECT_EQ(firstDifference(got, vst2Render(atHostRate, {}, 48000.0f, in)), -1);
  // The nearest frames sound otherwise.
  const Channels nearest = vst2Render(original, {}, 48000.0f, in);
  float apart = 0.0f;
  for (std::size_t c = 0; c < 2; ++c)
    for (std::size_t i = 0; i < got[c].size(); ++i)
      apart = std::max(apart, std::fabs(got[c][i] - nearest[c][i]));
  EXPECT_GT(apart, 0.01f);
}

TEST_F(Lv2, InPlaceSoundsLikeSeparateBuffers) {
  const std::string response = writeResponse(dir, "hall.wav");
  const Channels in = input();
  Channels results[2];
  for (bool inPlace : {false, true}) {
    Instance lv2;
    apply(lv2, kShaped);
    lv2.sendResponse(response);
    lv2.settle();
    results[inPlace] = lv2.render(in, kBlocks, inPlace);
  }
  EXPECT_EQ(firstDifference(results[0], results[1]), -1);
}

// The worker loads; run() only schedules. Every load is told on the notify port, and a
// patch:Get is answered with the path in force.
TEST_F(Lv2, ResponseIsLoadedOnTheWorkerAndNotified) {
  const std::string first = writeResponse(dir, "first.wav");
  const std::string second = writeResponse(dir, "second take.wav");
  Instance lv2;
  lv2.sendResponse(first);
  lv2.run(64, nullptr, nullptr, nullptr, nullptr);
  EXPECT_GE(lv2.jobsRun(), 1);
  EXPECT_TRUE(lv2.notified().empty()) << "told before the next run";
  lv2.run(64, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(lv2.notified(), std::vector<std::string>{first});
  lv2.sendResponse(second);
  lv2.settle();
  lv2.settle();
  lv2.sendGet();
  lv2.settle();
  EXPECT_EQ(lv2.notified(), (std::vector<std::string>{first, second, second}));
}

TEST_F(Lv2, UnusableFileKeepsTheResponseInForce) {
  const std::string good = writeResponse(dir, "good.wav");
  const std::string bad = dir.file("not a wave.wav");
  std::ofstream(bad) << "RIFF nonsense";
  Instance lv2;
  lv2.sendResponse(good);
  lv2.settle();
  lv2.sendResponse(bad);
  lv2.settle();
  lv2.sendResponse(dir.file("missing.wav"));
  lv2.settle();
  lv2.sendGet();
  lv2.settle();
  ASSERT_FALSE(lv2.notified().empty());
  EXPECT_EQ(lv2.notified().back(), good);
  const Channels in = input();
  EXPECT_EQ(firstDifference(lv2.render(in, kBlocks), vst2Render(good, {}, 44100.0f, in)), -1);
}

// A file that a host's chooser names and that cannot be used is answered on the notify
// port with the path in force, so that the host shows what plays, and is told in the
// host's log.
TEST_F(Lv2, EveryRefusedSetIsAnsweredAndLogged) {
  const std::string good = writeResponse(dir, "good.wav");
  const std::string text = dir.file("text.wav");
  std::ofstream(text) << "plain text, named as a wave";
  const std::string empty = dir.file("empty.wav");
  std::ofstream(empty).close();
  const std::string eight = dir.file("eight channels.wav");
  ASSERT_TRUE(wavtest::writeFile(eight, wavtest::float32(std::vector<float>(8 * 64, 0.1f), 8,
                                                          44100)));
  const struct {
    std::string path;
    const char* logged;
  } cases[] = {{text, "refused"},         {empty, "refused"},
               {eight, "refused"},        {"good.wav", "refused"},
               {dir.file("gone.wav"), "file not existent"}};
  Instance lv2;
  lv2.sendResponse(good);
  lv2.settle();
  lv2.settle();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::size_t told = lv2.notified().size(), logged = lv2.logLines().size();
    lv2.sendResponse(c.path);
    lv2.settle();
    lv2.settle();
    ASSERT_EQ(lv2.notified().size(), told + 1) << "answered once";
    EXPECT_EQ(lv2.notified().back(), good);
    ASSERT_EQ(lv2.logLines().size(), logged + 1);
    EXPECT_NE(lv2.logLines().back().find("\"" + c.path + "\""), std::string::npos);
    EXPECT_NE(lv2.logLines().back().find(c.logged), std::string::npos) << lv2.logLines().back();
  }
}

// The atom ports ask for room for the longest path a patch:Set may name: a path of
// about 4000 bytes is loaded and announced through buffers of exactly that size.
TEST_F(Lv2, ALongPathIsLoadedAndAnnounced) {
  std::filesystem::path folder = dir.path();
  while (folder.string().size() < 3900) folder /= std::string(200, 'd');
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "long.wav").string();
  writeResponse(dir, (folder / "long.wav").lexically_relative(dir.path()).string());
  Instance lv2;
  lv2.sendResponse(path);
  lv2.settle();
  lv2.settle();
  ASSERT_FALSE(lv2.notified().empty());
  EXPECT_EQ(lv2.notified().back(), path);
  EXPECT_TRUE(lv2.logLines().empty());
}

namespace {

struct PortValues {
  Instance* instance;
};

const void* getPortValue(const char* symbol, void* user, std::uint32_t* size, std::uint32_t* type) {
  auto* self = static_cast<PortValues*>(user);
  for (std::uint32_t i = tarn::lv2::kFirstControl; i < kNumPorts; ++i) {
    if (std::strcmp(tarn::lv2::controlPort(i)->symbol, symbol) != 0) continue;
    *size = sizeof(float);
    *type = self->instance->id(LV2_ATOM__Float);
    return &self->instance->port(i);
  }
  *size = 0;
  *type = 0;
  return nullptr;
}

void setPortValue(const char* symbol, void* user, const void* value, std::uint32_t size,
                  std::uint32_t type) {
  auto* self = static_cast<PortValues*>(user);
  if (size != sizeof(float) || type != self->instance->id(LV2_ATOM__Float)) return;
  for (std::uint32_t i = tarn::lv2::kFirstControl; i < kNumPorts; ++i)
    if (std::strcmp(tarn::lv2::controlPort(i)->symbol, symbol) == 0)
      std::memcpy(&self->instance->port(i), value, sizeof(float));
}

std::string readText(const std::filesystem::path& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Saves the instance's state (the path mapped, with the port values unless withPorts is
// false) into `folder`/state.ttl.
void saveState(Instance& lv2, const std::filesystem::path& folder, bool withPorts) {
  World& w = World::get();
  const std::string dirText = folder.string() + "/";
  PortValues values{&lv2};
  LilvState* state = lilv_state_new_from_instance(
      w.plugin(), lv2.lilv(), w.urids().map(), nullptr, nullptr, dirText.c_str(), dirText.c_str(),
      withPorts ? getPortValue : nullptr, &values, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
      lv2.features());
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(lilv_state_save(w.world(), w.urids().map(), w.urids().unmap(), state, nullptr,
                            dirText.c_str(), "state.ttl"),
            0);
  lilv_state_free(state);
}

// Restores `folder`/state.ttl; with the worker among the restore's features when asked
// (a host that restores beside run()), without it as most hosts restore.
void restoreState(Instance& lv2, const std::filesystem::path& folder, bool worker = false) {
  World& w = World::get();
  const std::string file = (folder / "state.ttl").string();
  LilvState* state = lilv_state_new_from_file(w.world(), w.urids().map(), nullptr, file.c_str());
  ASSERT_NE(state, nullptr) << file;
  PortValues values{&lv2};
  lilv_state_restore(state, lv2.lilv(), setPortValue, &values, 0,
                     worker ? lv2.features() : lv2.featuresWithoutWorker());
  lilv_state_free(state);
}

}  // namespace

// A saved state names the response by a path relative to the saved folder, so that the
// folder can move; restored in a fresh instance, it loads the response once and sounds
// as before: in the restore call, or on the worker when the restore is given one (the
// plug-in declares thread-safe restore).
TEST_F(Lv2, StateKeepsThePathMappedAndRestoresTheSound) {
  const std::string response = writeResponse(dir, "hall.wav");
  const std::filesystem::path saved = dir.path() / "session";
  const std::filesystem::path moved = dir.path() / "moved session";
  std::filesystem::create_directories(saved);
  {
    Instance lv2;
    apply(lv2, kShaped);
    lv2.sendResponse(response);
    lv2.settle();
    saveState(lv2, saved, true);
  }
  const std::string text = readText(saved / "state.ttl");
  EXPECT_NE(text.find(tarn::lv2::kResponseUri), std::string::npos) << text;
  EXPECT_EQ(text.find(dir.path().string()), std::string::npos) << "an absolute path:\n" << text;
  std::filesystem::rename(saved, moved);

  LilvNode* threadSafe = lilv_new_uri(World::get().world(), LV2_STATE__threadSafeRestore);
  EXPECT_TRUE(lilv_plugin_has_feature(World::get().plugin(), threadSafe));
  lilv_node_free(threadSafe);
  const Channels in = input();
  const Channels want = vst2Render(response, kShaped, 44100.0f, in);
  for (bool worker : {false, true}) {
    SCOPED_TRACE(worker ? "with a worker" : "without a worker");
    Instance fresh;
    restoreState(fresh, moved, worker);
    EXPECT_EQ(fresh.pendingJobs(), worker ? 1u : 0u);
    EXPECT_EQ(fresh.jobsRun(), 0);
    fresh.settle();
    EXPECT_EQ(firstDifference(fresh.render(in, kBlocks), want), -1);
  }
}

// A response that is missing when a session is restored is not forgotten: the instance
// plays without it and says so, a save keeps naming it, and once the file is back the
// session saved meanwhile plays it again.
TEST_F(Lv2, AResponseMissingAtRestoreIsKeptBySaves) {
  const std::string response = writeResponse(dir, "away and back.wav");
  const std::filesystem::path first = dir.path() / "first", second = dir.path() / "second";
  std::filesystem::create_directories(first);
  std::filesystem::create_directories(second);
  {
    Instance lv2;
    lv2.sendResponse(response);
    lv2.settle();
    saveState(lv2, first, false);
  }
  const std::string away = dir.file("elsewhere.tmp");
  std::filesystem::rename(response, away);
  for (bool worker : {false, true}) {
    SCOPED_TRACE(worker ? "with a worker" : "without a worker");
    Instance lv2;
    restoreState(lv2, first, worker);
    lv2.settle();
    lv2.settle();
    ASSERT_FALSE(lv2.notified().empty());
    EXPECT_EQ(lv2.notified().back(), response) << "the path the project names";
    ASSERT_EQ(lv2.logLines().size(), 1u);
    EXPECT_NE(lv2.logLines()[0].find("away and back.wav\": file not existent"), std::string::npos)
        << lv2.logLines()[0];
    saveState(lv2, second, false);
  }
  std::filesystem::rename(away, response);
  Instance back;
  restoreState(back, second);
  back.settle();
  ASSERT_FALSE(back.notified().empty());
  EXPECT_EQ(std::filesystem::canonical(back.notified().back()),
            std::filesystem::canonical(response));
  const Channels in = input();
  EXPECT_EQ(firstDifference(back.render(in, kBlocks), vst2Render(response, {}, 44100.0f, in)), -1);
}

// A file of the same name found elsewhere plays while the project's own is away, but a
// save keeps the project's own path: once that file is back, it is the one that plays.
TEST_F(Lv2, AFileFoundElsewhereDoesNotReplaceTheProjectsPath) {
  const std::filesystem::path own = dir.path() / "own", other = dir.path() / "other";
  std::filesystem::create_directories(own);
  std::filesystem::create_directories(other);
  const std::string ownFile = writeResponse(dir, "own/room.wav", 44100, 12000);
  const std::string otherFile = writeResponse(dir, "other/room.wav", 44100, 3000);
  const std::filesystem::path first = dir.path() / "first", second = dir.path() / "second";
  std::filesystem::create_directories(first);
  std::filesystem::create_directories(second);
  // The other folder becomes one of the response folders, which the binary keeps while
  // an instance of it lives.
  Instance keeper;
  keeper.sendResponse(otherFile);
  keeper.settle();
  keeper.sendResponse(ownFile);
  keeper.settle();
  saveState(keeper, first, false);
  const std::string away = dir.file("own room.tmp");
  std::filesystem::rename(ownFile, away);
  {
    Instance lv2;
    restoreState(lv2, first);
    lv2.settle();
    ASSERT_FALSE(lv2.notified().empty());
    EXPECT_EQ(lv2.notified().back(), otherFile) << "found elsewhere";
    saveState(lv2, second, false);
  }
  std::filesystem::rename(away, ownFile);
  Instance back;
  restoreState(back, second);
  back.settle();
  ASSERT_FALSE(back.notified().empty());
  EXPECT_EQ(std::filesystem::canonical(back.notified().back()),
            std::filesystem::canonical(ownFile));
}

// A state without a response restores none, as LV2 asks of missing keys: the wet path
// falls silent and the notify port says no path.
TEST_F(Lv2, AStateWithoutAResponseRestoresNone) {
  const std::filesystem::path empty = dir.path() / "empty";
  std::filesystem::create_directories(empty);
  {
    Instance lv2;
    saveState(lv2, empty, true);
  }
  for (bool worker : {false, true}) {
    SCOPED_TRACE(worker ? "with a worker" : "without a worker");
    Instance lv2;
    lv2.sendResponse(writeResponse(dir, "hall.wav"));
    lv2.settle();
    restoreState(lv2, empty, worker);
    lv2.settle();
    lv2.settle();
    ASSERT_FALSE(lv2.notified().empty());
    EXPECT_EQ(lv2.notified().back(), "");
    Channels click(2, std::vector<float>(40000, 0.0f));
    click[0][0] = 0.5f;
    const Channels out = lv2.render(click, {4096});
    EXPECT_EQ(peak(out, 16385), 0.0f) << "no reverb";
  }
}

// A state that holds the response's path and nothing else restores the response.
TEST_F(Lv2, StateOfThePathAloneRestoresTheResponse) {
  const std::string response = writeResponse(dir, "hall.wav");
  const std::filesystem::path saved = dir.path() / "path only";
  std::filesystem::create_directories(saved);
  {
    Instance lv2;
    lv2.sendResponse(response);
    lv2.settle();
    saveState(lv2, saved, false);
  }
  Instance fresh;
  restoreState(fresh, saved);
  fresh.settle();
  ASSERT_FALSE(fresh.notified().empty());
  EXPECT_EQ(std::filesystem::canonical(fresh.notified().back()),
            std::filesystem::canonical(response));
  const Channels in = input();
  EXPECT_EQ(firstDifference(fresh.render(in, kBlocks), vst2Render(response, {}, 44100.0f, in)), -1);
}

// As real hosts run it: the worker on its own thread while run() goes on, responses
// and values changing under it. The last response named is the one in force.
TEST_F(Lv2, WorkerOnItsOwnThreadBesideRun) {
  const std::string a = writeResponse(dir, "a.wav");
  const std::string b = writeResponse(dir, "b.wav", 48000, 9000);
  Instance lv2({.rate = 44100.0, .worker = true, .threadedWorker = true});
  ASSERT_TRUE(lv2.ok());
  const Channels in = input(64 * 200);
  Channels out(2, std::vector<float>(in[0].size()));
  for (std::size_t k = 0; k < 200; ++k) {
    if (k % 20 == 0) lv2.sendResponse(k % 40 == 0 ? a : b);
    lv2.setValue(param::Length, static_cast<float>(k % 10) / 10.0f);
    lv2.run(64, const_cast<float*>(in[0].data() + 64 * k),
            const_cast<float*>(in[1].data() + 64 * k), out[0].data() + 64 * k,
            out[1].data() + 64 * k);
  }
  lv2.waitForWorker();
  lv2.sendGet();
  lv2.run(64, nullptr, nullptr, nullptr, nullptr);
  ASSERT_FALSE(lv2.notified().empty());
  EXPECT_EQ(lv2.notified().back(), b);
  for (const auto& ch : out)
    for (float v : ch) ASSERT_TRUE(std::isfinite(v));
}

// Hosts deactivate and activate an instance around a restore and at will: the response
// in force plays on afterwards, whether it was loaded before or while inactive.
TEST_F(Lv2, ResponsePlaysOnAfterDeactivation) {
  const std::string response = writeResponse(dir, "hall.wav");
  const Channels in = input();
  const Channels want = vst2Render(response, kSwitches, 44100.0f, in);
  for (bool loadWhileInactive : {false, true}) {
    SCOPED_TRACE(loadWhileInactive ? "loaded while inactive" : "loaded before");
    Instance lv2;
    apply(lv2, kSwitches);
    lv2.settle();
    if (!loadWhileInactive) {
      lv2.sendResponse(response);
      lv2.settle();
    }
    lilv_instance_deactivate(lv2.lilv());
    if (loadWhileInactive) {
      // As a restore of a state that names it does: in the call, outside run().
      const std::filesystem::path saved = dir.path() / "state";
      std::filesystem::create_directories(saved);
      {
        Instance other;
        other.sendResponse(response);
        other.settle();
        saveState(other, saved, false);
      }
      restoreState(lv2, saved);
    }
    lilv_instance_activate(lv2.lilv());
    const Channels got = lv2.render(in, kBlocks);
    EXPECT_GT(peak(got, 16384), 0.01f);
  }
}

// The bundle's main URI is TARN with the zero-latency engine; the fixed-latency engine
// has a URI of its own. Both plug-ins report their true latency from the first run.
TEST_F(Lv2, TheMainPlugInHasNoLatencyAndTheFixedOneHasTarnsLatency) {
  const World& w = World::get();
  ASSERT_NE(w.plugin(true), nullptr);
  const auto name = [](const LilvPlugin* p) {
    LilvNode* n = lilv_plugin_get_name(p);
    std::string text = lilv_node_as_string(n);
    lilv_node_free(n);
    return text;
  };
  EXPECT_EQ(name(w.plugin(true)), "TARN");
  EXPECT_EQ(name(w.plugin(false)), "TARN Fixed Latency");
  for (bool zero : {true, false}) {
    Instance lv2({.zero = zero});
    ASSERT_TRUE(lv2.ok());
    lv2.run(272, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(lv2.latency(), zero ? 0.0f : 16384.0f) << zero;
  }
}

// TARN sounds like the VST 2 build's TARN Zero: the same values and response give the
// same reverb, from the call of its input on. Instances of the zero-latency engine
// start their blocks at offsets of their own, which changes only the rounding.
TEST_F(Lv2, TheMainPlugInSoundsLikeTarnZero) {
  const std::string response = writeResponse(dir, "hall.wav");
  const Channels in = input();
  Instance lv2({.zero = true});
  ASSERT_TRUE(lv2.ok());
  apply(lv2, kShaped);
  lv2.sendResponse(response);
  lv2.settle();
  const Channels got = lv2.render(in, kBlocks);
  const Channels want = vst2Render(response, kShaped, 44100.0f, in, true);
  double error = 0.0, signal = 0.0;
  for (std::size_t c = 0; c < 2; ++c)
    for (std::size_t i = 0; i < want[c].size(); ++i) {
      const double d = static_cast<double>(got[c][i]) - want[c][i];
      error += d * d;
      signal += static_cast<double>(want[c][i]) * want[c][i];
    }
  ASSERT_GT(signal, 1.0);
  EXPECT_LT(10.0 * std::log10(error / signal), -120.0);
  EXPECT_GT(peak(want, 0), 0.01f);
}


// A host that collects a session's files names a link in its state folder: the file the
// link leads to is the response, so the editor lists the response's own folder.
TEST_F(Lv2, AStateThatNamesALinkLoadsTheFileItLeadsTo) {
  const std::string response = writeResponse(dir, "hall.wav");
  const std::filesystem::path link = dir.path() / "state" / "hall.wav";
  std::filesystem::create_directories(link.parent_path());
  std::filesystem::create_symlink(response, link);
  Instance lv2;
  ASSERT_TRUE(lv2.ok());
  const auto* state = static_cast<const LV2_State_Interface*>(
      lilv_instance_get_extension_data(lv2.lilv(), LV2_STATE__interface));
  ASSERT_NE(state, nullptr);
  struct Saved {
    std::string path;
    LV2_URID key, type;
  } saved{link.string(), lv2.id(tarn::lv2::kResponseUri), lv2.id(LV2_ATOM__Path)};
  const auto retrieve = [](LV2_State_Handle h, std::uint32_t key, std::size_t* size,
                           std::uint32_t* type, std::uint32_t* flags) -> const void* {
    const auto* s = static_cast<const Saved*>(h);
    if (key != s->key) return nullptr;
    *size = s->path.size() + 1;
    *type = s->type;
    *flags = LV2_STATE_IS_POD;
    return s->path.c_str();
  };
  ASSERT_EQ(state->restore(lv2.handle(), retrieve, &saved, 0, lv2.features()), LV2_STATE_SUCCESS);
  lv2.settle();
  lv2.settle();
  ASSERT_FALSE(lv2.notified().empty());
  EXPECT_EQ(lv2.notified().back(), std::filesystem::canonical(response).string());
}

// The factory presets: six for each plug-in, found as hosts find them, each naming a room
// of the library in the bundle and setting the ports; restored, the room plays.
TEST_F(Lv2, FactoryPresetsLoadTheLibrarysRooms) {
  World& w = World::get();
  LilvNode* presetClass = lilv_new_uri(w.world(), LV2_PRESETS__Preset);
  LilvNode* label = lilv_new_uri(w.world(), LILV_NS_RDFS "label");
  const auto portOf = [](std::int32_t parameter) {
    return static_cast<std::uint32_t>(tarn::lv2::portOfParameter(parameter));
  };
  for (bool zero : {false, true}) {
    SCOPED_TRACE(zero ? "TARN" : "TARN Fixed Latency");
    const LilvPlugin* plugin = w.plugin(zero);
    LilvNodes* presets = lilv_plugin_get_related(plugin, presetClass);
    ASSERT_EQ(lilv_nodes_size(presets), std::size(tarn::lv2::kPresets));
    std::vector<std::string> labels;
    Instance lv2({.zero = zero});
    LILV_FOREACH(nodes, it, presets) {
      const LilvNode* preset = lilv_nodes_get(presets, it);
      lilv_world_load_resource(w.world(), preset);
      LilvNodes* names = lilv_world_find_nodes(w.world(), preset, label, nullptr);
      ASSERT_NE(names, nullptr);
      labels.emplace_back(lilv_node_as_string(lilv_nodes_get_first(names)));
      lilv_nodes_free(names);
      SCOPED_TRACE(labels.back());
      const tarn::lv2::Lv2Preset* facts = nullptr;
      for (const auto& p : tarn::lv2::kPresets)
        if (labels.back() == p.label) facts = &p;
      ASSERT_NE(facts, nullptr);
      LilvState* state = lilv_state_new_from_world(w.world(), w.urids().map(), preset);
      ASSERT_NE(state, nullptr);
      PortValues values{&lv2};
      lilv_state_restore(state, lv2.lilv(), setPortValue, &values, 0, lv2.features());
      lilv_state_free(state);
      lv2.settle();
      lv2.settle();
      ASSERT_FALSE(lv2.notified().empty());
      const std::filesystem::path file = lv2.notified().back();
      EXPECT_EQ(file.filename(), facts->file);
      EXPECT_TRUE(std::filesystem::is_regular_file(file)) << file;
      EXPECT_EQ(std::filesystem::canonical(file.parent_path()),
                std::filesystem::canonical(std::filesystem::path(bundlePath()) / "responses"));
      EXPECT_EQ(lv2.port(portOf(param::Delay)), facts->predelayMs);
      EXPECT_EQ(lv2.port(portOf(param::Wet)), facts->wetDb);
      if (zero) {
        // The room plays from the call of its input on, once the new response has taken
        // over from the one before (the engine fades its input over to it).
        Channels click(2, std::vector<float>(2 * 4096, 0.0f));
        click[0][4096] = 0.5f;
        EXPECT_GT(peak(lv2.render(click, {1024}), 4096 + 1), 1e-3f);
      }
    }
    lilv_nodes_free(presets);
    std::sort(labels.begin(), labels.end());
    EXPECT_EQ(labels, (std::vector<std::string>{"Chamber", "Hall", "Large Church", "Plate",
                                                "Small Room", "Studio"}));
  }
  lilv_node_free(label);
  lilv_node_free(presetClass);
}
