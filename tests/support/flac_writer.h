// A small FLAC writer for the tests and the fuzz seeds: every coding the format
// has, chosen frame by frame and subframe by subframe (constant, verbatim, fixed
// and linear-predictive subframes, wasted bits, the four channel assignments,
// Rice partitions of 4- and 5-bit parameters and escaped partitions), so that a
// file can hold codings an encoder would not pick (escape codes, LPC of a given
// order and precision) and the decoder's reading of each is checked on its own.
// Nothing is searched for compression: each choice is the caller's.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "wavio/md5.h"

namespace flactest {

using Bytes = std::vector<std::uint8_t>;

class BitWriter {
 public:
  void put(std::uint64_t value, unsigned bits) {
    for (unsigned i = bits; i-- > 0;) bit((value >> i) & 1u);
  }
  void putSigned(std::int64_t value, unsigned bits) {
    put(static_cast<std::uint64_t>(value), bits);
  }
  void unary(std::uint64_t zeros) {
    for (std::uint64_t i = 0; i < zeros; ++i) bit(0);
    bit(1);
  }
  void align() {
    while (used_ != 0) bit(0);
  }
  Bytes& bytes() { return bytes_; }

 private:
  void bit(std::uint64_t b) {
    if (used_ == 0) bytes_.push_back(0);
    if (b) bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | (0x80u >> used_));
    used_ = (used_ + 1) & 7;
  }
  Bytes bytes_;
  unsigned used_ = 0;
};

inline std::uint8_t crc8(const std::uint8_t* p, std::size_t n) {
  std::uint32_t c = 0;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int b = 0; b < 8; ++b) c = (c & 0x80u) ? ((c << 1) ^ 0x07u) & 0xFFu : (c << 1) & 0xFFu;
  }
  return static_cast<std::uint8_t>(c);
}

inline std::uint16_t crc16(const std::uint8_t* p, std::size_t n) {
  std::uint32_t c = 0;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= static_cast<std::uint32_t>(p[i]) << 8;
    for (int b = 0; b < 8; ++b)
      c = (c & 0x8000u) ? ((c << 1) ^ 0x8005u) & 0xFFFFu : (c << 1) & 0xFFFFu;
  }
  return static_cast<std::uint16_t>(c);
}

struct Subframe {
  enum Kind { Constant, Verbatim, Fixed, Lpc } kind = Fixed;
  unsigned order = 2;             // Fixed: 0 to 4; Lpc: the number of coefficients
  std::vector<int> coefficients;  // Lpc: the quantised coefficients, newest sample first
  unsigned precision = 15;        // Lpc: bits of each coefficient
  int shift = 0;                  // Lpc: the right shift of the prediction
  unsigned wasted = 0;            // low zero bits every sample of the subframe has
  unsigned partitionOrder = 0;
  bool rice2 = false;   // 5-bit Rice parameters
  bool escape = false;  // every partition escaped to plain binary
};

struct Frame {
  unsigned assignment = 0;          // 0: independent channels; 8, 9, 10: the stereo modes
  std::vector<Subframe> subframes;  // per channel; the last stands for the rest
};

struct Stream {
  unsigned bits = 16;
  unsigned rate = 44100;
  unsigned blockSize = 4096;
  bool md5 = true;            // write the signature (else zeros)
  bool variable = false;      // numbered by sample rather than by frame
  std::vector<Frame> frames;  // cycled over the blocks; empty: fixed order 2
};

