// The CLAP parameter list: the table's values a user sets (plugin/parameters.h), with
// the table's index as the id. A CLAP host keeps a parameter's value as the stored
// 0..1 value the instance keeps, passed through unchanged (exact both ways); the texts
// it shows are the table's, with their units ("-6.0 dB", "120.0 ms", "on"). The response
// path's cells and their checksum are VST 2's way of naming a file and are not exposed.
//
// Threads: plain data and pure functions; any thread, no allocation.
#pragma once

#include <cstdint>

#include "formats/clap/clap_abi.h"

namespace tarn::clapparams {

// How many parameters a host sees, and the table index (the id) of the n-th; -1 when n
// is out of range.
std::uint32_t count();
std::int32_t idAt(std::uint32_t n);
// Whether the id names a parameter a host sees.
bool exposed(clap_id id);

// The host's view of an exposed parameter; false for other ids.
bool info(clap_id id, clap_param_info_t& out);

// A host's value clamped to 0..1 (not a number gives 0), as the instance keeps it.
float storedOf(double value);

// The display text of a value (NUL-terminated within `capacity`), and the value of a
// text a user typed, with or without its unit; false for ids that are not exposed and
// for texts that name no value.
bool valueToText(clap_id id, double value, char* text, std::uint32_t capacity);
bool textToValue(clap_id id, const char* text, double& value);

}  // namespace tarn::clapparams
