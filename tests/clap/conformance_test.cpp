// The checks that strict CLAP hosts and the format's validator make, run on both
// plug-ins of tarn.clap: the library and its factory, the descriptors, the life cycle
// in every order a host may take it, processing with every block size and rate, with
// random and sparse events, parameter texts and values, and the state.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "clap_test_host.h"
#include "plugin/parameters.h"

using namespace claptest;

namespace {

// White noise of the validator's kind.
Channels noise(std::size_t frames, std::uint32_t seed = 1, float level = 1.0f) {
  // The fixed seed makes each call repeatable, so a failing block can be had again. Both channels
  // draw from the one generator in turn, so left and right differ and a swap or a mix of them is
  // not hidden.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-level, level);
  Channels c(2, std::vector<float>(frames));
  for (auto& ch : c)
    for (float& v : ch) v = d(rng);
  return c;
}

// Walks the text by lead bytes: 0xC3 shifted right by 5 is 6, so one continuation byte must
// follow, and 0xE2 shifted by 4 is 14, so two. A null pointer fails and an empty text passes;
// callers that need some text check its length themselves.
bool validUtf8(const char* s) {
  if (!s) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  while (*p) {
    int extra = *p < 0x80 ? 0 : (*p >> 5) == 6 ? 1 : (*p >> 4) == 14 ? 2 : (*p >> 3) == 30 ? 3 : -1;
    if (extra < 0) return false;
    ++p;
    // A text cut off inside a character stops here: its terminator is not of the form 10xxxxxx, so
    // the walk returns before it can step past the end.
    for (; extra > 0; --extra, ++p)
      if ((*p & 0xC0) != 0x80) return false;
  }
  return true;
}

// The faults of a parameter list, as a strict host reads it.
std::vector<std::string> paramInfoFaults(const std::vector<clap_param_info_t>& infos) {
  // Collects faults instead of stopping at the first, so that a caller can go through the whole
  // list; an empty result means the list passed.
  std::vector<std::string> faults;
  std::set<clap_id> ids;
  int bypasses = 0;
  for (const clap_param_info_t& p : infos) {
    const std::string name = p.name;
    // insert().second is false when the id is already in the set, which is how a duplicate is
    // found.
    if (p.id == CLAP_INVALID_ID || !ids.insert(p.id).second) faults.push_back(name + ": id");
    // Written as a negated comparison because a NaN bound makes every comparison false and so
    // counts as a fault; the infinities need the isfinite tests.
    if (!(p.min_value <= p.max_value) || !std::isfinite(p.min_value) || !std::isfinite(p.max_value))
      faults.push_back(name + ": range");
    // Negated for the same reason: a NaN default lies in no range and is reported.
    if (!(p.default_value >= p.min_value && p.default_value <= p.max_value))
      faults.push_back(name + ": default outside the range");
    if ((p.flags & CLAP_PARAM_IS_STEPPED) &&
        (p.min_value != std::round(p.min_value) || p.max_value != std::round(p.max_value)))
      faults.push_back(name + ": stepped with a fractional range");
    if (p.flags & CLAP_PARAM_IS_BYPASS) {
      ++bypasses;
      if (!(p.flags & CLAP_PARAM_IS_STEPPED)) faults.push_back(name + ": bypass not stepped");
    }
    if ((p.flags & CLAP_PARAM_IS_READONLY) &&
        (p.flags & (CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_MODULATABLE)))
      faults.push_back(name + ": read-only and automatable");
    const std::string module = p.module;
    // An empty path is allowed and must be tested first, since front() and back() need at least
    // one character. "a/b" passes; "/a", "a/" and "a//b" do not.
    if (!module.empty() &&
        (module.front() == '/' || module.back() == '/' || module.find("//") != std::string::npos))
      faults.push_back(name + ": module path");
    if (!validUtf8(p.name) || name.empty()) faults.push_back(name + ": name");
  }
  // No bypass at all is accepted here; only a second one is a fault.
  if (bypasses > 1) faults.push_back("more than one bypass");
  return faults;
}

// A random value of a parameter, as a fuzzing host picks it; stepped ones are whole.
double randomValue(const clap_param_info_t& p, std::mt19937& rng) {
  // The distribution needs min_value <= max_value, one of the rules paramInfoFaults() checks.
  std::uniform_real_distribution<double> d(p.min_value, p.max_value);
  double v = d(rng);
  // Rounding cannot leave the range as long as the ends are whole numbers: on 0 to 1, 0.4 becomes
  // 0 and 0.6 becomes 1.
  if (p.flags & CLAP_PARAM_IS_STEPPED) v = std::round(v);
  return v;
}

// Each test gets a new fixture and with it a new host, so faults and counters do not leak between
// tests. GetParam() is the id of the plug-in under test.
class Conformance : public ::testing::TestWithParam<const char*> {
 protected:
  // The macro leaves the function by a return, so it must stand directly in a void function. A
  // skip or a fatal failure in SetUp keeps the test body from running, and the tests can rely on a
  // loaded library.
  void SetUp() override { CLAP_REQUIRE_LIBRARY(); }
  void TearDown() override {
    // Runs after the body's instances are gone, so a rule broken during their destruction is
    // reported too. ADD_FAILURE does not stop the loop, and each recorded fault gets its own line.
    for (const std::string& f : host_.hostFaults()) ADD_FAILURE() << "host rule broken: " << f;
  }
  // Instances keep a reference to the host and the plug-in gets a pointer to its table, so it must
  // outlive them; as a fixture member it does, because they are locals of the test body.
  Host host_;
};

// --- the library ---------------------------------------------------------------------------

TEST(ClapLibrary, EntryFactoryAndDescriptors) {
  CLAP_REQUIRE_LIBRARY();
  const clap_plugin_entry_t* entry = Library::get().entry();
  EXPECT_GE(entry->clap_version.major, 1u);
  // A second init is counted, and a deinit of it leaves the library working.
  ASSERT_TRUE(entry->init(Library::get().path().c_str()));
  entry->deinit();
  const clap_plugin_factory_t* f = Library::get().factory();
  ASSERT_NE(f, nullptr);
  for (int i = 0; i < 10; ++i) {
    const std::string id = "foo-factory-" + std::to_string(i);
    EXPECT_EQ(entry->get_factory(id.c_str()), nullptr) << id;
  }
  ASSERT_EQ(f->get_plugin_count(f), 2u);
  // The index equal to the count is the first one out of range and must give null, not a read past
  // the table.
  EXPECT_EQ(f->get_plugin_descriptor(f, 2), nullptr);
  std::set<std::string> ids;
  for (std::uint32_t i = 0; i < 2; ++i) {
    const clap_plugin_descriptor_t* d = f->get_plugin_descriptor(f, i);
    ASSERT_NE(d, nullptr);
    EXPECT_GE(d->clap_version.major, 1u);
    ASSERT_TRUE(validUtf8(d->id) && validUtf8(d->name));
    EXPECT_TRUE(ids.insert(d->id).second) << "duplicate id " << d->id;
    EXPECT_STREQ(d->vendor, "ZQRT");
    EXPECT_TRUE(validUtf8(d->version) && std::strlen(d->version) > 0);
    std::vector<std::string> features;
    // The feature list ends with a null pointer; the test of p also lets a missing list through,
    // which then fails the comparison below as an empty vector.
    for (const char* const* p = d->features; p && *p; ++p) {
      EXPECT_TRUE(validUtf8(*p));
      features.push_back(*p);
    }
    // Vectors compare in order, so a reordered feature list fails as well.
    EXPECT_EQ(features, (std::vector<std::string>{"audio-effect", "reverb", "stereo"})) << d->id;
  }
  // The set comparison ignores order; the two name checks after it fix which plug-in stands at
  // which index.
  EXPECT_EQ(ids, (std::set<std::string>{kTarnId, kZeroId}));
  EXPECT_STREQ(f->get_plugin_descriptor(f, 0)->name, "TARN");
  EXPECT_STREQ(f->get_plugin_descriptor(f, 1)->name, "TARN Zero");
}

// The ids tried are near misses. TARN's id is itself the beginning of TARN Zero's, so a factory
// that compared only a prefix would hand out the wrong plug-in.
TEST(ClapLibrary, OnlyExactIdsCreatePlugins) {
  CLAP_REQUIRE_LIBRARY();
  Host host;
  for (const std::string& id : {std::string(kTarnId) + "x1", std::string(kZeroId) + " ",
                                std::string("invalid.tarn-reverb"), std::string("")}) {
    Instance i(host, id.c_str());
    EXPECT_FALSE(i.created()) << "'" << id << "'";
  }
  // This test has no fixture to report faults, so it looks itself. A call to get_extension, or a
  // request to the host, from inside create_plugin would be recorded here even though no instance
  // came of it.
  EXPECT_TRUE(host.hostFaults().empty());
}

// --- the instance's identity and ports ---------------------------------------------------

TEST_P(Conformance, DescriptorPortsAndExtensions) {
  // The constructor only calls create_plugin; init is a separate step and has to come before any
  // extension is asked for.
  Instance i(host_, GetParam());
  ASSERT_TRUE(i.created());
  ASSERT_TRUE(i.init());
  const clap_plugin_t* p = i.plugin();
  const clap_plugin_factory_t* f = Library::get().factory();
  const clap_plugin_descriptor_t* d = nullptr;
  // Finds the factory's descriptor by id and not by position, so the comparison below holds for
  // either plug-in. The texts are compared, not the pointers.
  for (std::uint32_t k = 0; k < 2; ++k)
    if (std::strcmp(f->get_plugin_descriptor(f, k)->id, GetParam()) == 0)
      d = f->get_plugin_descriptor(f, k);
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(p->desc->id, d->id);
  EXPECT_STREQ(p->desc->name, d->name);
  EXPECT_STREQ(p->desc->version, d->version);
  EXPECT_NE(p->on_main_thread, nullptr);
  // Called though the plug-in may not have requested a callback; it has to put up with that.
  p->on_main_thread(p);

  const auto* ports = i.ext<clap_plugin_audio_ports_t>(CLAP_EXT_AUDIO_PORTS);
  ASSERT_NE(ports, nullptr);
  for (const bool input : {true, false}) {
    ASSERT_EQ(ports->count(p, input), 1u);
    clap_audio_port_info_t info{};
    ASSERT_TRUE(ports->get(p, 0, input, &info));
    EXPECT_NE(info.id, CLAP_INVALID_ID);
    EXPECT_EQ(info.channel_count, 2u);
    EXPECT_STREQ(info.port_type, "stereo");
    EXPECT_EQ(info.flags & CLAP_AUDIO_PORT_IS_MAIN, CLAP_AUDIO_PORT_IS_MAIN);
    EXPECT_EQ(info.flags & (CLAP_AUDIO_PORT_SUPPORTS_64BITS | CLAP_AUDIO_PORT_PREFERS_64BITS), 0u);
    EXPECT_EQ(info.in_place_pair, 0u);  // the other direction's port 0
    // Each direction has one port, so index 1 is out of range and must be refused.
    EXPECT_FALSE(ports->get(p, 1, input, &info));
  }
  for (const char* id :
       {CLAP_EXT_PARAMS, CLAP_EXT_STATE, CLAP_EXT_LATENCY, CLAP_EXT_TAIL, CLAP_EXT_RENDER})
    EXPECT_NE(p->get_extension(p, id), nullptr) << id;
  for (const char* id : {CLAP_EXT_NOTE_PORTS, "clap.audio-ports-config", "clap.unknown"})
    EXPECT_EQ(p->get_extension(p, id), nullptr) << id;
  const auto* render = i.ext<clap_plugin_render_t>(CLAP_EXT_RENDER);
  // The plug-in must accept both render modes and refuse a value that is neither, such as 7.
  EXPECT_FALSE(render->has_hard_realtime_requirement(p));
  EXPECT_TRUE(render->set(p, CLAP_RENDER_OFFLINE));
  EXPECT_TRUE(render->set(p, CLAP_RENDER_REALTIME));
  EXPECT_FALSE(render->set(p, 7));
  EXPECT_TRUE(paramInfoFaults(i.paramInfos()).empty());
}

TEST_P(Conformance, LatencyIsToldInActivate) {
  Instance i(host_, GetParam());
  ASSERT_TRUE(i.ok());
  ASSERT_TRUE(i.activate());
  const auto* latency = i.ext<clap_plugin_latency_t>(CLAP_EXT_LATENCY);
  // The latency is counted in frames, and the same number is expected at 44100 and at 48000 below.
  const std::uint32_t expected = std::strcmp(GetParam(), kTarnId) == 0 ? 16384u : 0u;
  EXPECT_EQ(latency->get(i.plugin()), expected);
  // Ten activations in a row ask for no restart (a host would loop for ever).
  for (int k = 0; k < 10; ++k) {
    // CLAP allows activate only on an inactive plug-in, so each round deactivates first.
    i.deactivate();
    ASSERT_TRUE(i.activate(48000.0));
    EXPECT_EQ(latency->get(i.plugin()), expected);
  }
  const auto calls = host_.calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "request_restart"), 0);
  // Eleven activations have run by now, the first one and ten in the loop, so the limit is one
  // notice for each.
  EXPECT_LE(host_.latencyChanges(), 11);

  // A host that answers by activating the plug-in anew, inside the call: told once.
  Host eager;
  Instance j(eager, GetParam());
  ASSERT_TRUE(j.ok());
  int reentries = 0;
  // Runs inside the plug-in's own activate call. It uses the plug-in's table directly because
  // Instance::deactivate() would return early, active_ being still false, and Instance::activate()
  // would clear the host's activating flag before the outer call is done.
  eager.onLatencyChanged = [&] {
    if (++reentries > 3) return;  // bounds a failure only
    const clap_plugin_t* p = j.plugin();
    p->deactivate(p);
    EXPECT_TRUE(p->activate(p, 48000.0, 1, 512));
  };
  ASSERT_TRUE(j.activate(48000.0));
  // A second notice from the nested activation would make this 2. The count is 1 for both
  // plug-ins, also for the one whose latency is 0.
  EXPECT_EQ(eager.latencyChanges(), 1);
  EXPECT_EQ(latency->get(j.plugin()), expected);
}