namespace detail {

inline void utf8(Bytes& out, std::uint64_t v) {
  if (v < 0x80) {
    out.push_back(static_cast<std::uint8_t>(v));
    return;
  }
  unsigned n = 2;
  while (n < 7 && v >= (std::uint64_t{1} << (5 * n + 1))) ++n;
  out.push_back(static_cast<std::uint8_t>((0xFF00u >> n) | (v >> (6 * (n - 1)))));
  for (unsigned i = n - 1; i-- > 0;)
    out.push_back(static_cast<std::uint8_t>(0x80 | ((v >> (6 * i)) & 0x3F)));
}

inline unsigned bitsFor(std::int64_t v) {
  unsigned b = 1;
  while (v < -(std::int64_t{1} << (b - 1)) || v >= (std::int64_t{1} << (b - 1))) ++b;
  return b;
}

inline void residual(BitWriter& w, const Subframe& s, const std::vector<std::int64_t>& r,
                     unsigned order) {
  const std::size_t n = r.size() + order;
  // A block too short or of the wrong length for the partitions asked for (the
  // stream's last, say) takes the largest order that fits it.
  unsigned partitionOrder = s.partitionOrder;
  while (partitionOrder > 0 &&
         (n % (std::size_t{1} << partitionOrder) != 0 || (n >> partitionOrder) < order))
    --partitionOrder;
  w.put(s.rice2 ? 1 : 0, 2);
  w.put(partitionOrder, 4);
  const std::size_t per = n >> partitionOrder;
  std::size_t at = 0;
  for (std::size_t p = 0; p < (std::size_t{1} << partitionOrder); ++p) {
    const std::size_t count = per - (p == 0 ? order : 0);
    const unsigned parameterBits = s.rice2 ? 5 : 4;
    if (s.escape) {
      unsigned raw = 0;
      for (std::size_t i = 0; i < count; ++i)
        if (r[at + i] != 0) raw = std::max(raw, bitsFor(r[at + i]));
      w.put((1u << parameterBits) - 1, parameterBits);
      w.put(raw, 5);
      for (std::size_t i = 0; i < count; ++i)
        if (raw) w.putSigned(r[at + i], raw);
    } else {
      std::uint64_t sum = 0;
      for (std::size_t i = 0; i < count; ++i)
        sum += static_cast<std::uint64_t>(std::llabs(r[at + i]));
      unsigned k = 0;
      const unsigned maxK = s.rice2 ? 30 : 14;
      while (k < maxK && count > 0 && (std::uint64_t{1} << (k + 1)) * count <= sum) ++k;
      w.put(k, parameterBits);
      for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t v = r[at + i];
        const auto u = static_cast<std::uint64_t>(v < 0 ? -2 * v - 1 : 2 * v);
        w.unary(u >> k);
        w.put(u & ((std::uint64_t{1} << k) - 1), k);
      }
    }
    at += count;
  }
}

inline void subframe(BitWriter& w, const Subframe& s, std::vector<std::int64_t> x, unsigned bits) {
  for (auto& v : x) v >>= s.wasted;
  const unsigned width = bits - s.wasted;
  unsigned type = 0;
  if (s.kind == Subframe::Verbatim) type = 1;
  if (s.kind == Subframe::Fixed) type = 8 + s.order;
  if (s.kind == Subframe::Lpc) type = 31 + s.order;
  w.put(0, 1);
  w.put(type, 6);
  if (s.wasted) {
    w.put(1, 1);
    w.unary(s.wasted - 1);
  } else {
    w.put(0, 1);
  }
  if (s.kind == Subframe::Constant) {
    w.putSigned(x[0], width);
    return;
  }
  if (s.kind == Subframe::Verbatim) {
    for (auto v : x) w.putSigned(v, width);
    return;
  }
  const unsigned order = s.order;
  for (unsigned i = 0; i < order; ++i) w.putSigned(x[i], width);
  std::vector<std::int64_t> r;
  for (std::size_t i = order; i < x.size(); ++i) {
    std::int64_t prediction = 0;
    if (s.kind == Subframe::Fixed) {
      static constexpr int kFixed[5][4] = {
          {0, 0, 0, 0}, {1, 0, 0, 0}, {2, -1, 0, 0}, {3, -3, 1, 0}, {4, -6, 4, -1}};
      for (unsigned j = 0; j < order; ++j) prediction += kFixed[order][j] * x[i - 1 - j];
    } else {
      for (unsigned j = 0; j < order; ++j) prediction += s.coefficients[j] * x[i - 1 - j];
      prediction >>= s.shift;
    }
    r.push_back(x[i] - prediction);
  }
  if (s.kind == Subframe::Lpc) {
    w.put(s.precision - 1, 4);
    w.putSigned(s.shift, 5);
    for (unsigned j = 0; j < order; ++j) w.putSigned(s.coefficients[j], s.precision);
  }
  residual(w, s, r, order);
}

}  // namespace detail

