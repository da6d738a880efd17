/*
 * Builds the parameter table at compile time and answers lookups by index from it. The table is
 * constant, so parameterInfo needs no lock and the references it returns stay valid for the whole
 * run.
 */
#include "plugin/parameters.h"

#include <array>

namespace tarn {
namespace {

constexpr ParameterInfo kReserved{"reserved", 0.0f, ParamAction::Reserved};

// Position and gain alternate, so entry i belongs to index 16 + i: point 3 has entries 4 and 5,
// indices 20 and 21.
constexpr const char* kEQNames[param::NumEQ] = {
    "FFT EQ1 Position ", "FFT EQ1 gain ", "FFT EQ2 Position ", "FFT EQ2 gain ",
    "FFT EQ3 Position ", "FFT EQ3 gain ", "FFT EQ4 Position ", "FFT EQ4 gain ",
    "FFT EQ5 Position ", "FFT EQ5 gain ", "FFT EQ6 Position ", "FFT EQ6 gain ",
    "FFT EQ7 Position ", "FFT EQ7 gain ", "FFT EQ8 Position ", "FFT EQ8 gain ",
};

constexpr std::array<ParameterInfo, kNumParams> buildTable() {
  std::array<ParameterInfo, kNumParams> t{};
  // Indices not assigned below, such as 2, 3 or 44, keep this entry; without the fill their name
  // would be null.
  for (auto& e : t) e = kReserved;
  t[param::Dry] = {"Dry", 1.0f, ParamAction::DryRamp};
  t[param::Wet] = {"Wet", 0.5f, ParamAction::WetRamp};
  t[param::AttackLevel] = {"Attack Level", 1.0f, ParamAction::Shaping};
  t[param::AttackTime] = {"Attack Time", 0.0f, ParamAction::Shaping};
  t[param::Envelope] = {"Envelope", 0.0f, ParamAction::Shaping};
  t[param::Length] = {"Length", 1.0f, ParamAction::Shaping};
  t[param::Delay] = {"Delay", 0.0f, ParamAction::Delay};
  t[param::StereoRouting] = {"StereoRouting", 1.0f, ParamAction::Stored};
  t[param::Stereo] = {"Stereo", 1.0f, ParamAction::Shaping};
  for (std::int32_t i = 0; i < param::NumEQ; ++i)
    t[static_cast<std::size_t>(param::FirstEQ + i)] = {kEQNames[i], 0.0f, ParamAction::Shaping};
  t[param::Bypass] = {"Bypass", 0.0f, ParamAction::BypassSwitch};
  t[param::MuteDry] = {"Mute Dry", 0.0f, ParamAction::MuteDrySwitch};
  t[param::Autogain] = {"Autogain", 1.0f, ParamAction::AutogainSwitch};
  t[param::CheckSum] = {"CheckSumDoNotTouch", 0.0f, ParamAction::CheckSum};
  // Indices 46 to 172 share one name, so a name alone does not identify a parameter.
  for (std::int32_t i = param::FirstFileName; i <= param::LastFileName; ++i)
    t[static_cast<std::size_t>(i)] = {"FileNameDoNotTouch", 0.0f, ParamAction::FileName};
  return t;
}

constexpr std::array<ParameterInfo, kNumParams> kTable = buildTable();

}  // namespace

const ParameterInfo& parameterInfo(std::int32_t index) {
  // Tested while still signed; hasCell is therefore false for -1 or 173.
  if (index < 0 || index >= kNumParams) return kReserved;
  return kTable[static_cast<std::size_t>(index)];
}

}  // namespace tarn