// --- life cycle and processing ---------------------------------------------------------------

TEST_P(Conformance, LifeCycleOrdersAndRepetition) {
  // Destroyed right after create, after init, while active, while processing.
  for (int stage = 0; stage < 4; ++stage) {
    // The instance goes out of scope at the end of each round. Its destructor undoes what the
    // stage reached: at stage 3 it calls stop_processing, then deactivate, then destroy; at stage
    // 0 it calls destroy alone, on an instance that never saw init.
    Instance i(host_, GetParam());
    ASSERT_TRUE(i.created());
    if (stage >= 1) {
      ASSERT_TRUE(i.init());
    }
    if (stage >= 2) {
      ASSERT_TRUE(i.activate());
    }
    if (stage >= 3) {
      ASSERT_TRUE(i.startProcessing());
    }
  }
  // Activation cycles with processing between, and a reset.
  Instance i(host_, GetParam());
  ASSERT_TRUE(i.ok());
  // process() only ever turns these flags to false, so one BlockCheck can gather many blocks and
  // be read once at the end.
  BlockCheck check;
  Channels out;
  for (int cycle = 0; cycle < 3; ++cycle) {
    ASSERT_TRUE(i.activate(44100.0, 1, 512));
    ASSERT_TRUE(i.startProcessing());
    for (int b = 0; b < 3; ++b)
      i.process(noise(512, static_cast<std::uint32_t>(b)), out, nullptr, false, &check);
    // reset is called on the audio thread while processing is on; the next block must be as valid
    // as the ones before.
    i.reset();
    i.process(noise(512, 9), out, nullptr, false, &check);
    i.stopProcessing();
    ASSERT_TRUE(i.startProcessing());
    i.process(noise(100, 8), out, nullptr, false, &check);
    // Processing is still on here; Instance::deactivate() stops it first, so the order the plug-in
    // sees stays legal.
    i.deactivate();
  }
  EXPECT_TRUE(check.ok()) << check.what();
}

