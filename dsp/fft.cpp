// The transform's drivers: the size decides the path (radix-4 passes for powers
// of four from 16 points on, split radix for the other sizes), and the
// bit-reversal permutation puts the result in natural order where asked.
#include "dsp/fft.h"

#include <cstdint>

#include "dsp/fft_internal.h"

namespace fftdetail {
namespace {

// Bit reversal of the order of m = 2^bits complex values, through a table of
// the reversed 8-bit values.
struct ReversedBytes {
  std::uint8_t v[256];
  constexpr ReversedBytes() : v() {
    for (int i = 0; i < 256; ++i) {
      int r = 0;
      for (int b = 0; b < 8; ++b)
        if (i & (1 << b)) r |= 1 << (7 - b);
      v[i] = static_cast<std::uint8_t>(r);
    }
  }
};
constexpr ReversedBytes kReversed;

inline std::uint32_t reverse32(std::uint32_t x) {
  return (static_cast<std::uint32_t>(kReversed.v[x & 0xFF]) << 24) |
         (static_cast<std::uint32_t>(kReversed.v[(x >> 8) & 0xFF]) << 16) |
         (static_cast<std::uint32_t>(kReversed.v[(x >> 16) & 0xFF]) << 8) |
         static_cast<std::uint32_t>(kReversed.v[x >> 24]);
}

inline void swapComplex(float* a, std::int32_t i, std::int32_t j) {
  float tmp[2];
  __builtin_memcpy(tmp, a + 2 * i, sizeof tmp);
  __builtin_memcpy(a + 2 * i, a + 2 * j, sizeof tmp);
  __builtin_memcpy(a + 2 * j, tmp, sizeof tmp);
}

// The index is split into (high 3 bits, middle bits, low 3 bits). Reversal
// maps the 64 values of a middle group g onto those of the group rev(g), with
// high and low parts exchanged and reversed; handling one pair of groups at a
// time touches only 16 cache lines instead of two random ones per exchange.
}  // namespace

void bitReverse(float* a, std::int32_t m) {
  if (m < 4) return;
  int bits = 0;
  while ((1 << bits) < m) ++bits;
  if (bits < 8) {
    const int shift = 32 - bits;
    for (std::int32_t i = 1; i < m - 1; ++i) {
      const auto j = static_cast<std::int32_t>(reverse32(static_cast<std::uint32_t>(i)) >> shift);
      if (i < j) swapComplex(a, i, j);
    }
    return;
  }
  constexpr int kEdge = 3;
  constexpr std::int32_t kTile = 1 << kEdge;
  const int midBits = bits - 2 * kEdge;
  const int midShift = 32 - midBits;
  const int highShift = midBits + kEdge;
  for (std::int32_t g = 0; g < (1 << midBits); ++g) {
    const auto rg = static_cast<std::int32_t>(reverse32(static_cast<std::uint32_t>(g)) >> midShift);
    if (rg < g) continue;
    for (std::int32_t hi = 0; hi < kTile; ++hi) {
      const std::int32_t rhi = kReversed.v[hi] >> (8 - kEdge);
      for (std::int32_t lo = 0; lo < kTile; ++lo) {
        const std::int32_t rlo = kReversed.v[lo] >> (8 - kEdge);
        const std::int32_t i = (hi << highShift) | (g << kEdge) | lo;
        const std::int32_t j = (rlo << highShift) | (rg << kEdge) | rhi;
        if (g != rg || i < j) swapComplex(a, i, j);
      }
    }
  }
}

}  // namespace fftdetail

namespace {

std::int32_t ensureTables(std::int32_t n, std::int32_t* ip, float* w) {
  std::int32_t nw = ip[0];
  if (n > (nw << 2)) {
    nw = n >> 2;
    makewt(nw, ip, w);
  }
  return nw;
}

// The transform of m points up to its final permutation: the result in
// bit-reversed order.
void transformToBitReversed(std::int32_t m, bool inverse, float* a, const float* w,
                            std::int32_t nw) {
  if (fftdetail::isPowerOfFour(m) && m <= fftdetail::kWholeSweep) {
    fftdetail::radix4Whole(a, m, inverse, false, w, nw);
  } else if (fftdetail::isPowerOfFour(m)) {
    for (std::int32_t st = 0; st < fftdetail::radix4StageCount(m); ++st)
      fftdetail::radix4Stage(a, m, inverse, false, st, w, nw);
  } else {
    fftdetail::splitRadix(a, m, inverse, w, nw);
  }
}

}  // namespace

void cdft(std::int32_t n, std::int32_t isgn, float* a, std::int32_t* ip, float* w) {
  const std::int32_t nw = ensureTables(n, ip, w);
  const std::int32_t m = n >> 1;
  transformToBitReversed(m, isgn >= 0, a, w, nw);
  fftdetail::bitReverse(a, m);
}

void cdftToBitReversed(std::int32_t n, std::int32_t isgn, float* a, std::int32_t* ip, float* w) {
  const std::int32_t nw = ensureTables(n, ip, w);
  transformToBitReversed(n >> 1, isgn >= 0, a, w, nw);
}

void cdftToBitReversedOnTables(std::int32_t n, std::int32_t isgn, float* a, const std::int32_t* ip,
                               const float* w) {
  transformToBitReversed(n >> 1, isgn >= 0, a, w, ip[0]);
}

void cdftFromBitReversedOnTables(std::int32_t n, std::int32_t isgn, float* a,
                                 const std::int32_t* ip, const float* w) {
  const std::int32_t m = n >> 1;
  if (fftdetail::isPowerOfFour(m) && m <= fftdetail::kWholeSweep) {
    fftdetail::radix4Whole(a, m, isgn >= 0, true, w, ip[0]);
    return;
  }
  if (fftdetail::isPowerOfFour(m)) {
    for (std::int32_t st = 0; st < fftdetail::radix4StageCount(m); ++st)
      fftdetail::radix4Stage(a, m, isgn >= 0, true, st, w, ip[0]);
    return;
  }
  fftdetail::bitReverse(a, m);
  transformToBitReversed(m, isgn >= 0, a, w, ip[0]);
  fftdetail::bitReverse(a, m);
}

void cdftFromBitReversed(std::int32_t n, std::int32_t isgn, float* a, std::int32_t* ip, float* w) {
  ensureTables(n, ip, w);
  cdftFromBitReversedOnTables(n, isgn, a, ip, w);
}

std::int32_t cdftPassCount(std::int32_t n) {
  const std::int32_t m = n >> 1;
  return fftdetail::isPowerOfFour(m) ? fftdetail::radix4StageCount(m) : 0;
}

void cdftToBitReversedPass(std::int32_t n, std::int32_t isgn, float* a, const std::int32_t* ip,
                           const float* w, std::int32_t pass) {
  fftdetail::radix4Stage(a, n >> 1, isgn >= 0, false, pass, w, ip[0]);
}

void cdftFromBitReversedPass(std::int32_t n, std::int32_t isgn, float* a, const std::int32_t* ip,
                             const float* w, std::int32_t pass) {
  fftdetail::radix4Stage(a, n >> 1, isgn >= 0, true, pass, w, ip[0]);
}

void bitReverseOrder(std::int32_t n, float* a) { fftdetail::bitReverse(a, n >> 1); }
