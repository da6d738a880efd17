// The CLAP parameter list: every parameter of the table that a user sets (the response's
// path cells and their checksum are TARN's VST 2 way of naming a file and are not
// shown), with the table's index as its id, and the conversions between a host's plain
// value and the normalised value the instance keeps. Everything comes from the table in
// plugin/parameters.h; this file only puts it into CLAP's shapes.
//
// Threads: plain data and pure functions; any thread, no allocation.
#pragma once

#include <cstdint>

#include "formats/clap/clap_abi.h"

namespace tarn::clapparams {

// How many parameters a host sees, and the table index (the id) of the n-th.
std::uint32_t count();
// -1 when n is out of range.
std::int32_t idAt(std::uint32_t n);
// Whether a host may name the id.
bool exposed(clap_id id);

// The host's view of an exposed parameter; false for other ids.
bool info(clap_id id, clap_param_info_t& out);

// A plain value clamped to the parameter's range (not-a-number gives the minimum) and
// turned into the normalised value the instance keeps.
float normalisedOf(clap_id id, double plain);
// The plain value of a normalised one.
double plainOf(clap_id id, float normalised);

// The display text of a plain value (NUL-terminated within `capacity`), and the plain
// value of a text a user typed; false where the text says nothing of the parameter.
bool valueToText(clap_id id, double plain, char* text, std::uint32_t capacity);
bool textToValue(clap_id id, const char* text, double& plain);

}  // namespace tarn::clapparams
