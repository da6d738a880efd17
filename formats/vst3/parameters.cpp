#include "formats/vst3/parameters.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "formats/vst3/com.h"
#include "plugin/parameters.h"

namespace tarn::vst3 {
namespace {

bool hasValue(std::int32_t index) {
  if (index < 0 || index >= kNumParams) return false;
  const ParamAction a = tarn::parameterInfo(index).action;
  return a != ParamAction::Reserved && a != ParamAction::CheckSum && a != ParamAction::FileName;
}

bool isSwitch(std::int32_t index) {
  const ParamAction a = tarn::parameterInfo(index).action;
  return a == ParamAction::BypassSwitch || a == ParamAction::MuteDrySwitch ||
         a == ParamAction::AutogainSwitch;
}

}  // namespace

std::int32_t parameterCount() {
  std::int32_t n = 0;
  for (std::int32_t i = 0; i < kNumParams; ++i) n += hasValue(i) ? 1 : 0;
  return n;
}

std::int32_t parameterAt(std::int32_t k) {
  if (k < 0) return -1;
  for (std::int32_t i = 0; i < kNumParams; ++i)
    if (hasValue(i) && k-- == 0) return i;
  return -1;
}

bool isParameter(::vst3::ParamID id) {
  return id < static_cast<::vst3::ParamID>(kNumParams) && hasValue(static_cast<std::int32_t>(id));
}

bool keepsValue(std::int32_t index) { return hasValue(index); }

void describe(std::int32_t index, ::vst3::ParameterInfo& info) {
  info = {};
  info.id = static_cast<::vst3::ParamID>(index);
  copyText16(info.title, 128, tarn::parameterInfo(index).name);
  copyText16(info.shortTitle, 128, tarn::parameterInfo(index).name);
  info.stepCount = isSwitch(index) ? 1 : 0;
  info.defaultNormalizedValue = static_cast<double>(tarn::parameterInfo(index).defaultValue);
  info.unitId = ::vst3::kRootUnitId;
  info.flags = ::vst3::kCanAutomate;
  if (index == param::Bypass) info.flags |= ::vst3::kIsBypass;
}

float storedValue(std::int32_t index, double normalized) {
  if (!(normalized >= 0.0)) normalized = 0.0;
  if (normalized > 1.0) normalized = 1.0;
  if (isSwitch(index)) return normalized >= 0.5 ? 1.0f : 0.0f;
  return static_cast<float>(normalized);
}

double toPlain(std::int32_t index, double normalized) {
  if (isSwitch(index)) return static_cast<double>(storedValue(index, normalized));
  return normalized < 0.0 ? 0.0 : normalized > 1.0 ? 1.0 : normalized;
}
double toNormalized(std::int32_t index, double plain) { return toPlain(index, plain); }

std::string valueText(std::int32_t index, double normalized) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(storedValue(index, normalized)));
  return text;
}

bool parseText(std::int32_t, const std::string& text, double& normalized) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end == text.c_str()) return false;
  normalized = v;
  return true;
}

}  // namespace tarn::vst3
