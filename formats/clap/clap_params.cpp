#include "formats/clap/clap_params.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "plugin/parameters.h"

namespace tarn::clapparams {
namespace {

bool hasValue(std::int32_t index) {
  const ParamAction a = parameterInfo(index).action;
  return a != ParamAction::Reserved && a != ParamAction::CheckSum && a != ParamAction::FileName;
}

bool isSwitch(std::int32_t index) {
  const ParamAction a = parameterInfo(index).action;
  return a == ParamAction::BypassSwitch || a == ParamAction::MuteDrySwitch ||
         a == ParamAction::AutogainSwitch;
}

struct List {
  std::array<std::int32_t, kNumParams> ids{};
  std::uint32_t size = 0;
};

const List& list() {
  static const List l = [] {
    List r;
    for (std::int32_t i = 0; i < kNumParams; ++i)
      if (hasValue(i)) r.ids[r.size++] = i;
    return r;
  }();
  return l;
}

void copyText(char* out, std::size_t capacity, const char* text) {
  if (!out || capacity == 0) return;
  std::size_t n = std::strlen(text);
  if (n >= capacity) n = capacity - 1;
  std::memcpy(out, text, n);
  out[n] = '\0';
}

}  // namespace

std::uint32_t count() { return list().size; }

std::int32_t idAt(std::uint32_t n) { return n < list().size ? list().ids[n] : -1; }

bool exposed(clap_id id) {
  return id < static_cast<clap_id>(kNumParams) && hasValue(static_cast<std::int32_t>(id));
}

bool info(clap_id id, clap_param_info_t& out) {
  if (!exposed(id)) return false;
  const auto index = static_cast<std::int32_t>(id);
  std::memset(&out, 0, sizeof out);
  out.id = id;
  out.flags = CLAP_PARAM_IS_AUTOMATABLE;
  if (isSwitch(index)) out.flags |= CLAP_PARAM_IS_STEPPED;
  if (index == param::Bypass) out.flags |= CLAP_PARAM_IS_BYPASS;
  out.cookie = nullptr;
  copyText(out.name, sizeof out.name, parameterInfo(index).name);
  out.min_value = 0.0;
  out.max_value = 1.0;
  out.default_value = static_cast<double>(parameterInfo(index).defaultValue);
  return true;
}

float normalisedOf(clap_id, double plain) {
  if (!(plain >= 0.0)) return 0.0f;
  if (plain > 1.0) return 1.0f;
  return static_cast<float>(plain);
}

double plainOf(clap_id, float normalised) { return static_cast<double>(normalised); }

bool valueToText(clap_id id, double plain, char* text, std::uint32_t capacity) {
  if (!exposed(id) || !text || capacity == 0) return false;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.4f", static_cast<double>(normalisedOf(id, plain)));
  copyText(text, capacity, buffer);
  return true;
}

bool textToValue(clap_id id, const char* text, double& plain) {
  if (!exposed(id) || !text) return false;
  double v = 0.0;
  const char* end = text + std::strlen(text);
  const auto r = std::from_chars(text, end, v);
  if (r.ec != std::errc()) return false;
  plain = static_cast<double>(normalisedOf(id, v));
  return true;
}

}  // namespace tarn::clapparams
