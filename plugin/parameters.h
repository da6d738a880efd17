// The one table of the plug-in's 173 host parameters, and everything a format needs to
// show them: setParameter, the program record, the editor, the LV2 ports and every
// other format read their facts here, so that no format keeps a copy of its own.
//
// Values. The instance stores every value as a float in 0..1, the "stored" value
// (VST 2's normalised value, kept in projects and presets as it is). A host of a newer
// format shows a "plain" value in the parameter's unit (dB, ms, %, a switch): plainValue
// and storedValue convert, both ways, by the parameter's law (ValueLaw). They are exact
// where a float can be: a stored value taken to its plain value and back comes back
// unchanged unless a neighbouring float has the same plain value (then the one nearest
// the law's inverse wins), so two hosts of different formats that set the same values
// hear the same samples. A format whose host keeps its own 0..1 value (VST 3, CLAP)
// passes the stored value through unchanged as that value, and uses plainValue only
// for the ranges and texts it shows.
//
// Which parameters a format exposes. Indices come in three kinds:
// - reserved (hasCell false): no value at all; VST 2 answers "reserved" and 0;
// - the response path's 127 cells of two characters and their checksum (hasCell
//   true, hasValue false, flag kHidden): VST 2's way of keeping the path in the
//   parameters. Newer formats keep the path in their own state and expose none of
//   them; the VST 2 adapter owns their cells (plugin/instance.h keeps none);
// - the 28 values a user sets (hasValue true): exposed by every format, each with a
//   title, a short title, a symbol, a law, a default and value texts.
// A format lists what it exposes with `for (i = 0; i < kNumParams; ++i) if
// (hasValue(i))`, or walks kValueIndices; the index is the stable identity of a
// parameter in every format (a VST 3 ParamID, a CLAP param id, the LV2 port is
// kFirstControl plus the position in kValueIndices).
//
// Names. `name` is the VST 2 name, kept character for character (hosts show it and
// match automation by it; the EQ names end in a blank). `title` is the name the
// newer formats show (the editor's captions: "Predelay", "Stereo IN", "EQ3 Gain"),
// `shortTitle` the same in at most 8 characters, `symbol` a lowercase identifier
// that never changes (LV2's port symbol; usable as a key in any format's state).
//
// Flags. kAutomatable: a host may record and play back the value (every value the
// user sets). kToggle: a switch, 0 (off) or 1 (on), and shown as "off" / "on"; the
// instance treats a value between as its rules say (plugin/instance.h), a host with
// a stepped parameter (one step) sends only the two ends. kHidden: see above.
// kBypass: the parameter a host may use as its own bypass.
//
// Programs. A program (a preset, a VST 2 setProgram) applies its values in
// kProgramOrder, the order that decides which ramps and switches fire before the
// response is prepared once at the end; every named index appears there once.
//
// Texts. valueText writes the text a host shows for a stored value (the plain value
// with its unit: "-6.0 dB", "-oo dB", "120.0 ms", "50.0 %", "on", "off"; an EQ
// point's position 0 is "off", the point unused); parseValueText reads such a text
// back, with or without its unit, "." or "," as the decimal point, and answers the
// stored value. Both ignore the locale and every setting of the process, so hosts and
// tests see the same texts everywhere. VST 2 shows its own texts (the stored value
// with two decimals and the label "%"), as it always has: its adapter does not use
// these.
//
// Threads: everything here is plain constexpr data and pure functions: any thread,
// no allocation, no lock, no system call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tarn {

constexpr std::int32_t kNumParams = 173;

// What a set of the parameter does after the value is stored.
enum class ParamAction : std::uint8_t {
  Reserved,     // no cell, nothing happens
  DryRamp,      // restart the dry gain ramp
  WetRamp,      // restart the wet gain ramp
  Shaping,      // prepare the response again
  Delay,        // recompute the predelay in samples
  Stored,       // stored only; the engine reads the cell
  BypassSwitch,
  MuteDrySwitch,
  AutogainSwitch,
  CheckSum,     // file-name check
  FileName,     // two characters of the response path, then the file-name check
};

// The law between a host's plain value and the stored 0..1 value.
enum class ValueLaw : std::uint8_t {
  Stored,        // the stored value itself, 0..1 (the path's cells and checksum)
  LinearDb,      // a linear gain 0..1 in dB, -100 dB standing for silence ("-oo dB")
  FaderDb,       // a position on the 30 dB fader law (scaleGain30): -69 dB .. 0 dB
  Milliseconds,  // 0..300 ms, linear
  Percent,       // 0..100 %, linear
  Switch,        // 0 or 1, passed through unchanged
};