// A whole file: the signals are the channels' samples (signed values of
// `stream.bits` bits), all of the same length.
inline Bytes write(const Stream& stream, const std::vector<std::vector<std::int32_t>>& signals) {
  const auto channels = static_cast<unsigned>(signals.size());
  const std::size_t total = signals.empty() ? 0 : signals[0].size();
  Bytes out = {'f', 'L', 'a', 'C', 0x80, 0, 0, 34};
  BitWriter info;
  info.put(stream.blockSize, 16);
  info.put(stream.blockSize, 16);
  info.put(0, 24);
  info.put(0, 24);
  info.put(stream.rate, 20);
  info.put(channels - 1, 3);
  info.put(stream.bits - 1, 5);
  info.put(total, 36);
  wavio::TMd5 md5;
  Bytes sampleBytes;
  const unsigned bytes = (stream.bits + 7) / 8;
  for (std::size_t i = 0; i < total; ++i)
    for (unsigned c = 0; c < channels; ++c)
      for (unsigned k = 0; k < bytes; ++k)
        sampleBytes.push_back(
            static_cast<std::uint8_t>(static_cast<std::uint32_t>(signals[c][i]) >> (8 * k)));
  md5.Update(sampleBytes.data(), sampleBytes.size());
  const std::array<std::uint8_t, 16> digest = md5.Finish();
  for (std::uint8_t b : digest) info.put(stream.md5 ? b : 0, 8);
  out.insert(out.end(), info.bytes().begin(), info.bytes().end());

  static const Frame kDefault{0, {Subframe{}}};
  std::size_t index = 0;
  for (std::size_t start = 0; start < total; start += stream.blockSize, ++index) {
    const Frame& f = stream.frames.empty() ? kDefault : stream.frames[index % stream.frames.size()];
    const std::size_t n = std::min<std::size_t>(stream.blockSize, total - start);
    Bytes head = {0xFF, static_cast<std::uint8_t>(stream.variable ? 0xF9 : 0xF8)};
    unsigned sizeCode = n <= 256 ? 6 : 7;
    if (n == 192) sizeCode = 1;
    for (unsigned c = 2; c <= 5; ++c)
      if (n == (576u << (c - 2))) sizeCode = c;
    for (unsigned c = 8; c <= 15; ++c)
      if (n == (256u << (c - 8))) sizeCode = c;
    static constexpr unsigned kWidthCodes[33] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 4,
                                                 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0, 7};
    head.push_back(static_cast<std::uint8_t>(sizeCode << 4));
    const unsigned assignment = f.assignment ? f.assignment : channels - 1;
    head.push_back(static_cast<std::uint8_t>(assignment << 4 | kWidthCodes[stream.bits] << 1));
    detail::utf8(head, stream.variable ? start : index);
    if (sizeCode == 6) head.push_back(static_cast<std::uint8_t>(n - 1));
    if (sizeCode == 7) {
      head.push_back(static_cast<std::uint8_t>((n - 1) >> 8));
      head.push_back(static_cast<std::uint8_t>(n - 1));
    }
    head.push_back(crc8(head.data(), head.size()));

    std::vector<std::vector<std::int64_t>> x(channels);
    for (unsigned c = 0; c < channels; ++c)
      x[c].assign(signals[c].begin() + static_cast<std::ptrdiff_t>(start),
                  signals[c].begin() + static_cast<std::ptrdiff_t>(start + n));
    unsigned sideChannel = 99;
    if (f.assignment == 8 || f.assignment == 9 || f.assignment == 10) {
      std::vector<std::int64_t> side(n), mid(n);
      for (std::size_t i = 0; i < n; ++i) {
        side[i] = x[0][i] - x[1][i];
        mid[i] = (x[0][i] + x[1][i]) >> 1;
      }
      if (f.assignment == 9) {
        x[0] = side;
        sideChannel = 0;
      } else {
        if (f.assignment == 10) x[0] = mid;
        x[1] = side;
        sideChannel = 1;
      }
    }
    BitWriter w;
    for (std::uint8_t b : head) w.put(b, 8);
    for (unsigned c = 0; c < channels; ++c) {
      const Subframe& s = f.subframes[std::min<std::size_t>(c, f.subframes.size() - 1)];
      detail::subframe(w, s, x[c], stream.bits + (c == sideChannel ? 1 : 0));
    }
    w.align();
    const std::uint16_t crc = crc16(w.bytes().data(), w.bytes().size());
    w.put(crc, 16);
    out.insert(out.end(), w.bytes().begin(), w.bytes().end());
  }
  return out;
}

}  // namespace flactest
