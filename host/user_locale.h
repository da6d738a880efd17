// The user's decimal separator, for the texts that the host shows its user.
#pragma once

namespace tarn {

// Any thread. On Windows the user's regional setting (the C runtime stays in the
// C locale inside a plug-in); elsewhere the locale the host process runs in.
char userDecimalSeparator();

}  // namespace tarn
