// The user's decimal separator, for the texts that the user reads: the host's
// parameter display and the response view's length.
#pragma once

#include <cstddef>

namespace tarn {

// Any thread. On Windows the user's regional setting (the C runtime stays in the
// C locale inside a plug-in); elsewhere the locale the host process runs in.
char userDecimalSeparator();

// Any thread; no allocation. Writes `value` with `decimals` digits after the
// separator (at least one digit before it, rounded to nearest) into `out` (`size`
// bytes, null-terminated, cut when too short), with userDecimalSeparator()
// whatever locale the C runtime formats in.
void formatUserDecimal(double value, int decimals, char* out, std::size_t size);

}  // namespace tarn