// Flags of a parameter.
inline constexpr std::uint8_t kAutomatable = 1;
inline constexpr std::uint8_t kToggle = 2;
inline constexpr std::uint8_t kHidden = 4;
inline constexpr std::uint8_t kBypass = 8;

struct ParameterInfo {
  const char* name;      // VST 2's name, "reserved" for the reserved indices
  float defaultValue;    // stored value
  ParamAction action;
  const char* title;     // shown by the newer formats; "" where there is no value
  const char* shortTitle;  // at most 8 characters
  const char* symbol;    // lowercase identifier; "" where there is no value
  ValueLaw law;
  std::uint8_t flags;
  std::int16_t programStep;  // position in kProgramOrder; -1 for reserved indices
};

namespace param {
constexpr std::int32_t Dry = 0;
constexpr std::int32_t Wet = 1;
constexpr std::int32_t AttackLevel = 4;
constexpr std::int32_t AttackTime = 5;
constexpr std::int32_t Envelope = 6;
constexpr std::int32_t Length = 7;
constexpr std::int32_t Delay = 8;
constexpr std::int32_t StereoRouting = 12;
constexpr std::int32_t Stereo = 13;
constexpr std::int32_t FirstEQ = 16;  // point n (1..8): position at 14 + 2n, gain at 15 + 2n
constexpr std::int32_t NumEQ = 16;
constexpr std::int32_t Bypass = 41;
constexpr std::int32_t MuteDry = 42;
constexpr std::int32_t Autogain = 43;
constexpr std::int32_t CheckSum = 45;
constexpr std::int32_t FirstFileName = 46;
constexpr std::int32_t NumFileName = 127;
constexpr std::int32_t LastFileName = FirstFileName + NumFileName - 1;  // 172
}  // namespace param

// "Delay" at 1.0: the predelay in milliseconds; the predelay in samples is
// rounded and at most the last tap of the engine's dry delay line.
constexpr double kDelayRangeMs = 300.0;
constexpr std::int32_t kMaxDelaySamples = 16383;
// A dB value at or below this is silence: the stored gain 0, shown "-oo dB".
constexpr double kSilenceDb = -100.0;

// How many values a user sets, and how many indices have a cell.
constexpr std::int32_t kNumValues = 28;
constexpr std::int32_t kNumCells = kNumValues + 1 + param::NumFileName;

