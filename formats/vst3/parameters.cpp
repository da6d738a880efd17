/*
 * Translates between the host's parameter ids and normalised doubles and the plugin's table
 * indices and stored floats. Values from the host are first clamped and snapped to a stored value,
 * and only then turned into plain numbers or text, so both describe what the plugin will use.
 */
#include "formats/vst3/parameters.h"

#include "formats/vst3/com.h"
#include "plugin/parameters.h"

namespace tarn::vst3 {

std::int32_t parameterCount() { return kNumValues; }

std::int32_t parameterAt(std::int32_t k) {
  return k >= 0 && k < kNumValues ? kValueIndices[static_cast<std::size_t>(k)] : -1;
}

bool isParameter(::vst3::ParamID id) {
  // The range is checked first, while the id is still unsigned, so the cast cannot yield a
  // negative index.
  return id < static_cast<::vst3::ParamID>(kNumParams) && hasValue(static_cast<std::int32_t>(id));
}

bool keepsValue(std::int32_t index) { return hasValue(index); }

void describe(std::int32_t index, ::vst3::ParameterInfo& info) {
  const tarn::ParameterInfo& p = tarn::parameterInfo(index);
  // Cleared first, because the flags below are only added with or.
  info = {};
  info.id = static_cast<::vst3::ParamID>(index);
  copyText16(info.title, 128, p.title);
  copyText16(info.shortTitle, 128, p.shortTitle);
  copyText16(info.units, 128, unitText(index));
  info.stepCount = tarn::stepCount(index);
  info.defaultNormalizedValue = static_cast<double>(p.defaultValue);
  info.unitId = ::vst3::kRootUnitId;
  if (p.flags & kAutomatable) info.flags |= ::vst3::kCanAutomate;
  if (p.flags & kBypass) info.flags |= ::vst3::kIsBypass;
}

float storedValue(std::int32_t index, double normalized) {
  // Written so that NaN fails the comparison and becomes 0.0.
  if (!(normalized >= 0.0)) normalized = 0.0;
  if (normalized > 1.0) normalized = 1.0;
  // A parameter of n steps takes step floor(v * (n + 1)) of a host's value v: a
  // switch is on from the middle up.
  if (isToggle(index)) return normalized >= 0.5 ? 1.0f : 0.0f;
  return static_cast<float>(normalized);
}

double toPlain(std::int32_t index, double normalized) {
  return static_cast<double>(plainValue(index, storedValue(index, normalized)));
}

double toNormalized(std::int32_t index, double plain) {
  // The qualifier matters: unqualified, the name would find this namespace's storedValue, which
  // clamps a normalised value instead of converting a plain one.
  return static_cast<double>(tarn::storedValue(index, static_cast<float>(plain)));
}

std::string valueText(std::int32_t index, double normalized) {
  char text[kValueTextBytes];
  const std::size_t n = tarn::valueText(index, storedValue(index, normalized), text, sizeof text);
  return std::string(text, n);
}

bool parseText(std::int32_t index, const std::string& text, double& normalized) {
  float stored = 0.0f;
  // The output is left alone when the text does not parse.
  if (!parseValueText(index, text.c_str(), stored)) return false;
  normalized = static_cast<double>(stored);
  return true;
}

}  // namespace tarn::vst3
