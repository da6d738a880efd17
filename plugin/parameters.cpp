#include "plugin/parameters.h"

#include <cmath>
#include <cstring>

namespace tarn {
namespace {

float clamp(float v, float lo, float hi) {
  if (!(v >= lo)) return lo;  // below, or not a number
  return v > hi ? hi : v;
}

// The law itself, in double precision, rounded once.
float forward(ValueLaw law, float v) {
  const double x = static_cast<double>(v);
  switch (law) {
    case ValueLaw::LinearDb: {
      const double db = x > 0.0 ? 20.0 * std::log10(x) : kSilenceDb;
      return static_cast<float>(db < kSilenceDb ? kSilenceDb : db);
    }
    case ValueLaw::FaderDb: {
      // The attenuation of scaleGain30's law, rounded once (the law's own float steps
      // would give neighbouring values one plain value more often).
      double a = (1.0 - x) * 30.0;
      if (a > 29.0) a = 29.0 + (a - 29.0) * 40.0;
      return static_cast<float>(-a);
    }
    case ValueLaw::Milliseconds:
      return static_cast<float>(x * kDelayRangeMs);
    case ValueLaw::Percent:
      return static_cast<float>(x * 100.0);
    case ValueLaw::Stored:
    case ValueLaw::Switch:
      return v;
  }
  return v;
}

double inverse(ValueLaw law, float p) {
  const double y = static_cast<double>(p);
  switch (law) {
    case ValueLaw::LinearDb:
      return y <= kSilenceDb ? 0.0 : std::pow(10.0, y / 20.0);
    case ValueLaw::FaderDb: {
      double a = -y;
      if (a > 29.0) a = 29.0 + (a - 29.0) / 40.0;
      return 1.0 - a / 30.0;
    }
    case ValueLaw::Milliseconds:
      return y / kDelayRangeMs;
    case ValueLaw::Percent:
      return y / 100.0;
    case ValueLaw::Stored:
    case ValueLaw::Switch:
      return y;
  }
  return y;
}

// To the nearest integer, halves to even (the default rounding mode).
long long rounded(double x) { return static_cast<long long>(std::nearbyint(x)); }

bool isEQPosition(std::int32_t index) {
  return index >= param::FirstEQ && index < param::FirstEQ + param::NumEQ &&
         (index - param::FirstEQ) % 2 == 0;
}

// --- writing ---------------------------------------------------------------------------

// Appends within a fixed buffer, always terminated; what does not fit is cut.
struct TextOut {
  char* text;
  std::size_t capacity;
  std::size_t length = 0;

