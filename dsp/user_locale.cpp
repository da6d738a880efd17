#include "dsp/user_locale.h"

#include <cstdio>

#if defined(_WIN32)
#include <windows.h>
#else
#include <clocale>
#endif

namespace tarn {

char userDecimalSeparator() {
#if defined(_WIN32)
  char buffer[8] = {};
  if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, buffer, sizeof buffer) > 0 &&
      buffer[0] != 0 && buffer[1] == 0)
    return buffer[0];
  return '.';
#else
  const std::lconv* conv = std::localeconv();
  return (conv && conv->decimal_point && conv->decimal_point[0]) ? conv->decimal_point[0] : '.';
#endif
}

void formatUserDecimal(double value, int decimals, char* out, std::size_t size) {
  if (size == 0) return;
  std::snprintf(out, size, "%.*f", decimals, value);
  // The C runtime writes the separator of its own locale, which need not be the
  // user's (inside a plug-in on Windows it is always the C locale's point).
  const char separator = userDecimalSeparator();
  for (char* c = out; *c; ++c)
    if (*c == '.' || *c == ',') *c = separator;
}

}  // namespace tarn