TEST_P(Conformance, BasicProcessingOutOfPlaceAndInPlace) {
  // A new instance for each mode, so that the second run does not start with audio left over from
  // the first.
  for (const bool inPlace : {false, true}) {
    Instance i(host_, GetParam());
    ASSERT_TRUE(i.ok());
    ASSERT_TRUE(i.activate());
    ASSERT_TRUE(i.startProcessing());
    BlockCheck check;
    Channels out;
    bool anySound = false;
    for (int b = 0; b < 5; ++b) {
      i.process(noise(512, static_cast<std::uint32_t>(b)), out, nullptr, inPlace, &check);
      anySound =
          anySound || std::any_of(out[0].begin(), out[0].end(), [](float v) { return v != 0.0f; });
    }
    EXPECT_TRUE(check.ok()) << (inPlace ? "in place:" : "out of place:") << check.what();
    // No response is loaded, but the dry path plays once the latency has passed.
    if (std::strcmp(GetParam(), kZeroId) == 0) {
      // Checked for TARN Zero only: five blocks are 2560 frames, less than TARN's latency of
      // 16384, so its dry signal cannot have arrived yet.
      EXPECT_TRUE(anySound);
    }
  }
}

TEST_P(Conformance, SubnormalInputAndSilenceGiveCleanOutput) {
  Instance i(host_, GetParam());
  ASSERT_TRUE(i.ok());
  ASSERT_TRUE(i.activate());
  ASSERT_TRUE(i.startProcessing());
  BlockCheck check;
  Channels out;
  Channels tiny(2, std::vector<float>(512));
  // The values run from the smallest subnormal to 512 times that, still far below the smallest
  // normal float, so every input sample is subnormal. The right channel has the opposite sign.
  for (std::size_t k = 0; k < 512; ++k) {
    tiny[0][k] = std::numeric_limits<float>::denorm_min() * static_cast<float>(k + 1);
    tiny[1][k] = -tiny[0][k];
  }
  // Subnormal input through the dry path at full gain, over the latency and beyond.
  for (int b = 0; b < 50; ++b) i.process(tiny, out, nullptr, false, &check);
  // The 50 blocks make 25600 frames, more than the 16384 of latency, so the tiny input has had
  // time to reach the output, where a subnormal sample fails the check.
  EXPECT_TRUE(check.ok()) << check.what();
  // The validator's sleep pattern: silence, noise, then silence that must stay quiet.
  i.process(Channels(2, std::vector<float>(512)), out, nullptr, false, &check);
  i.process(noise(512), out, nullptr, false, &check);
  // The 38 silent blocks are 19456 frames: the noise block before them passes through a latency of
  // 16384 and leaves several blocks to observe after it.
  for (int b = 0; b < 38; ++b)
    i.process(Channels(2, std::vector<float>(512)), out, nullptr, false, &check);
  EXPECT_TRUE(check.ok()) << check.what();
}

