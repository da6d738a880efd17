#include "dsp/fft.h"

#include <cmath>
#include <utility>

// Twiddle table layout. For a transform of M complex points (M >= 8) the slice
// t = w + nw - M/2 holds, with r = cos(pi/4):
//   t[0] = 1, t[1] = r,
//   M = 16: t[2], t[3] = cos, sin of 2 pi/16;
//   M >= 32: t[2] = 0.5/cos(2 pi/M), t[3] = 0.5/cos(6 pi/M), and for m = 1 ..
//   M/16 - 1 the four values cos(a), sin(a), cos(3a), -sin(3a) at t[4m], a = 2 pi (2m)/M.
// The odd twiddles lie halfway between two stored angles and follow from
// cos((x+y)/2) = (cos x + cos y) / (2 cos((y-x)/2)) (and the same for sin);
// angles beyond pi/4 follow from the symmetry about pi/4.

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

namespace {

// One L-shaped butterfly of the split-radix step at offset k of a block of M
// points (q = M/4), with twiddles w1 = c1 -+ i s1 and w3 = c3 -+ i s3 (minus
// for the forward direction). The quarter sums stay in the first half; the
// differences, rotated by -+i and twiddled, go to the third and fourth quarter.
template <bool Inverse>
inline void lButterfly(float* a, std::int32_t k, std::int32_t q, float c1, float s1, float c3,
                       float s3) {
  float* pa = a + 2 * k;
  float* pb = pa + 2 * q;
  float* pc = pb + 2 * q;
  float* pd = pc + 2 * q;
  const float ar = pa[0], ai = pa[1], br = pb[0], bi = pb[1];
  const float cr = pc[0], ci = pc[1], dr = pd[0], di = pd[1];
  pa[0] = ar + cr;
  pa[1] = ai + ci;
  pb[0] = br + dr;
  pb[1] = bi + di;
  const float ur = ar - cr, ui = ai - ci, vr = br - dr, vi = bi - di;
  if constexpr (!Inverse) {
    // z1 = u - i v, z3 = u + i v; times (c - i s)
    const float z1r = ur + vi, z1i = ui - vr;
    const float z3r = ur - vi, z3i = ui + vr;
    pc[0] = z1r * c1 + z1i * s1;
    pc[1] = z1i * c1 - z1r * s1;
    pd[0] = z3r * c3 + z3i * s3;
    pd[1] = z3i * c3 - z3r * s3;
  } else {
    // z1 = u + i v, z3 = u - i v; times (c + i s)
    const float z1r = ur - vi, z1i = ui + vr;
    const float z3r = ur + vi, z3i = ui - vr;
    pc[0] = z1r * c1 - z1i * s1;
    pc[1] = z1i * c1 + z1r * s1;
    pd[0] = z3r * c3 - z3i * s3;
    pd[1] = z3i * c3 + z3r * s3;
  }
}

template <bool Inverse>
void splitRadix(float* a, std::int32_t m, const float* w, std::int32_t nw) {
  if (m == 1) return;
  if (m == 2) {
    const float xr = a[0] - a[2], xi = a[1] - a[3];
    a[0] += a[2];
    a[1] += a[3];
    a[2] = xr;
    a[3] = xi;
    return;
  }
  const std::int32_t q = m >> 2;
  const float* t = w + (nw - (m >> 1));
  lButterfly<Inverse>(a, 0, q, 1.0f, 0.0f, 1.0f, 0.0f);
  if (m >= 8) {
    const std::int32_t eighth = m >> 3;
    const float r = t[1];
    lButterfly<Inverse>(a, eighth, q, r, r, -r, r);
    if (m == 16) {
      const float c = t[2], s = t[3];
      lButterfly<Inverse>(a, 1, q, c, s, s, c);
      lButterfly<Inverse>(a, 3, q, s, c, -c, -s);
    } else if (m >= 32) {
      const float h1 = t[2], h3 = t[3];
      const std::int32_t lastEntry = m >> 4;  // entry index of the angle pi/4
      auto entry = [&](std::int32_t e, float& c1, float& s1, float& c3, float& s3) {
        if (e == 0) {
          c1 = 1.0f, s1 = 0.0f, c3 = 1.0f, s3 = 0.0f;
        } else if (e == lastEntry) {
          c1 = r, s1 = r, c3 = -r, s3 = r;
        } else {
          const float* p = t + 4 * e;
          c1 = p[0], s1 = p[1], c3 = p[2], s3 = -p[3];
        }
      };
      float pc1, ps1, pc3, ps3;
      entry(0, pc1, ps1, pc3, ps3);
      for (std::int32_t e = 1; e <= lastEntry; ++e) {
        float c1, s1, c3, s3;
        entry(e, c1, s1, c3, s3);
        // odd k = 2e - 1, halfway between the entries e - 1 and e
        const std::int32_t ko = 2 * e - 1;
        const float oc1 = h1 * (pc1 + c1), os1 = h1 * (ps1 + s1);
        const float oc3 = h3 * (pc3 + c3), os3 = h3 * (ps3 + s3);
        lButterfly<Inverse>(a, ko, q, oc1, os1, oc3, os3);
        lButterfly<Inverse>(a, q - ko, q, os1, oc1, -os3, -oc3);
        if (e < lastEntry) {
          const std::int32_t ke = 2 * e;
          lButterfly<Inverse>(a, ke, q, c1, s1, c3, s3);
          lButterfly<Inverse>(a, q - ke, q, s1, c1, -s3, -c3);
        }
        pc1 = c1, ps1 = s1, pc3 = c3, ps3 = s3;
      }
    }
  }
  splitRadix<Inverse>(a, m >> 1, w, nw);
  splitRadix<Inverse>(a + m, q, w, nw);
  splitRadix<Inverse>(a + m + 2 * q, q, w, nw);
}

void bitReverse(float* a, std::int32_t m) {
  std::int32_t j = 0;
  for (std::int32_t i = 0; i < m - 1; ++i) {
    if (i < j) {
      std::swap(a[2 * i], a[2 * j]);
      std::swap(a[2 * i + 1], a[2 * j + 1]);
    }
    std::int32_t bit = m >> 1;
    while (j & bit) {
      j ^= bit;
      bit >>= 1;
    }
    j |= bit;
  }
}

}  // namespace

void cdft(std::int32_t n, std::int32_t isgn, float* a, std::int32_t* ip, float* w) {
  std::int32_t nw = ip[0];
  if (n > (nw << 2)) {
    nw = n >> 2;
    makewt(nw, ip, w);
  }
  const std::int32_t m = n >> 1;
  if (isgn >= 0)
    splitRadix<true>(a, m, w, nw);
  else
    splitRadix<false>(a, m, w, nw);
  bitReverse(a, m);
}
