// The parameters a VST 3 host sees, from the one parameter table: every parameter a
// user sets and a host automates, its table index as its ParamID; not the response's
// path cells or their checksum, which VST 3 keeps in the state instead. A normalised
// VST 3 value is the table's stored value; the plain value and the texts are in the
// unit the table gives (dB, ms, %). Bypass is the host's bypass parameter.
//
// Threads: pure functions; any thread. valueText and parseText allocate.
#pragma once

#include <cstdint>
#include <string>

#include "formats/vst3/vst3.h"

namespace tarn::vst3 {

// The parameters in the order a host lists them.
std::int32_t parameterCount();
// The table index of the k-th parameter, -1 when k is out of range.
std::int32_t parameterAt(std::int32_t k);
// Whether `id` is one of them.
bool isParameter(::vst3::ParamID id);
// Whether a table index carries a value that the state keeps.
bool keepsValue(std::int32_t index);

// For an index of parameterAt: its description for getParameterInfo.
void describe(std::int32_t index, ::vst3::ParameterInfo& info);
// The stored value a normalised host value stands for (a switch takes its two ends).
float storedValue(std::int32_t index, double normalized);
double toPlain(std::int32_t index, double normalized);
double toNormalized(std::int32_t index, double plain);
// The value's text (without its unit, which ParameterInfo carries), and back: false
// when the text says no value.
std::string valueText(std::int32_t index, double normalized);
bool parseText(std::int32_t index, const std::string& text, double& normalized);

}  // namespace tarn::vst3