TEST_P(Conformance, EveryRateAndBlockSize) {
  // The list holds common rates, very high ones and fractional ones, so code that expects a whole
  // or a familiar rate is caught.
  const double rates[] = {8000,   22050,  44100,     48000,     88200,     96000,    192000,
                          384000, 768000, 1234.5678, 12345.678, 45678.901, 123456.78};
  for (const double rate : rates) {
    Instance i(host_, GetParam());
    ASSERT_TRUE(i.ok());
    ASSERT_TRUE(i.activate(rate, 1, 512)) << rate;
    ASSERT_TRUE(i.startProcessing());
    BlockCheck check;
    Channels out;
    for (int b = 0; b < 5; ++b)
      i.process(noise(512, static_cast<std::uint32_t>(b)), out, nullptr, false, &check);
    EXPECT_TRUE(check.ok()) << rate << ":" << check.what();
  }
  // Each block is as long as the maximum given to activate. Besides powers of two there are 1, 10,
  // 17 and 2027, which do not fit neatly into an inner block size.
  for (const std::uint32_t max : {1u, 256u, 1024u, 4096u, 16384u, 1536u, 10u, 17u, 2027u}) {
    Instance i(host_, GetParam());
    ASSERT_TRUE(i.ok());
    ASSERT_TRUE(i.activate(44100.0, 1, max));
    ASSERT_TRUE(i.startProcessing());
    BlockCheck check;
    Channels out;
    for (int b = 0; b < 5; ++b)
      i.process(noise(max, static_cast<std::uint32_t>(b)), out, nullptr, false, &check);
    EXPECT_TRUE(check.ok()) << max << ":" << check.what();
  }
  Instance i(host_, GetParam());
  ASSERT_TRUE(i.ok());
  ASSERT_TRUE(i.activate(44100.0, 1, 2048));
  ASSERT_TRUE(i.startProcessing());
  std::mt19937 rng(5);
  BlockCheck check;
  Channels out;
  for (int b = 0; b < 20; ++b) {
    // About one block in five has a single frame; the others have 1 to 2048. The length is never 0
    // and never above the activated maximum, and in-place and separate buffers alternate on the
    // same instance.
    const std::size_t n = rng() % 5 == 0 ? 1 : 1 + rng() % 2048;
    i.process(noise(n, static_cast<std::uint32_t>(b)), out, nullptr, b % 2 == 0, &check);
  }
  EXPECT_TRUE(check.ok()) << check.what();
}