namespace detail {

inline constexpr ParameterInfo kReservedInfo{"reserved", 0.0f, ParamAction::Reserved, "", "", "",
                                             ValueLaw::Stored, 0, -1};

// The values a user sets, in the program's order of the first thirteen steps.
struct ValueRow {
  std::int32_t index;
  const char* name;
  float defaultValue;
  ParamAction action;
  const char* title;
  const char* shortTitle;
  const char* symbol;
  ValueLaw law;
  std::uint8_t flags;
};

inline constexpr std::uint8_t kSwitchFlags = kAutomatable | kToggle;

// The program applies these first, in this order (the checksum among them, at its
// step), then the EQ points from the first, then the path's cells in ascending order.
inline constexpr ValueRow kValueRows[] = {
    {param::Wet, "Wet", 0.5f, ParamAction::WetRamp, "Wet", "Wet", "wet", ValueLaw::LinearDb,
     kAutomatable},
    {param::StereoRouting, "StereoRouting", 1.0f, ParamAction::Stored, "Stereo IN", "StereoIn",
     "stereo_in", ValueLaw::Percent, kAutomatable},
    {param::Delay, "Delay", 0.0f, ParamAction::Delay, "Predelay", "Predelay", "predelay",
     ValueLaw::Milliseconds, kAutomatable},
    {param::CheckSum, "CheckSumDoNotTouch", 0.0f, ParamAction::CheckSum, "", "", "",
     ValueLaw::Stored, kHidden},
    {param::Bypass, "Bypass", 0.0f, ParamAction::BypassSwitch, "Bypass", "Bypass", "bypass",
     ValueLaw::Switch, kSwitchFlags | kBypass},
    {param::MuteDry, "Mute Dry", 0.0f, ParamAction::MuteDrySwitch, "Mute Dry", "Mute Dry",
     "mute_dry", ValueLaw::Switch, kSwitchFlags},
    {param::Dry, "Dry", 1.0f, ParamAction::DryRamp, "Dry", "Dry", "dry", ValueLaw::LinearDb,
     kAutomatable},
    {param::Envelope, "Envelope", 0.0f, ParamAction::Shaping, "Envelope", "Envelope", "envelope",
     ValueLaw::Percent, kAutomatable},
    {param::Stereo, "Stereo", 1.0f, ParamAction::Shaping, "Stereo IR", "StereoIR", "stereo_ir",
     ValueLaw::Percent, kAutomatable},
    {param::Length, "Length", 1.0f, ParamAction::Shaping, "Length", "Length", "length",
     ValueLaw::Percent, kAutomatable},
    {param::AttackTime, "Attack Time", 0.0f, ParamAction::Shaping, "Attack Time", "Atk Time",
     "attack_time", ValueLaw::Milliseconds, kAutomatable},
    {param::AttackLevel, "Attack Level", 1.0f, ParamAction::Shaping, "Attack Level", "Atk Lvl",
     "attack_level", ValueLaw::Percent, kAutomatable},
    {param::Autogain, "Autogain", 1.0f, ParamAction::AutogainSwitch, "Autogain", "Autogain",
     "autogain", ValueLaw::Switch, kSwitchFlags},
};
inline constexpr std::int16_t kFirstEQStep = 13;
inline constexpr std::int16_t kFirstFileNameStep = kFirstEQStep + param::NumEQ;

inline constexpr const char* kEQNames[param::NumEQ] = {
    "FFT EQ1 Position ", "FFT EQ1 gain ", "FFT EQ2 Position ", "FFT EQ2 gain ",
    "FFT EQ3 Position ", "FFT EQ3 gain ", "FFT EQ4 Position ", "FFT EQ4 gain ",
    "FFT EQ5 Position ", "FFT EQ5 gain ", "FFT EQ6 Position ", "FFT EQ6 gain ",
    "FFT EQ7 Position ", "FFT EQ7 gain ", "FFT EQ8 Position ", "FFT EQ8 gain ",
};
inline constexpr const char* kEQTitles[param::NumEQ] = {
    "EQ1 Position", "EQ1 Gain", "EQ2 Position", "EQ2 Gain", "EQ3 Position", "EQ3 Gain",
    "EQ4 Position", "EQ4 Gain", "EQ5 Position", "EQ5 Gain", "EQ6 Position", "EQ6 Gain",
    "EQ7 Position", "EQ7 Gain", "EQ8 Position", "EQ8 Gain",
};
inline constexpr const char* kEQShortTitles[param::NumEQ] = {
    "EQ1 Pos", "EQ1 Gain", "EQ2 Pos", "EQ2 Gain", "EQ3 Pos", "EQ3 Gain", "EQ4 Pos", "EQ4 Gain",
    "EQ5 Pos", "EQ5 Gain", "EQ6 Pos", "EQ6 Gain", "EQ7 Pos", "EQ7 Gain", "EQ8 Pos", "EQ8 Gain",
};
inline constexpr const char* kEQSymbols[param::NumEQ] = {
    "eq1_position", "eq1_gain", "eq2_position", "eq2_gain", "eq3_position", "eq3_gain",
    "eq4_position", "eq4_gain", "eq5_position", "eq5_gain", "eq6_position", "eq6_gain",
    "eq7_position", "eq7_gain", "eq8_position", "eq8_gain",
};

consteval std::array<ParameterInfo, kNumParams> buildTable() {
  std::array<ParameterInfo, kNumParams> t{};
  for (auto& e : t) e = kReservedInfo;
  std::int16_t step = 0;
  for (const ValueRow& r : kValueRows)
    t[static_cast<std::size_t>(r.index)] = {r.name,      r.defaultValue, r.action, r.title,
                                            r.shortTitle, r.symbol,      r.law,    r.flags,
                                            step++};
  for (std::int32_t i = 0; i < param::NumEQ; ++i) {
    // Positions are linear in 0..100 %, gains follow the 30 dB fader law.
    const bool gain = i % 2 == 1;
    t[static_cast<std::size_t>(param::FirstEQ + i)] = {
        kEQNames[i],      0.0f,          ParamAction::Shaping,
        kEQTitles[i],     kEQShortTitles[i], kEQSymbols[i],
        gain ? ValueLaw::FaderDb : ValueLaw::Percent, kAutomatable,
        static_cast<std::int16_t>(kFirstEQStep + i)};
  }
  for (std::int32_t i = 0; i < param::NumFileName; ++i)
    t[static_cast<std::size_t>(param::FirstFileName + i)] = {
        "FileNameDoNotTouch", 0.0f, ParamAction::FileName, "", "", "", ValueLaw::Stored, kHidden,
        static_cast<std::int16_t>(kFirstFileNameStep + i)};
  return t;
}

}  // namespace detail

// The table, by index.
inline constexpr std::array<ParameterInfo, kNumParams> kParameterTable = detail::buildTable();

// Any thread. Indices outside 0..172 give the reserved entry.
constexpr const ParameterInfo& parameterInfo(std::int32_t index) {
  if (index < 0 || index >= kNumParams) return detail::kReservedInfo;
  return kParameterTable[static_cast<std::size_t>(index)];
}

