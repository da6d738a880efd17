// The one table of the plug-in's 173 host parameters: index, name, default and
// what a set does. setParameter, getParameterName, the program record and the
// editor all read it.
#pragma once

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

struct ParameterInfo {
  const char* name;
  float defaultValue;
  ParamAction action;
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

// Any thread. Indices outside 0..172 give the reserved entry.
const ParameterInfo& parameterInfo(std::int32_t index);

inline bool hasCell(std::int32_t index) {
  return parameterInfo(index).action != ParamAction::Reserved;
}

}  // namespace tarn