TEST_P(Conformance, TransportNullAndFuzzed) {
  Instance i(host_, GetParam());
  ASSERT_TRUE(i.ok());
  ASSERT_TRUE(i.activate());
  ASSERT_TRUE(i.startProcessing());
  BlockCheck check;
  Channels out;
  // These blocks pass no transport, so the plug-in gets a null pointer and must not read through
  // it.
  for (int b = 0; b < 5; ++b)
    i.process(noise(128, static_cast<std::uint32_t>(b)), out, nullptr, false, &check);
  std::mt19937 rng(3);
  for (int b = 0; b < 80; ++b) {
    clap_event_transport_t t{};
    t.header = {sizeof t, 0, 0, CLAP_EVENT_TRANSPORT, 0};
    // Eight random bits switch each transport flag on or off independently, so fields also arrive
    // without the flag that declares them valid.
    t.flags = static_cast<std::uint32_t>(rng() & 0xFF);
    t.tempo = 20.0 + static_cast<double>(rng() % 300);
    t.song_pos_beats = static_cast<std::int64_t>(rng());
    t.tsig_num = static_cast<std::uint16_t>(1 + rng() % 16);
    t.tsig_denom = 4;
    // Transport events inside the block as well, every few frames.
    EventList events;
    // The step is 1 to 40 frames, so times rise strictly from 0 and stay below 128, as an input
    // list must be sorted and inside the block.
    for (std::uint32_t at = 0; at < 128; at += 1 + static_cast<std::uint32_t>(rng() % 40)) {
      clap_event_transport_t inside = t;
      inside.header.time = at;
      // Only the header is passed, but add() copies header.size bytes, the whole transport event,
      // so the local may go out of scope.
      events.add(inside.header);
    }
    i.process(noise(128, static_cast<std::uint32_t>(b)), out, &events, false, &check, nullptr, &t);
  }
  // The block checks also reject transport events in the output, so a plug-in that echoed its
  // input events would fail here.
  EXPECT_TRUE(check.ok()) << check.what();
}

// --- parameters ---------------------------------------------------------------------------