// Any thread: whether the index has a cell (every named index: the values, the
// checksum and the path's cells).
constexpr bool hasCell(std::int32_t index) {
  return parameterInfo(index).action != ParamAction::Reserved;
}
// Any thread: whether the index is a value a user sets: exposed by every format,
// shown by the editor, kept by the instance.
constexpr bool hasValue(std::int32_t index) {
  return hasCell(index) && (parameterInfo(index).flags & kHidden) == 0;
}
constexpr bool isToggle(std::int32_t index) { return (parameterInfo(index).flags & kToggle) != 0; }
constexpr bool isAutomatable(std::int32_t index) {
  return (parameterInfo(index).flags & kAutomatable) != 0;
}
// Any thread: the discrete steps between the ends of the range a host shows (1 for a
// switch), 0 for a continuous value.
constexpr std::int32_t stepCount(std::int32_t index) { return isToggle(index) ? 1 : 0; }

// The values a user sets, in ascending index order.
consteval std::array<std::int32_t, kNumValues> buildValueIndices() {
  std::array<std::int32_t, kNumValues> v{};
  std::size_t n = 0;
  for (std::int32_t i = 0; i < kNumParams; ++i)
    if (hasValue(i)) v[n++] = i;
  return v;
}
inline constexpr std::array<std::int32_t, kNumValues> kValueIndices = buildValueIndices();

// Every named index in the order a program applies them.
consteval std::array<std::int32_t, kNumCells> buildProgramOrder() {
  std::array<std::int32_t, kNumCells> order{};
  for (std::int32_t i = 0; i < kNumParams; ++i)
    if (hasCell(i)) order[static_cast<std::size_t>(parameterInfo(i).programStep)] = i;
  return order;
}
inline constexpr std::array<std::int32_t, kNumCells> kProgramOrder = buildProgramOrder();

// The table's own checks, at build time.
consteval bool tableIsWhole() {
  std::int32_t values = 0, cells = 0;
  std::array<bool, kNumCells> seen{};
  for (std::int32_t i = 0; i < kNumParams; ++i) {
    const ParameterInfo& p = parameterInfo(i);
    if (!hasCell(i)) continue;
    ++cells;
    if (hasValue(i)) ++values;
    if (p.programStep < 0 || p.programStep >= kNumCells || seen[p.programStep]) return false;
    seen[p.programStep] = true;
    // A value has its texts and a law; a hidden cell has neither.
    const bool titled = p.title[0] != '\0' && p.symbol[0] != '\0' && p.shortTitle[0] != '\0';
    if (hasValue(i) != titled || hasValue(i) == (p.law == ValueLaw::Stored)) return false;
    if (isToggle(i) != (p.law == ValueLaw::Switch)) return false;
    std::size_t shortLength = 0;
    while (p.shortTitle[shortLength] != '\0') ++shortLength;
    if (shortLength > 8) return false;
  }
  return values == kNumValues && cells == kNumCells;
}
static_assert(tableIsWhole());
static_assert(hasValue(param::Autogain) && !hasValue(param::CheckSum) &&
              !hasValue(param::FirstFileName) && !hasCell(44));

// --- plain values ---------------------------------------------------------------------

struct PlainRange {
  float minimum;
  float maximum;
};
// Any thread: the plain values a host shows, from the stored 0 to the stored 1
// (0..1 for the reserved and hidden indices).
PlainRange plainRange(std::int32_t index);
// Any thread: the plain value of a stored value (clamped to 0..1 first, as the
// instance clamps).
float plainValue(std::int32_t index, float stored);
// Any thread: the stored value of a plain value (clamped to the range first; not a
// number counts as the minimum): of the floats whose plain value is exactly `plain`,
// the one nearest the law's inverse; where none maps exactly onto it, the inverse
// itself.
float storedValue(std::int32_t index, float plain);
// The same by law, for a format that keeps the law beside its own data.
PlainRange plainRange(ValueLaw law);
float plainValue(ValueLaw law, float stored);
float storedValue(ValueLaw law, float plain);

// --- texts ----------------------------------------------------------------------------

// The unit a host shows beside the plain value ("dB", "ms", "%"), "" for switches and
// for the indices without a value.
const char* unitText(std::int32_t index);

// Room enough for any value text with its terminator.
constexpr std::size_t kValueTextBytes = 24;
// Any thread: the text of a stored value, as described above, into `text` (at most
// `capacity` bytes with the terminator; cut to fit). Returns the text's length as
// written. Reserved and hidden indices give the stored value with four decimals.
std::size_t valueText(std::int32_t index, float stored, char* text, std::size_t capacity);
// Any thread: the stored value of a text; false (and `stored` untouched) for a text that
// names no value of the parameter. A number beyond the range is clamped to it.
bool parseValueText(std::int32_t index, const char* text, float& stored);

}  // namespace tarn