  void put(char c) {
    if (length + 1 < capacity) text[length++] = c;
  }
  void put(const char* s) {
    while (*s) put(*s++);
  }
  void finish() {
    if (capacity > 0) text[length < capacity ? length : capacity - 1] = '\0';
  }
};

// A fixed-point number with `decimals` places, given as the number times 10^decimals.
void putFixed(TextOut& out, long long units, int decimals) {
  if (units < 0) {
    out.put('-');
    units = -units;
  }
  long long scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  char digits[24];
  int n = 0;
  long long whole = units / scale;
  do {
    digits[n++] = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole > 0);
  while (n > 0) out.put(digits[--n]);
  if (decimals == 0) return;
  out.put('.');
  long long fraction = units % scale;
  for (long long s = scale / 10; s > 0; s /= 10) {
    out.put(static_cast<char>('0' + fraction / s));
    fraction %= s;
  }
}

// --- reading ---------------------------------------------------------------------------

bool isSpace(char c) { return c == ' ' || c == '\t'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `s` starts with `word` (compared without case); moves past it.
bool takeWord(const char*& s, const char* word) {
  const char* p = s;
  for (; *word; ++word, ++p)
    if (lower(*p) != *word) return false;
  s = p;
  return true;
}

void skipSpaces(const char*& s) {
  while (isSpace(*s)) ++s;
}

// A decimal number: digits with at most one "." or ",". At most 18 significant digits
// are kept; the value is their integer divided once by a power of ten.
bool takeNumber(const char*& s, double& value) {
  long long mantissa = 0;
  int kept = 0, fractionDigits = 0, digits = 0;
  bool point = false;
  for (;; ++s) {
    const char c = *s;
    if (c >= '0' && c <= '9') {
      ++digits;
      if (kept < 18) {
        mantissa = mantissa * 10 + (c - '0');
        if (mantissa > 0) ++kept;
        if (point) ++fractionDigits;
      } else if (!point) {
        return false;  // far beyond every range
      }
    } else if ((c == '.' || c == ',') && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return false;
  double scale = 1.0;
  for (int i = 0; i < fractionDigits; ++i) scale *= 10.0;
  value = static_cast<double>(mantissa) / scale;
  return true;
}

}  // namespace

// --- laws ----------------------------------------------------------------------------------

PlainRange plainRange(ValueLaw law) {
  switch (law) {
    case ValueLaw::LinearDb:
      return {static_cast<float>(kSilenceDb), 0.0f};
    case ValueLaw::FaderDb:
      return {-69.0f, 0.0f};
    case ValueLaw::Milliseconds:
      return {0.0f, static_cast<float>(kDelayRangeMs)};
    case ValueLaw::Percent:
      return {0.0f, 100.0f};
    case ValueLaw::Stored:
    case ValueLaw::Switch:
      return {0.0f, 1.0f};
  }
  return {0.0f, 1.0f};
}

float plainValue(ValueLaw law, float stored) { return forward(law, clamp(stored, 0.0f, 1.0f)); }

float storedValue(ValueLaw law, float plain) {
  const PlainRange range = plainRange(law);
  plain = clamp(plain, range.minimum, range.maximum);
  const float guess = clamp(static_cast<float>(inverse(law, plain)), 0.0f, 1.0f);
  if (forward(law, guess) == plain) return guess;
  // The inverse in double precision lands within a few floats of the value whose
  // plain value is `plain`; the nearest such float wins, the lower one at a tie.
  float below = guess, above = guess;
  for (int step = 0; step < 8; ++step) {
    below = std::nextafter(below, -1.0f);
    above = std::nextafter(above, 2.0f);
    if (below >= 0.0f && forward(law, below) == plain) return below;
    if (above <= 1.0f && forward(law, above) == plain) return above;
  }
  return guess;
}

PlainRange plainRange(std::int32_t index) { return plainRange(parameterInfo(index).law); }

float plainValue(std::int32_t index, float stored) {
  return plainValue(parameterInfo(index).law, stored);
}

float storedValue(std::int32_t index, float plain) {
  return storedValue(parameterInfo(index).law, plain);
}

// --- texts ---------------------------------------------------------------------------------

const char* unitText(std::int32_t index) {
  if (!hasValue(index)) return "";
  switch (parameterInfo(index).law) {
    case ValueLaw::LinearDb:
    case ValueLaw::FaderDb:
      return "dB";
    case ValueLaw::Milliseconds:
      return "ms";
    case ValueLaw::Percent:
      return "%";
    case ValueLaw::Stored:
    case ValueLaw::Switch:
      return "";
  }
  return "";
}

std::size_t valueText(std::int32_t index, float stored, char* text, std::size_t capacity) {
  TextOut out{text, capacity};
  const ValueLaw law = hasValue(index) ? parameterInfo(index).law : ValueLaw::Stored;
  const float v = clamp(stored, 0.0f, 1.0f);
  const float plain = plainValue(law, v);
  if (law == ValueLaw::Stored) {
    putFixed(out, rounded(static_cast<double>(v) * 10000.0), 4);
  } else if (law == ValueLaw::Switch && (v == 0.0f || v == 1.0f)) {
    out.put(v == 1.0f ? "on" : "off");
  } else if (law == ValueLaw::Switch) {
    // A host's value between the ends; never shown as an end, which has its word.
    long long hundredths = rounded(static_cast<double>(v) * 100.0);
    hundredths = hundredths < 1 ? 1 : (hundredths > 99 ? 99 : hundredths);
    putFixed(out, hundredths, 2);
  } else if (law == ValueLaw::LinearDb && plain <= static_cast<float>(kSilenceDb)) {
    out.put("-oo dB");
  } else if (isEQPosition(index) && v == 0.0f) {
    out.put("off");
  } else {
    long long tenths = rounded(static_cast<double>(plain) * 10.0);
    // A value beside an end that has a word of its own keeps a number that reads
    // back as itself: a gain just above silence, a point just on.
    if (law == ValueLaw::LinearDb && tenths <= -1000) tenths = -999;
    if (isEQPosition(index) && tenths < 1) tenths = 1;
    putFixed(out, tenths, 1);
    out.put(' ');
    out.put(unitText(index));
  }
  out.finish();
  return out.length;
}

bool parseValueText(std::int32_t index, const char* text, float& stored) {
  if (!text) return false;
  const ValueLaw law = hasValue(index) ? parameterInfo(index).law : ValueLaw::Stored;
  const PlainRange range = plainRange(law);
  const char* s = text;
  skipSpaces(s);
  double plain = 0.0;
  const bool dbLaw = law == ValueLaw::LinearDb || law == ValueLaw::FaderDb;
  if ((law == ValueLaw::Switch || isEQPosition(index)) && takeWord(s, "off")) {
    plain = 0.0;
  } else if (law == ValueLaw::Switch && takeWord(s, "on")) {
    plain = 1.0;
  } else {
    bool negative = false;
    if (*s == '-' || *s == '+') negative = *s++ == '-';
    if (negative && dbLaw && (takeWord(s, "oo") || takeWord(s, "inf"))) {
      plain = static_cast<double>(range.minimum);
    } else {
      if (!takeNumber(s, plain)) return false;
      if (negative) plain = -plain;
    }
    skipSpaces(s);
    const char* unit = unitText(index);
    if (*unit) takeWord(s, unit[0] == 'd' ? "db" : unit);
  }
  skipSpaces(s);
  if (*s != '\0') return false;
  if (plain < static_cast<double>(range.minimum)) plain = static_cast<double>(range.minimum);
  if (plain > static_cast<double>(range.maximum)) plain = static_cast<double>(range.maximum);
  stored = storedValue(law, static_cast<float>(plain));
  return true;
}

}  // namespace tarn
