// The transform's tables: the twiddle table w and the bit-reversal seeds ip
// (built once per caller, when a larger size arrives), and the runs of
// twiddles that a pass of a level takes, filled from a slice of w.
#include <algorithm>
#include <cmath>

#include "dsp/fft.h"
#include "dsp/fft_internal.h"
#include "dsp/simd.h"

void makeipt(std::int32_t nw, std::int32_t* ip) {
  ip[2] = 0;
  ip[3] = 16;
  std::int32_t m = 2;
  for (std::int32_t l = nw; l > 32; l >>= 2) {
    const std::int32_t m2 = m << 1;
    const std::int32_t q = m2 << 3;
    for (std::int32_t j = m; j < m2; ++j) {
      const std::int32_t p = ip[j] << 2;
      ip[m + j] = p;
      ip[m2 + j] = p + q;
    }
    m = m2;
  }
}

void makewt(std::int32_t nw, std::int32_t* ip, float* w) {
  // The first transform of a caller settles the processor check too.
  (void)simd::Available();
  ip[0] = nw;
  ip[1] = 1;
  if (nw <= 2) return;
  std::int32_t nwh = nw >> 1;
  const auto delta = static_cast<float>(std::atan(1.0) / nwh);
  const double d = delta;
  w[0] = 1.0f;
  w[1] = static_cast<float>(std::cos(d * nwh));
  if (nwh == 4) {
    w[2] = static_cast<float>(std::cos(d * 2));
    w[3] = static_cast<float>(std::sin(d * 2));
  } else if (nwh > 4) {
    makeipt(nw, ip);
    w[2] = static_cast<float>(0.5 / std::cos(d * 2));
    w[3] = static_cast<float>(0.5 / std::cos(d * 6));
    for (std::int32_t j = 4; j < nwh; j += 4) {
      w[j] = static_cast<float>(std::cos(d * j));
      w[j + 1] = static_cast<float>(std::sin(d * j));
      w[j + 2] = static_cast<float>(std::cos(3 * d * j));
      w[j + 3] = static_cast<float>(-std::sin(3 * d * j));
    }
  }
  std::int32_t nw0 = 0;
  while (nwh > 2) {
    const std::int32_t nw1 = nw0 + nwh;
    nwh >>= 1;
    w[nw1] = 1.0f;
    w[nw1 + 1] = w[1];
    if (nwh == 4) {
      w[nw1 + 2] = w[nw0 + 4];
      w[nw1 + 3] = w[nw0 + 5];
    } else if (nwh > 4) {
      w[nw1 + 2] = 0.5f / w[nw0 + 4];
      w[nw1 + 3] = 0.5f / w[nw0 + 6];
      for (std::int32_t j = 4; j < nwh; j += 4) {
        w[nw1 + j] = w[nw0 + 2 * j];
        w[nw1 + j + 1] = w[nw0 + 2 * j + 1];
        w[nw1 + j + 2] = w[nw0 + 2 * j + 2];
        w[nw1 + j + 3] = w[nw0 + 2 * j + 3];
      }
    }
    nw0 = nw1;
  }
}

namespace fftdetail {

inline void putRun(TwiddleRun& tw, std::int32_t j, float c1, float s1, float c3, float s3) {
  tw.c1[2 * j] = tw.c1[2 * j + 1] = c1;
  tw.c3[2 * j] = tw.c3[2 * j + 1] = c3;
  tw.s1[2 * j] = s1;
  tw.s1[2 * j + 1] = -s1;
  tw.s3[2 * j] = s3;
  tw.s3[2 * j + 1] = -s3;
}

// Twiddles of the offsets k0 .. k0 + count - 1 of one level (count even, at
// most kRun). Runs that lie wholly below or wholly above the pi/4 offset m/8
// are computed without branches from a local copy of the table entries they
// need; the run around m/8 takes the general path.
void fillRun(const TwiddleSlice& slice, std::int32_t k0, std::int32_t count, TwiddleRun& tw) {
  const std::int32_t m = slice.m;
  const std::int32_t eighth = m >> 3;
  const std::int32_t q = m >> 2;
  const bool below = k0 >= 2 && k0 + count <= eighth;
  const bool above = k0 > eighth && (k0 & 1) == 0 && (count & 1) == 0;
  if (m < 64 || !(below || above)) {
    for (std::int32_t j = 0; j < count; ++j) {
      const Twiddle t = slice.at(k0 + j);
      putRun(tw, j, t.c1, t.s1, t.c3, t.s3);
    }
    return;
  }
  // The lower offsets whose twiddles the run needs: the run itself, or the
  // mirrors q - k of an upper run, from an even offset on (one spare value
  // in front for an upper run).
  const std::int32_t first = below ? k0 : q - k0 - count;
  const std::int32_t values = below ? count : count + 1;
  const std::int32_t e0 = first >> 1;
  const std::int32_t entryCount = values / 2 + 2;
  constexpr std::int32_t kMaxEntries = kRun / 2 + 2;
  float ent[4 * kMaxEntries];
  const std::int32_t lastEntry = m >> 4;
  const std::int32_t stored = std::min(entryCount, lastEntry - e0);  // entries e0 .. lastEntry - 1
  __builtin_memcpy(ent, slice.t + 4 * e0, sizeof(float) * 4 * static_cast<std::size_t>(stored));
  for (std::int32_t e = 0; e < stored; ++e) ent[4 * e + 3] = -ent[4 * e + 3];
  if (e0 == 0) {
    ent[0] = 1.0f, ent[1] = 0.0f, ent[2] = 1.0f, ent[3] = 0.0f;
  }
  if (stored < entryCount) {
    const float r = slice.t[1];
    float* p = ent + 4 * stored;  // the entry at pi/4
    p[0] = r, p[1] = r, p[2] = -r, p[3] = r;
  }
  const float h1 = slice.t[2], h3 = slice.t[3];
  float lc1[kRun + 2], ls1[kRun + 2], lc3[kRun + 2], ls3[kRun + 2];
  for (std::int32_t j = 0; j < values; j += 2) {
    const float* pe = ent + 2 * j;  // entry e0 + j/2
    const float* pn = pe + 4;
    lc1[j] = pe[0], ls1[j] = pe[1], lc3[j] = pe[2], ls3[j] = pe[3];
    lc1[j + 1] = h1 * (pe[0] + pn[0]);
    ls1[j + 1] = h1 * (pe[1] + pn[1]);
    lc3[j + 1] = h3 * (pe[2] + pn[2]);
    ls3[j + 1] = h3 * (pe[3] + pn[3]);
  }
  if (below) {
    for (std::int32_t j = 0; j < count; ++j) putRun(tw, j, lc1[j], ls1[j], lc3[j], ls3[j]);
  } else {
    // Offset k0 + j mirrors q - k0 - j = first + (count - j).
    for (std::int32_t j = 0; j < count; ++j) {
      const std::int32_t i = count - j;
      putRun(tw, j, ls1[i], lc1[i], -ls3[i], -lc3[i]);
    }
  }
}

}  // namespace fftdetail
