#include "dsp/levels.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// Both fader laws: `range` dB over the travel, the last dB of it stretched by
// `steep` so that the bottom of the fader falls away quickly.
float scaleGain(float p, float range, float steep) {
  float a = (1.0f - p) * range;
  if (a > range) a = range;
  const float knee = range - 1.0f;
  if (a > knee) a = knee + (a - knee) * steep;
  // 1 / 10^(a/20) as an exponential in double precision: far more precise than
  // the float result, and cheap enough for the preparation's per-sample use.
  constexpr double kLn10Over20 = 0.11512925464970228420;  // ln(10) / 20
  const double gain = std::exp(-static_cast<double>(a) * kLn10Over20);
  return flushDenormal(static_cast<float>(gain));
}

}  // namespace

std::string dbTenthsText(const char* sign, std::int32_t tenths) {
  std::string s = sign;
  s += intToText(tenths / 10);
  s += '.';
  s += intToText(tenths % 10);
  s += " dB";
  return s;
}

float scaleGain30(float p) { return scaleGain(p, 30.0f, 40.0f); }

float scaleGain60(float p) { return scaleGain(p, 60.0f, 80.0f); }

std::string scaleText30(float p) {
  float t = 1.0f - p;
  t = t * 30.0f;
  t = t * 10.0f;
  if (t > 290.0f) return "-oo dB";
  if (t == 0.0f) return "0 dB";
  return dbTenthsText("-", static_cast<std::int32_t>(roundHalfEven(t)));
}

std::string gainToDbText(float g) {
  if (g == 0.0f) g = 1e-16f;
  const long double tenths = std::log10(1.0L / static_cast<long double>(g)) * 200.0L;
  // Attenuations beyond the integer range are far below the "-oo dB" limit.
  if (!(tenths < 2.0e9L)) return "-oo dB";
  if (!(tenths > -2.0e9L)) return "+oo dB";
  const auto r = static_cast<std::int32_t>(tenths);  // truncates toward zero
  if (r == 0) return "0 dB";
  if (r > 1000) return "-oo dB";
  if (r < 0) return dbTenthsText("+", -r);
  return dbTenthsText("-", r);
}

std::string floatToSciText(long double x) {
  if (std::isnan(x)) return " NAN";
  if (std::isinf(x)) return x < 0 ? "-INF" : " INF";
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 14);
  *res.ptr = '\0';
  // buf now reads [-]d.ddddddddddddddde(+|-)xx[x...]
  const char* p = buf;
  std::string s;
  if (*p == '-') {
    s += '-';
    ++p;
  } else {
    s += ' ';
  }
  const char* e = std::strchr(p, 'e');
  // The leading digit, a point, the fraction. The point is written here, since the
  // C++ library of the Windows builds formats long doubles through printf, which
  // puts in the locale's decimal separator.
  s += *p++;
  while (p < e && (*p < '0' || *p > '9')) ++p;
  s += '.';
  s.append(p, static_cast<std::size_t>(e - p));
  s += 'E';
  ++e;
  s += *e++;  // exponent sign
  const std::size_t digits = std::strlen(e);
  for (std::size_t k = digits; k < 4; ++k) s += '0';
  s += e;
  return s;
}

std::string intToText(std::int32_t n) {
  char buf[16];
  const auto res = std::to_chars(buf, buf + sizeof buf, n);
  return std::string(buf, res.ptr);
}