TEST_P(Conformance, ParameterDefaultsAndTextRoundTrips) {
  Instance i(host_, GetParam());
  ASSERT_TRUE(i.ok());
  const auto infos = i.paramInfos();
  ASSERT_FALSE(infos.empty());
  EXPECT_TRUE(paramInfoFaults(infos).empty());
  const clap_plugin_params_t* params = i.params();
  std::mt19937 rng(2);
  for (const clap_param_info_t& p : infos) {
    // Tolerances are scaled by the range, so they mean the same for each parameter.
    const double range = p.max_value - p.min_value;
    EXPECT_NEAR(i.value(p.id), p.default_value, 1e-4 * range) << p.name;
    // text -> value -> text -> value gives the same text and value, for values at the
    // ends, the default and random ones.
    std::vector<double> values = {p.min_value, p.max_value, p.default_value};
    // With the two ends and the default this makes 23 values for each parameter; the fixed seed
    // keeps them the same from run to run.
    for (int k = 0; k < 20; ++k) values.push_back(randomValue(p, rng));
    for (const double v : values) {
      char text[256];
      // The original v is not compared with what is read back, because a text may round: 0.5 of
      // Wet shows as "-6.0 dB", which may read as a slightly different number. From the first text
      // on, text and value must be stable, and the value exactly so.
      ASSERT_TRUE(params->value_to_text(i.plugin(), p.id, v, text, sizeof text)) << p.name;
      ASSERT_TRUE(validUtf8(text));
      double back = 0.0;
      ASSERT_TRUE(params->text_to_value(i.plugin(), p.id, text, &back))
          << p.name << " '" << text << "'";
      char again[256];
      ASSERT_TRUE(params->value_to_text(i.plugin(), p.id, back, again, sizeof again));
      double backAgain = 0.0;
      ASSERT_TRUE(params->text_to_value(i.plugin(), p.id, again, &backAgain));
      EXPECT_STREQ(text, again) << p.name << " at " << v;
      EXPECT_EQ(back, backAgain) << p.name << " '" << text << "'";
      EXPECT_TRUE(back >= p.min_value && back <= p.max_value) << p.name << " '" << text << "'";
    }
    // A short buffer gets a terminated text; unknown ids and nonsense are refused.
    char small[4] = {'x', 'x', 'x', 'x'};
    // Refusing the short buffer is allowed as well. It was filled with 'x', so a zero found in it
    // can only be one the plug-in wrote.
    if (params->value_to_text(i.plugin(), p.id, p.default_value, small, sizeof small)) {
      EXPECT_NE(std::memchr(small, '\0', sizeof small), nullptr) << p.name;
    }
    double ignored = 0.0;
    EXPECT_FALSE(params->text_to_value(i.plugin(), p.id, "nonsense", &ignored)) << p.name;
  }
  char text[64];
  double v = 0.0;
  EXPECT_FALSE(params->value_to_text(i.plugin(), 172, 0.5, text, sizeof text));
  EXPECT_FALSE(params->get_value(i.plugin(), 45, &v));
  EXPECT_FALSE(params->get_value(i.plugin(), CLAP_INVALID_ID, &v));
}

// The list is the table's values by index, with its titles, switches, bypass and texts.
TEST_P(Conformance, ParametersAreTheTablesValues) {
  Instance i(host_, GetParam());
  ASSERT_TRUE(i.ok());
  const auto infos = i.paramInfos();
  // Fatal on purpose: the loop below indexes both lists with the same k.
  ASSERT_EQ(infos.size(), tarn::kValueIndices.size());
  for (std::size_t k = 0; k < infos.size(); ++k) {
    const clap_param_info_t& p = infos[k];
    const auto index = tarn::kValueIndices[k];
    const tarn::ParameterInfo& t = tarn::parameterInfo(index);
    // The CLAP id is the table's index and not the place in the list, so the two differ wherever
    // the table has entries that are not listed.
    EXPECT_EQ(p.id, static_cast<clap_id>(index));
    EXPECT_STREQ(p.name, t.title);
    EXPECT_EQ(p.min_value, 0.0);
    EXPECT_EQ(p.max_value, 1.0);
    EXPECT_EQ(p.default_value, static_cast<double>(t.defaultValue)) << p.name;
    EXPECT_EQ((p.flags & CLAP_PARAM_IS_STEPPED) != 0, tarn::isToggle(index)) << p.name;
    EXPECT_EQ((p.flags & CLAP_PARAM_IS_BYPASS) != 0, index == tarn::param::Bypass) << p.name;
    EXPECT_TRUE(p.flags & CLAP_PARAM_IS_AUTOMATABLE) << p.name;
    for (const float v : {0.0f, 0.37f, 1.0f}) {
      char mine[64], table[tarn::kValueTextBytes];
      ASSERT_TRUE(i.params()->value_to_text(i.plugin(), p.id, v, mine, sizeof mine));
      tarn::valueText(index, v, table, sizeof table);
      EXPECT_STREQ(mine, table);
    }
  }
  char text[64];
  // Pins one text outright, as the loop above only compares the plug-in with the table: 20 *
  // log10(0.5) is -6.02, shown with one decimal.
  i.params()->value_to_text(i.plugin(), tarn::param::Wet, 0.5, text, sizeof text);
  EXPECT_STREQ(text, "-6.0 dB");
}

