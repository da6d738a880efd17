/*
 * Answers a host's parameter questions from the shared table and keeps no state. The host walks
 * positions with count and idAt, then passes the id it got to the other calls. Those check it with
 * exposed before they index the table.
 */
#include "formats/clap/clap_params.h"

#include <cstring>

#include "plugin/parameters.h"

namespace tarn::clapparams {
namespace {

// Cuts to capacity - 1 bytes and terminates: with capacity 4, "120.0 ms" becomes "120". Capacity
// must be at least 1, since 0 - 1 would wrap.
void copyText(char* out, std::size_t capacity, const char* text) {
  std::size_t n = std::strlen(text);
  if (n >= capacity) n = capacity - 1;
  std::memcpy(out, text, n);
  out[n] = '\0';
}

}  // namespace

std::uint32_t count() { return static_cast<std::uint32_t>(kValueIndices.size()); }

std::int32_t idAt(std::uint32_t n) { return n < kValueIndices.size() ? kValueIndices[n] : -1; }

// The unsigned range test comes first, so a huge id never reaches the signed cast or hasValue.
bool exposed(clap_id id) {
  return id < static_cast<clap_id>(kNumParams) && hasValue(static_cast<std::int32_t>(id));
}

bool info(clap_id id, clap_param_info_t& out) {
  if (!exposed(id)) return false;
  const auto index = static_cast<std::int32_t>(id);
  const ParameterInfo& p = parameterInfo(index);
  // The flags are only OR-ed in below, so they must start at zero.
  std::memset(&out, 0, sizeof out);
  out.id = id;
  if (isAutomatable(index)) out.flags |= CLAP_PARAM_IS_AUTOMATABLE;
  if (isToggle(index)) out.flags |= CLAP_PARAM_IS_STEPPED;
  if (p.flags & kBypass) out.flags |= CLAP_PARAM_IS_BYPASS;
  out.cookie = nullptr;
  copyText(out.name, sizeof out.name, p.title);
  // The EQ's sixteen values in a group of their own.
  const bool eq = index >= param::FirstEQ && index < param::FirstEQ + param::NumEQ;
  copyText(out.module, sizeof out.module, eq ? "EQ" : "");
  out.min_value = 0.0;
  out.max_value = 1.0;
  out.default_value = static_cast<double>(p.defaultValue);
  return true;
}

float storedOf(double value) {
  // Negated because every comparison with NaN is false; value < 0.0 would let it through.
  if (!(value >= 0.0)) return 0.0f;  // below, or not a number
  if (value > 1.0) return 1.0f;
  return static_cast<float>(value);
}

bool valueToText(clap_id id, double value, char* text, std::uint32_t capacity) {
  if (!exposed(id) || !text || capacity == 0) return false;
  char buffer[kValueTextBytes];
  // The value is clamped first, so 1.7 reads as 1.0 does.
  valueText(static_cast<std::int32_t>(id), storedOf(value), buffer, sizeof buffer);
  copyText(text, capacity, buffer);
  return true;
}

bool textToValue(clap_id id, const char* text, double& value) {
  if (!exposed(id) || !text) return false;
  float stored = 0.0f;
  if (!parseValueText(static_cast<std::int32_t>(id), text, stored)) return false;
  value = static_cast<double>(stored);
  return true;
}

}  // namespace tarn::clapparams
