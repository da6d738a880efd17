/*
 * Asks the system's locale data for the decimal separator and falls back to '.' when it gives
 * none.
 */
#include "host/user_locale.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <clocale>
#endif

namespace tarn {

char userDecimalSeparator() {
#if defined(_WIN32)
  char buffer[8] = {};
  // A separator of several chars cannot fit the return type, so "::" gives '.' too.
  if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, buffer, sizeof buffer) > 0 &&
      buffer[0] != 0 && buffer[1] == 0)
    return buffer[0];
  return '.';
#else
  const std::lconv* conv = std::localeconv();
  return (conv && conv->decimal_point && conv->decimal_point[0]) ? conv->decimal_point[0] : '.';
#endif
}

}  // namespace tarn