// Random values set through flush on an inactive instance and through process on another
// give the same values; events with cookies or in a foreign space behave as the rules say.
TEST_P(Conformance, ParameterEventsThroughFlushAndProcess) {
  std::mt19937 rng(4);
  // Three instances of the same plug-in: a takes the values by flush, b by process, and c the
  // foreign and the cookie events. The infos read from a serve all three.
  Instance a(host_, GetParam()), b(host_, GetParam()), c(host_, GetParam());
  ASSERT_TRUE(a.ok() && b.ok() && c.ok());
  const auto infos = a.paramInfos();
  EventList events;
  std::map<clap_id, double> sent;
  for (const clap_param_info_t& p : infos) {
    sent[p.id] = randomValue(p, rng);
    events.value(0, p.id, sent[p.id]);
  }
  // Instance a is not active, so flush() makes this call on the main thread.
  a.flush(events);
  // The host keeps one active flag for all its instances. From here on, a rescan of everything
  // asked for by c would be recorded as a fault although c is inactive.
  ASSERT_TRUE(b.activate());
  ASSERT_TRUE(b.startProcessing());
  Channels out;
  BlockCheck check;
  b.process(noise(512), out, &events, false, &check);
  EXPECT_TRUE(check.ok()) << check.what();
  int changed = 0;
  for (const clap_param_info_t& p : infos) {
    const double range = p.max_value - p.min_value;
    // The sent value may be rounded when it is stored, hence the tolerance; the two ways in must
    // then agree exactly.
    EXPECT_NEAR(a.value(p.id), sent[p.id], 1e-5 * range) << p.name;
    EXPECT_EQ(a.value(p.id), b.value(p.id)) << p.name;
    changed += a.value(p.id) != p.default_value;
  }
  // Guards against a test that proves nothing: if the values had stayed at their defaults, a and b
  // would agree anyway.
  EXPECT_GT(changed, static_cast<int>(infos.size()) / 2);

  // The same values in a foreign space change nothing.
  EventList foreign;
  // The events differ from valid ones only in the space id, where 0 is the core space, so the type
  // number must not be trusted alone.
  for (const clap_param_info_t& p : infos) foreign.value(0, p.id, sent[p.id], 0xB33F);
  c.flush(foreign);
  for (const clap_param_info_t& p : infos) EXPECT_EQ(c.value(p.id), p.default_value) << p.name;
  // A cookie the plug-in never gave is not looked at: the id decides.
  EventList cookies;
  static int stranger = 0;
  for (const clap_param_info_t& p : infos) cookies.value(0, p.id, sent[p.id], 0, &stranger);
  // c still has its defaults at this point, so ignoring these events would show as well as
  // following the pointer would.
  c.flush(cookies);
  for (const clap_param_info_t& p : infos) EXPECT_EQ(c.value(p.id), a.value(p.id)) << p.name;
}

// Values beyond the ranges (a modulating host's offsets), not-a-number, ids that are not
// parameters and events at every offset: no crash, clean output, values clamped.
TEST_P(Conformance, ParameterFuzzing) {
  Instance i(host_, GetParam());
  ASSERT_TRUE(i.ok());
  const auto infos = i.paramInfos();
  ASSERT_TRUE(i.activate(44100.0, 1, 1024));
  ASSERT_TRUE(i.startProcessing());
  std::mt19937 rng(6);
  BlockCheck check;
  Channels out;
  for (int set = 0; set < 50; ++set) {
    EventList events;
    for (const clap_param_info_t& p : infos) {
      double v = randomValue(p, rng);
      // The sets take turns: random values inside the range, then the ends, then values shifted by
      // 0.7 of the range. On 0 to 1, 0.9 may become 1.6, which must read back as no more than 1,
      // or 0.2, which is legal.
      if (set % 3 == 1) v = rng() % 2 ? p.min_value : p.max_value;
      if (set % 3 == 2) v += (p.max_value - p.min_value) * (rng() % 2 ? 0.7 : -0.7);
      events.value(0, p.id, v);
    }
    events.value(0, 45, 0.5);  // the checksum: not a parameter here
    events.value(0, 999, 1.0);
    for (int b = 0; b < 5; ++b) {
      // Only the first of the five blocks carries events; the rest run on with the new values, so
      // trouble that shows late is still checked.
      i.process(noise(1024, static_cast<std::uint32_t>(set * 5 + b)), out,
                b == 0 ? &events : nullptr, false, &check);
    }
    for (const clap_param_info_t& p : infos) {
      const double v = i.value(p.id);
      EXPECT_TRUE(v >= p.min_value && v <= p.max_value) << p.name << " = " << v;
    }
  }
  EventList nan;
  // The events sit at frame 3 and not at 0, so the block has begun when they apply. Any finite
  // value is accepted afterwards.
  for (const clap_param_info_t& p : infos) nan.value(3, p.id, std::nan(""));
  i.process(noise(64), out, &nan, false, &check);
  for (const clap_param_info_t& p : infos) EXPECT_TRUE(std::isfinite(i.value(p.id))) << p.name;
  // Events every 1000, 100 and 10 frames inside the blocks.
  for (const std::uint32_t step : {1000u, 100u, 10u}) {
    EventList events;
    // Time is the outer loop so that the list stays sorted. A step of 10 gives 103 moments, 0 to
    // 1020, each with a value for every parameter.
    for (std::uint32_t at = 0; at < 1024; at += step)
      for (const clap_param_info_t& p : infos) events.value(at, p.id, randomValue(p, rng));
    i.process(noise(1024, step), out, &events, false, &check);
  }
  EXPECT_TRUE(check.ok()) << check.what();
}

