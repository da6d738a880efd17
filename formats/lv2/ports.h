// What the LV2 build adds to the parameter table: the bundle's URIs, the port layout,
// and for every parameter a user sets its port's symbol, name and unit. The .ttl
// generator, the plug-in adapter, the UI adapter and the tests all read this one table,
// so the ports a host sees and the values the adapter hands the instance cannot drift
// apart.
//
// The instance keeps the normalised 0..1 values that VST 2 hosts set; a port carries the
// value in the unit a host shows (dB, ms, %): the parameter table's plain value, by the
// parameter's law (plugin/parameters.h). portValue and normalisedValue convert with the
// table's laws, exact both ways wherever a float port can be, so an LV2 host and a VST 2
// host that set the same values hear the same samples; the one unit of LV2's own is the
// host's enabled port, the table's Bypass inverted. The build checks that every port
// agrees with the table: the ports are made from it (kPortFacts adds what only LV2
// says), one for every value of the table, with its law, symbol and title.
//
// Threads: everything here is plain data and pure functions; any thread, no allocation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "plugin/parameters.h"

namespace tarn::lv2 {

// The project's own URIs: .invalid is reserved for names that never resolve.
inline constexpr const char* kPluginUri = "https://tarn-reverb.invalid/plugins/tarn";
inline constexpr const char* kFixedPluginUri = "https://tarn-reverb.invalid/plugins/tarn-fixed";
inline constexpr const char* kUiUri = "https://tarn-reverb.invalid/plugins/tarn#ui";
inline constexpr const char* kProjectUri = "https://tarn-reverb.invalid/";

// The bundle's two plug-ins, in one binary, with one UI. TARN itself, under the main
// URI, has the zero-latency engine: its reverb starts in the call of its input, so a
// singer can monitor through it while recording, and a host has nothing to
// compensate. "TARN Fixed Latency", under the second URI, has the engine of the VST 2
// plug-in TARN (16384 samples of latency), whose sound it gives sample for sample.
// Two URIs rather than a mode port: an instance's engine and the prepared form its
// store builds are made with the instance, and a latency that changes under a running
// session must be compensated anew, which hosts do late or not at all.
struct Lv2Product {
  const char* uri;
  const char* name;
  bool zeroLatency;
};
inline constexpr Lv2Product kProducts[] = {
    {kPluginUri, "TARN", true},
    {kFixedPluginUri, "TARN Fixed Latency", false},
};
// The response: a patch:writable parameter whose value is an atom:Path, and the key of
// the saved state.
inline constexpr const char* kResponseUri = "https://tarn-reverb.invalid/plugins/tarn#response";

// The longest path a patch:Set may name, with its terminating NUL; longer ones are
// refused. The atom ports ask the host for room for one such message: the sequence's and
// the event's headers, the object with its property key, and the path (a few dozen bytes
// besides the path; the rest is to spare).
inline constexpr std::uint32_t kMaxPathBytes = 4096;
inline constexpr std::uint32_t kAtomPortMinimumSize = kMaxPathBytes + 512;

inline constexpr const char* kPluginBinary = "tarn.so";
inline constexpr const char* kUiBinary = "tarn_ui.so";

// Port indices: the audio, the two atom ports, the latency, then one control input per
// entry of kControlPorts in its order.
enum Port : std::uint32_t {
  kInLeft = 0,
  kInRight = 1,
  kOutLeft = 2,
  kOutRight = 3,
  kControl = 4,   // atom input: patch:Set and patch:Get of the response
  kNotify = 5,    // atom output: patch:Set of the response in force
  kLatency = 6,   // control output, lv2:latency
  kFirstControl = 7,
};

// How a port shows a normalised value: the table's law (ValueLaw), or the enabled port.
enum class PortUnit : std::uint8_t {
  LinearDb,  // a linear gain 0..1 in dB, -100 dB ("-oo dB") standing for silence
  FaderDb,   // a position of the 30 dB fader law (scaleGain30): -69 dB .. 0 dB
  Milliseconds,  // 0..300 ms
  Percent,       // 0..100 %
  Toggle,        // 0 or 1, passed through unchanged
  Enabled,       // 0 or 1, inverted: the host's lv2:enabled port, 1 while the parameter is 0
};

// The table's law of a unit (the enabled port's is the switch it inverts).
constexpr ValueLaw lawOf(PortUnit unit) {
  switch (unit) {
    case PortUnit::LinearDb:
      return ValueLaw::LinearDb;
    case PortUnit::FaderDb:
      return ValueLaw::FaderDb;
    case PortUnit::Milliseconds:
      return ValueLaw::Milliseconds;
    case PortUnit::Percent:
      return ValueLaw::Percent;
    case PortUnit::Toggle:
    case PortUnit::Enabled:
      return ValueLaw::Switch;
  }
  return ValueLaw::Stored;
}

// The groups a generic UI shows the controls in.
enum class PortGroup : std::uint8_t { Levels, Shape, Width, EQ, Switches };
inline constexpr std::size_t kNumPortGroups = 5;
struct PortGroupInfo {
  const char* symbol;  // the group resource is kGroupUriBase + symbol
  const char* name;
};
inline constexpr PortGroupInfo kPortGroups[kNumPortGroups] = {
    {"levels", "Levels"}, {"shape", "Response shape"}, {"width", "Stereo width"},
    {"eq", "Equaliser"},  {"switches", "Switches"},
};
inline constexpr const char* kGroupUriBase = "https://tarn-reverb.invalid/plugins/tarn#group-";
inline constexpr const char* kAudioInGroupUri = "https://tarn-reverb.invalid/plugins/tarn#in";
inline constexpr const char* kAudioOutGroupUri = "https://tarn-reverb.invalid/plugins/tarn#out";

// A port default of the table's own (kTableDefault), or one of the port's, in normalised
// units.
inline constexpr float kTableDefault = -1.0f;

struct ControlPort {
  std::int32_t parameter;  // index in the parameter table
  const char* symbol;
  const char* name;
  PortUnit unit;
  PortGroup group;
  // A host's generic UI starts a new instance at the port's default. An EQ point whose
  // gain stays at the table's lowest value would cut the wet path the moment a user sets
  // its position, so the EQ gains start at 0 dB: a point at position 0 is off whatever
  // its gain, and the sound of the defaults is the same.
  float defaultValue = kTableDefault;
  const char* comment = nullptr;
  // Value texts a host shows at these port values (at most two).
  struct ScalePoint {
    const char* label = nullptr;
    float value = 0.0f;
  };
  ScalePoint points[2] = {};
};

// The port default of an entry, in normalised units.
float normalisedDefault(const ControlPort& port);

inline constexpr std::int32_t kNumControlPorts = 28;

// What the ports' texts share.
inline constexpr const char* kWetComment =
    "0 dB is the make-up gain in force: -20 dB with Autogain off, the response's own with "
    "Autogain on";
inline constexpr ControlPort::ScalePoint kSilence{"-oo dB", -100.0f};
inline constexpr ControlPort::ScalePoint kMono{"mono", 0.0f};
inline constexpr ControlPort::ScalePoint kStereo{"as recorded", 100.0f};
inline constexpr ControlPort::ScalePoint kOff{"off", 0.0f};

// What LV2 says of a port beyond the table's facts: its group, a default and a comment
// of its own, value texts, and where it differs from the table its own symbol and name
// (null: the table's symbol and title). One entry per value of the table, in the order
// of the table's indices.
struct PortFacts {
  std::int32_t parameter;
  PortGroup group;
  float defaultValue = kTableDefault;
  const char* comment = nullptr;
  ControlPort::ScalePoint points[2] = {};
  const char* symbol = nullptr;
  const char* name = nullptr;
};
inline constexpr PortFacts kPortFacts[kNumControlPorts] = {
    {param::Dry, PortGroup::Levels, kTableDefault, nullptr, {kSilence}},
    // Its name tells what its 0 dB is.
    {param::Wet, PortGroup::Levels, kTableDefault, kWetComment, {kSilence}, nullptr,
     "Wet (0 dB = make-up gain)"},
    {param::AttackLevel, PortGroup::Shape},
    {param::AttackTime, PortGroup::Shape},
    {param::Envelope, PortGroup::Shape},
    {param::Length, PortGroup::Shape},
    {param::Delay, PortGroup::Shape},
    {param::StereoRouting, PortGroup::Width, kTableDefault, nullptr, {kMono, kStereo}},
    {param::Stereo, PortGroup::Width, kTableDefault, nullptr, {kMono, kStereo}},
    {param::FirstEQ + 0, PortGroup::EQ, kTableDefault, nullptr, {kOff}},
    {param::FirstEQ + 1, PortGroup::EQ, 1.0f},
    {param::FirstEQ + 2, PortGroup::EQ, kTableDefault, nullptr, {kOff}},
    {param::FirstEQ + 3, PortGroup::EQ, 1.0f},
    {param::FirstEQ + 4, PortGroup::EQ, kTableDefault, nullptr, {kOff}},
    {param::FirstEQ + 5, PortGroup::EQ, 1.0f},
    {param::FirstEQ + 6, PortGroup::EQ, kTableDefault, nullptr, {kOff}},
    {param::FirstEQ + 7, PortGroup::EQ, 1.0f},
    {param::FirstEQ + 8, PortGroup::EQ, kTableDefault, nullptr, {kOff}},
    {param::FirstEQ + 9, PortGroup::EQ, 1.0f},
    {param::FirstEQ + 10, PortGroup::EQ, kTableDefault, nullptr, {kOff}},
    {param::FirstEQ + 11, PortGroup::EQ, 1.0f},
    {param::FirstEQ + 12, PortGroup::EQ, kTableDefault, nullptr, {kOff}},
    {param::FirstEQ + 13, PortGroup::EQ, 1.0f},
    {param::FirstEQ + 14, PortGroup::EQ, kTableDefault, nullptr, {kOff}},
    {param::FirstEQ + 15, PortGroup::EQ, 1.0f},
    // The host's own bypass (lv2:enabled): it sets this port instead of stopping the
    // plug-in, so the latency stays reported and the session stays aligned. A new
    // symbol, since the value is inverted: a session saved with the old "bypass" port
    // comes back enabled.
    {param::Bypass, PortGroup::Switches, kTableDefault, nullptr, {}, "enabled", "Enabled"},
    {param::MuteDry, PortGroup::Switches},
    {param::Autogain, PortGroup::Switches},
};

// The unit of a parameter's port: the table's law, or the enabled port for the
// parameter a host may use as its bypass.
constexpr PortUnit unitOf(const ParameterInfo& info) {
  if (info.flags & kBypass) return PortUnit::Enabled;
  switch (info.law) {
    case ValueLaw::LinearDb:
      return PortUnit::LinearDb;
    case ValueLaw::FaderDb:
      return PortUnit::FaderDb;
    case ValueLaw::Milliseconds:
      return PortUnit::Milliseconds;
    case ValueLaw::Percent:
      return PortUnit::Percent;
    case ValueLaw::Switch:
    case ValueLaw::Stored:
      return PortUnit::Toggle;
  }
  return PortUnit::Toggle;
}

consteval std::array<ControlPort, kNumControlPorts> buildControlPorts() {
  std::array<ControlPort, kNumControlPorts> ports{};
  for (std::size_t i = 0; i < ports.size(); ++i) {
    const PortFacts& f = kPortFacts[i];
    const ParameterInfo& info = parameterInfo(f.parameter);
    ports[i] = {f.parameter,    f.symbol ? f.symbol : info.symbol, f.name ? f.name : info.title,
                unitOf(info),   f.group,
                f.defaultValue, f.comment,
                {f.points[0], f.points[1]}};
  }
  return ports;
}

// The control ports, in the order of the table's indices.
inline constexpr std::array<ControlPort, kNumControlPorts> kControlPorts = buildControlPorts();

inline constexpr std::uint32_t kNumPorts = kFirstControl + kNumControlPorts;

// The table's indices ascend, so each parameter has at most one port, and every
// parameter with a value (all but the response's path cells and checksum) has one.
consteval bool ascendingParameters() {
  for (std::size_t i = 1; i < kControlPorts.size(); ++i)
    if (kControlPorts[i - 1].parameter >= kControlPorts[i].parameter) return false;
  return true;
}
static_assert(ascendingParameters());
static_assert(kNumControlPorts == kNumValues);

// One port for every value of the table, in its order.
consteval bool portsAreTheTables() {
  for (std::size_t i = 0; i < kControlPorts.size(); ++i)
    if (kControlPorts[i].parameter != kValueIndices[i]) return false;
  return true;
}
static_assert(portsAreTheTables());
static_assert(kControlPorts.front().parameter == param::Dry);
static_assert(kControlPorts.back().parameter == param::Autogain);
static_assert(kControlPorts[9].parameter == param::FirstEQ &&
              kControlPorts[9 + param::NumEQ - 1].parameter == param::FirstEQ + param::NumEQ - 1);
static_assert(param::Autogain < param::CheckSum, "the path's cells and checksum have no port");

// The port of a parameter, or -1 when it has none.
constexpr std::int32_t portOfParameter(std::int32_t parameter) {
  for (std::size_t i = 0; i < kControlPorts.size(); ++i)
    if (kControlPorts[i].parameter == parameter)
      return static_cast<std::int32_t>(kFirstControl + i);
  return -1;
}
// The entry of a control port, or null for the other ports.
constexpr const ControlPort* controlPort(std::uint32_t port) {
  if (port < kFirstControl || port >= kNumPorts) return nullptr;
  return &kControlPorts[port - kFirstControl];
}

struct PortRange {
  float minimum;
  float maximum;
};
PortRange portRange(PortUnit unit);

// The port value of a normalised value (clamped to 0..1 first, as the instance does).
float portValue(PortUnit unit, float normalised);
// The normalised value of a port value (clamped to the port's range first): of the
// floats whose port value is exactly `port`, the one nearest the law's inverse; where
// no float maps exactly onto `port`, the law's inverse itself.
float normalisedValue(PortUnit unit, float port);

}  // namespace tarn::lv2