// --- the state ----------------------------------------------------------------------------

TEST_P(Conformance, StateRoundTrips) {
  std::mt19937 rng(8);
  // 0 moves everything in one call. 23 bytes a call on saving and 17 on loading share no factor,
  // so pieces end at different places and the plug-in must carry on after a partial write or read.
  for (const std::size_t chunk : {std::size_t{0}, std::size_t{23}}) {
    Instance a(host_, GetParam());
    ASSERT_TRUE(a.ok());
    const auto infos = a.paramInfos();
    EventList events;
    for (const clap_param_info_t& p : infos) events.value(0, p.id, randomValue(p, rng));
    a.flush(events);
    std::vector<std::uint8_t> saved;
    ASSERT_TRUE(a.save(saved, chunk));
    // A new instance has default values, so equal values below can only come from the load.
    Instance b(host_, GetParam());
    ASSERT_TRUE(b.ok());
    // The flush above, or the previous round, may have asked for a rescan already; clearing just
    // before the load ties the check below to it.
    host_.clearRescans();
    ASSERT_TRUE(b.load(saved, chunk ? 17 : 0));
    for (const clap_param_info_t& p : infos) EXPECT_EQ(b.value(p.id), a.value(p.id)) << p.name;
    EXPECT_TRUE(host_.rescans() & (CLAP_PARAM_RESCAN_VALUES | CLAP_PARAM_RESCAN_ALL));
    // The same state again, byte for byte; the parameter list is unchanged.
    std::vector<std::uint8_t> again;
    // Written in one go whatever the chunk was, so in the second round this also shows that the
    // pieces add up to the same bytes.
    ASSERT_TRUE(b.save(again));
    EXPECT_EQ(again, saved);
    EXPECT_EQ(b.paramInfos().size(), infos.size());
  }
}

TEST_P(Conformance, BrokenStatesAreRefusedAndChangeNothing) {
  Instance i(host_, GetParam());
  ASSERT_TRUE(i.ok());
  const auto infos = i.paramInfos();
  EventList events;
  std::mt19937 rng(9);
  // Random values instead of the defaults, so that a load which fails but resets or half applies
  // the state is noticed.
  for (const clap_param_info_t& p : infos) events.value(0, p.id, randomValue(p, rng));
  i.flush(events);
  std::map<clap_id, double> before;
  // Read back from the plug-in and not taken from the events, so rounding on the way in cannot
  // disturb the exact comparison later.
  for (const clap_param_info_t& p : infos) before[p.id] = i.value(p.id);
  std::vector<std::uint8_t> good;
  ASSERT_TRUE(i.save(good));

  std::vector<std::vector<std::uint8_t>> broken;
  broken.push_back({});  // empty
  for (const std::size_t n :
       {std::size_t{1}, std::size_t{8}, std::size_t{15}, good.size() / 2, good.size() - 1})
    broken.emplace_back(good.begin(), good.begin() + static_cast<long>(n));  // truncated
  // The altered cases from here on are copies of the good state with one thing changed, so a
  // refusal must be due to that change.
  auto newer = good;
  newer[8] = 2;  // a newer version
  broken.push_back(newer);
  auto longer = good;
  longer.push_back(0);  // more than the fields say
  broken.push_back(longer);
  auto bigCount = good;
  // The length stays that of the good state, so comparing sizes with the original would not tell
  // these two apart.
  bigCount[12] = 0xFF;
  bigCount[13] = 0xFF;
  broken.push_back(bigCount);
  for (int k = 0; k < 3; ++k) {  // a mebibyte of noise, three times
    std::vector<std::uint8_t> noiseBytes(1 << 20);
    for (auto& b : noiseBytes) b = static_cast<std::uint8_t>(rng());
    broken.push_back(noiseBytes);
  }
  host_.clearRescans();
  for (std::size_t k = 0; k < broken.size(); ++k) {
    // Each case is offered whole and in pieces of 17 bytes, so the refusal must not depend on how
    // the stream delivers it.
    EXPECT_FALSE(i.load(broken[k])) << "case " << k;
    EXPECT_FALSE(i.load(broken[k], 17)) << "case " << k << ", in pieces";
  }
  for (const clap_param_info_t& p : infos) EXPECT_EQ(i.value(p.id), before[p.id]) << p.name;
  // A refused state must not make the host read the parameters again, as nothing changed.
  EXPECT_EQ(host_.rescans(), 0u);
  // A state that leaves every value as it is asks for no rescan.
  EXPECT_TRUE(i.load(good));
  EXPECT_EQ(host_.rescans(), 0u);
}

// Runs every Conformance test once for each plug-in. The names are given by hand because the ids
// contain dots and hyphens, which GoogleTest does not allow in a test name.
INSTANTIATE_TEST_SUITE_P(BothPlugins, Conformance, ::testing::Values(kTarnId, kZeroId),
                         [](const auto& test) {
                           return std::string(test.param) == kTarnId ? "Tarn" : "TarnZero";
                         });

}  // namespace
