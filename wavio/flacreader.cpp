#include "wavio/flacreader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "wavio/samplescale.h"

namespace wavio {

namespace {

[[noreturn]] void fail(const char* message) { throw TWaveError(message); }

// The CRC-8 (polynomial x^8 + x^2 + x + 1) and CRC-16 (x^16 + x^15 + x^2 + 1) of the
// frames, most significant bit first, from 0. crc16[n][b] is the CRC-16 of the byte b
// followed by n zero bytes, so that four bytes fold in one step.
struct CrcTables {
  std::uint8_t crc8[256];
  std::uint16_t crc16[4][256];
  CrcTables() {
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c8 = i;
      std::uint32_t c16 = i << 8;
      for (int b = 0; b < 8; ++b) {
        c8 = (c8 & 0x80u) ? (c8 << 1) ^ 0x07u : c8 << 1;
        c16 = (c16 & 0x8000u) ? (c16 << 1) ^ 0x8005u : c16 << 1;
      }
      crc8[i] = static_cast<std::uint8_t>(c8);
      crc16[0][i] = static_cast<std::uint16_t>(c16);
    }
    for (int n = 1; n < 4; ++n)
      for (std::uint32_t i = 0; i < 256; ++i) {
        const std::uint32_t c = crc16[n - 1][i];
        crc16[n][i] = static_cast<std::uint16_t>((c << 8 & 0xFF00u) ^ crc16[0][c >> 8]);
      }
  }
};

const CrcTables& crcTables() {
  static const CrcTables tables;
  return tables;
}

// Residual codes (before the sign is folded back) stay below 2^33, which every
// residual of a 33-bit side channel fits; a longer code is a damaged stream,
// and the bound keeps a run of zero bits from being read as one value.
constexpr std::uint64_t kMaxResidualCode = (std::uint64_t{1} << 33) - 1;

inline std::int64_t lowest(std::uint32_t bits) { return -(std::int64_t{1} << (bits - 1)); }
inline std::int64_t highest(std::uint32_t bits) { return (std::int64_t{1} << (bits - 1)) - 1; }

std::uint32_t getBE24(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2];
}

}  // namespace

// The frames' bits, most significant first, read through a window of the file
// that is refilled as the decoder moves on; 8 zero bytes behind the window let
// every read take 64 bits at once. The CRC-16 of a frame is summed over the
// bytes as they leave the window.
class TFlacBitReader {
 public:
  TFlacBitReader(TByteSource& source, std::int64_t start)
      : source_(source), buf_(kCapacity + 8, 0) {
    if (source_.Seek(start) < 0) fail("Error 09: Cannot read from file.");
  }

  // True when at least one more byte follows the current position.
  bool More() { return Refill(1); }

  std::uint32_t Bits(std::uint32_t n) {
    if (n == 0) return 0;
    if (bit_ + n > len_ * 8 && !Refill(((bit_ & 7) + n + 7) / 8))
      fail("Error 60: Unexpected end of FLAC stream!");
    const std::uint64_t w = Window();
    bit_ += n;
    return static_cast<std::uint32_t>(w >> (64 - n));
  }

  // A two's-complement value of 1 to 33 bits.
  std::int64_t Signed(std::uint32_t n) {
    std::uint64_t u = 0;
    if (n > 32) {
      u = static_cast<std::uint64_t>(Bits(n - 32)) << 32;
      u |= Bits(32);
    } else {
      u = Bits(n);
    }
    const std::uint32_t unused = 64 - n;
    return static_cast<std::int64_t>(u << unused) >> unused;
  }

  // The number of zero bits before the next one bit (which is consumed); a run
  // longer than `limit` is a damaged stream.
  std::uint64_t Unary(std::uint64_t limit) {
    std::uint64_t count = 0;
    for (;;) {
      if (bit_ >= len_ * 8 && !Refill(1)) fail("Error 60: Unexpected end of FLAC stream!");
      const std::size_t avail = std::min<std::size_t>(64 - (bit_ & 7), len_ * 8 - bit_);
      const std::uint64_t w = Window();
      if (w != 0) {
        const auto zeros = static_cast<std::size_t>(std::countl_zero(w));
        count += zeros;
        bit_ += zeros + 1;
        if (count > limit) fail("Error 57: Invalid subframe!");
        return count;
      }
      count += avail;
      bit_ += avail;
      if (count > limit) fail("Error 57: Invalid subframe!");
    }
  }

  // A Rice code of parameter k: the quotient in unary (at most `limit`), then k
  // low bits. A code that lies whole in the next 64 bits is taken from one window.
  std::uint64_t Rice(std::uint32_t k, std::uint64_t limit) {
    if (len_ * 8 - bit_ >= 64) {
      const std::uint64_t w = Window();
      const auto zeros = static_cast<std::uint32_t>(std::countl_zero(w));
      if (w != 0 && zeros + 1 + k <= 64 - (bit_ & 7)) {
        if (zeros > limit) fail("Error 57: Invalid subframe!");
        const std::uint64_t low = k == 0 ? 0 : (w << (zeros + 1)) >> (64 - k);
        bit_ += zeros + 1 + k;
        return static_cast<std::uint64_t>(zeros) << k | low;
      }
    }
    const std::uint64_t q = Unary(limit);
    return q << k | Bits(k);
  }

  void Align() { bit_ = (bit_ + 7) & ~std::size_t{7}; }

  // At a byte boundary: the CRC-16 starts over here.
  void StartCrc() {
    crcFrom_ = static_cast<std::size_t>(bit_ >> 3);
    crc_ = 0;
  }
  // At a byte boundary: the CRC-16 of the bytes since StartCrc.
  std::uint16_t Crc() {
    Fold(static_cast<std::size_t>(bit_ >> 3));
    return crc_;
  }

 private:
  static constexpr std::size_t kCapacity = 1u << 16;

  std::uint64_t Window() const {
    std::uint64_t w;
    std::memcpy(&w, buf_.data() + (bit_ >> 3), sizeof w);
    if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
    return w << (bit_ & 7);
  }

  void Fold(std::size_t end) {
    // In a local: the bytes read could alias the member, which would then be
    // stored and loaded again for every byte.
    const auto& t = crcTables().crc16;
    const std::uint8_t* p = buf_.data();
    std::uint32_t crc = crc_;
    std::size_t i = crcFrom_;
    for (; i + 4 <= end; i += 4) {
      const std::uint32_t x = crc ^ (static_cast<std::uint32_t>(p[i]) << 8 | p[i + 1]);
      crc = static_cast<std::uint32_t>(t[3][x >> 8] ^ t[2][x & 0xFF] ^ t[1][p[i + 2]] ^
                                       t[0][p[i + 3]]);
    }
    for (; i < end; ++i) crc = (crc << 8 & 0xFF00u) ^ t[0][(crc >> 8) ^ p[i]];
    crc_ = static_cast<std::uint16_t>(crc);
    crcFrom_ = end;
  }

  // Makes `bytes` bytes from the current byte on available; false when the file
  // ends first.
  bool Refill(std::size_t bytes) {
    std::size_t at = static_cast<std::size_t>(bit_ >> 3);
    if (len_ - at >= bytes) return true;
    if (eof_) return false;
    Fold(at);
    std::memmove(buf_.data(), buf_.data() + at, len_ - at);
    len_ -= at;
    bit_ -= at * 8;
    crcFrom_ = 0;
    while (len_ < bytes && !eof_) {
      const std::int64_t got =
          source_.Read(buf_.data() + len_, static_cast<std::int64_t>(kCapacity - len_));
      if (got < 0) fail("Error 09: Cannot read from file.");
      if (got == 0) eof_ = true;
      len_ += static_cast<std::size_t>(got);
    }
    std::memset(buf_.data() + len_, 0, 8);
    return len_ >= bytes;
  }

  TByteSource& source_;
  std::vector<std::uint8_t> buf_;
  std::size_t len_ = 0;
  std::size_t bit_ = 0;  // the bit position in the window
  std::size_t crcFrom_ = 0;
  std::uint16_t crc_ = 0;
  bool eof_ = false;
};

TFlacDecoder::TFlacDecoder(TByteSource& source, std::int64_t size) : source_(source) {
  ReadMetadata(size);
}

TFlacDecoder::~TFlacDecoder() = default;

void TFlacDecoder::ReadMetadata(std::int64_t size) {
  auto readAt = [&](std::int64_t position, std::uint8_t* out, std::int64_t bytes) {
    if (source_.Seek(position) < 0) return std::int64_t{0};
    const std::int64_t got = source_.Read(out, bytes);
    if (got < 0) fail("Error 09: Cannot read from file.");
    return got;
  };
  std::uint8_t head[10];
  std::int64_t position = 0;
  // An ID3v2 tag in front: 10 bytes of header, then the tag's size in four
  // bytes of 7 bits each, and a footer of 10 bytes when flagged.
  if (readAt(0, head, 10) == 10 && std::memcmp(head, "ID3", 3) == 0) {
    std::int64_t tag = 0;
    for (int i = 6; i < 10; ++i) tag = tag << 7 | (head[i] & 0x7F);
    position = 10 + tag + ((head[5] & 0x10) ? 10 : 0);
  }
  if (readAt(position, head, 4) != 4 || std::memcmp(head, "fLaC", 4) != 0)
    fail("Error 50: Not a FLAC file!");
  position += 4;

  std::uint8_t block[34];
  if (readAt(position, head, 4) != 4 || (head[0] & 0x7F) != 0)
    fail("Error 51: Cannot find 'STREAMINFO' block!");
  bool last = (head[0] & 0x80) != 0;
  if (getBE24(head + 1) != sizeof block) fail("Error 52: Abnormal 'STREAMINFO' block!");
  if (readAt(position + 4, block, sizeof block) != sizeof block)
    fail("Error 53: Cannot read metadata!");
  position += 4 + static_cast<std::int64_t>(sizeof block);

  info_.minBlockSize = static_cast<std::uint32_t>(block[0]) << 8 | block[1];
  info_.maxBlockSize = static_cast<std::uint32_t>(block[2]) << 8 | block[3];
  // Bytes 4 to 9: the smallest and largest frame, not needed.
  info_.sampleRate = getBE24(block + 10) >> 4;
  info_.channels = ((block[12] >> 1) & 7u) + 1;
  info_.bitsPerSample = ((static_cast<std::uint32_t>(block[12] & 1u) << 4) | (block[13] >> 4)) + 1;
  info_.totalSamples = static_cast<std::uint64_t>(block[13] & 0x0Fu) << 32 |
                       static_cast<std::uint64_t>(block[14]) << 24 |
                       static_cast<std::uint64_t>(block[15]) << 16 |
                       static_cast<std::uint64_t>(block[16]) << 8 | block[17];
  std::memcpy(info_.md5.data(), block + 18, 16);
  if (info_.maxBlockSize < 16 || info_.minBlockSize > info_.maxBlockSize)
    fail("Error 52: Abnormal 'STREAMINFO' block!");
  if (info_.bitsPerSample < 4) fail("Error 26: Cannot suggest pcm format.");

  while (!last) {
    if (readAt(position, head, 4) != 4) fail("Error 53: Cannot read metadata!");
    last = (head[0] & 0x80) != 0;
    position += 4 + getBE24(head + 1);
    if (position > size) fail("Error 53: Cannot read metadata!");
  }

  bits_ = std::make_unique<TFlacBitReader>(source_, position);
  const std::size_t samples = static_cast<std::size_t>(info_.channels) * info_.maxBlockSize;
  work_.assign(samples, 0);
  output_.assign(samples, 0);
}

bool TFlacDecoder::ReadFrameHeader() {
  const bool lengthKnown = info_.totalSamples != 0;
  if (!bits_->More()) {
    if (lengthKnown) fail("Error 60: Unexpected end of FLAC stream!");
    return false;
  }
  bits_->StartCrc();
  const auto& crc8Table = crcTables().crc8;
  std::uint32_t crc8 = 0;
  auto byte = [&] {
    const std::uint32_t b = bits_->Bits(8);
    crc8 = crc8Table[crc8 ^ b];
    return b;
  };
  const std::uint32_t b0 = byte();
  const std::uint32_t b1 = b0 == 0xFF ? byte() : 0;
  if (b0 != 0xFF || (b1 & 0xFC) != 0xF8) {
    // Without a stated length the stream ends where the frames end (a tag may
    // follow them).
    if (!lengthKnown) return false;
    fail("Error 54: Lost frame sync!");
  }
  bool valid = (b1 & 0x02) == 0;
  const bool variable = (b1 & 0x01) != 0;
  const std::uint32_t b2 = byte();
  const std::uint32_t b3 = byte();
  const std::uint32_t sizeCode = b2 >> 4;
  const std::uint32_t rateCode = b2 & 0x0F;
  const std::uint32_t assignment = b3 >> 4;
  const std::uint32_t widthCode = (b3 >> 1) & 7;
  valid = valid && (b3 & 1) == 0 && sizeCode != 0 && rateCode != 15 && assignment <= 10 &&
          widthCode != 3;

  // The frame or sample number, coded in 1 to 7 bytes as UTF-8 codes characters.
  const std::uint32_t first = byte();
  const auto leading =
      static_cast<std::uint32_t>(std::countl_one(static_cast<std::uint8_t>(first)));
  if (leading == 1 || leading == 8) fail("Error 55: Invalid frame header!");
  std::uint64_t number = leading == 0 ? first : first & (0x7Fu >> leading);
  for (std::uint32_t i = 1; i < leading; ++i) {
    const std::uint32_t next = byte();
    if ((next & 0xC0) != 0x80) fail("Error 55: Invalid frame header!");
    number = number << 6 | (next & 0x3F);
  }

  std::uint32_t blockSize = 0;
  if (sizeCode == 1) {
    blockSize = 192;
  } else if (sizeCode >= 2 && sizeCode <= 5) {
    blockSize = 576u << (sizeCode - 2);
  } else if (sizeCode == 6) {
    blockSize = byte() + 1;
  } else if (sizeCode == 7) {
    blockSize = byte() << 8;
    blockSize = (blockSize | byte()) + 1;
  } else if (sizeCode >= 8) {
    blockSize = 256u << (sizeCode - 8);
  }
  // A rate in the header stands for the rate of STREAMINFO and is skipped.
  if (rateCode == 12) {
    byte();
  } else if (rateCode == 13 || rateCode == 14) {
    byte();
    byte();
  }
  if (bits_->Bits(8) != crc8) fail("Error 56: Frame header CRC mismatch!");

  static constexpr std::uint32_t kWidths[8] = {0, 8, 12, 0, 16, 20, 24, 32};
  const std::uint32_t channels = assignment < 8 ? assignment + 1 : 2;
  const std::uint32_t width = widthCode == 0 ? info_.bitsPerSample : kWidths[widthCode];
  if (!valid || channels != info_.channels || width != info_.bitsPerSample ||
      blockSize > info_.maxBlockSize)
    fail("Error 55: Invalid frame header!");
  if (number != (variable ? position_ : frameCount_) ||
      (lengthKnown && position_ + blockSize > info_.totalSamples))
    fail("Error 59: Frame out of sequence!");
  assignment_ = assignment;
  blockSize_ = blockSize;
  return true;
}

void TFlacDecoder::ReadResidual(std::uint32_t order, std::int64_t* out) {
  const std::uint32_t method = bits_->Bits(2);
  if (method > 1) fail("Error 57: Invalid subframe!");
  const std::uint32_t parameterBits = method == 0 ? 4 : 5;
  const std::uint32_t escape = method == 0 ? 15 : 31;
  const std::uint32_t partitionOrder = bits_->Bits(4);
  const std::uint32_t partitions = 1u << partitionOrder;
  if ((blockSize_ & (partitions - 1)) != 0 || (blockSize_ >> partitionOrder) < order)
    fail("Error 57: Invalid subframe!");
  const std::uint32_t perPartition = blockSize_ >> partitionOrder;
  std::size_t i = order;
  for (std::uint32_t p = 0; p < partitions; ++p) {
    const std::uint32_t count = perPartition - (p == 0 ? order : 0);
    const std::uint32_t k = bits_->Bits(parameterBits);
    if (k == escape) {
      const std::uint32_t raw = bits_->Bits(5);
      for (std::uint32_t j = 0; j < count; ++j) out[i++] = raw == 0 ? 0 : bits_->Signed(raw);
      continue;
    }
    const std::uint64_t limit = kMaxResidualCode >> k;
    for (std::uint32_t j = 0; j < count; ++j) {
      const std::uint64_t code = bits_->Rice(k, limit);
      out[i++] = static_cast<std::int64_t>(code >> 1) ^ -static_cast<std::int64_t>(code & 1);
    }
  }
}

void TFlacDecoder::ReadSubframe(std::uint32_t channel, std::uint32_t bits) {
  std::int64_t* s = work_.data() + static_cast<std::size_t>(channel) * info_.maxBlockSize;
  const std::uint32_t n = blockSize_;
  if (bits_->Bits(1) != 0) fail("Error 57: Invalid subframe!");
  const std::uint32_t type = bits_->Bits(6);
  std::uint32_t wasted = 0;
  if (bits_->Bits(1) != 0) {
    wasted = static_cast<std::uint32_t>(bits_->Unary(bits)) + 1;
    if (wasted >= bits) fail("Error 57: Invalid subframe!");
  }
  const std::uint32_t width = bits - wasted;
  const std::int64_t lo = lowest(width);
  const std::int64_t hi = highest(width);
  auto check = [&](std::int64_t v) {
    if (v < lo || v > hi) fail("Error 57: Invalid subframe!");
    return v;
  };

  if (type == 0) {
    std::fill(s, s + n, bits_->Signed(width));
  } else if (type == 1) {
    for (std::uint32_t i = 0; i < n; ++i) s[i] = bits_->Signed(width);
  } else if (type >= 8 && type <= 12) {
    const std::uint32_t order = type - 8;
    if (order > n) fail("Error 57: Invalid subframe!");
    for (std::uint32_t i = 0; i < order; ++i) s[i] = bits_->Signed(width);
    ReadResidual(order, s);
    // Each sample is checked as it is restored, so that the predictions of a
    // damaged stream stay within 64 bits.
    switch (order) {
      case 1:
        for (std::uint32_t i = 1; i < n; ++i) s[i] = check(s[i] + s[i - 1]);
        break;
      case 2:
        for (std::uint32_t i = 2; i < n; ++i) s[i] = check(s[i] + 2 * s[i - 1] - s[i - 2]);
        break;
      case 3:
        for (std::uint32_t i = 3; i < n; ++i)
          s[i] = check(s[i] + 3 * s[i - 1] - 3 * s[i - 2] + s[i - 3]);
        break;
      case 4:
        for (std::uint32_t i = 4; i < n; ++i)
          s[i] = check(s[i] + 4 * s[i - 1] - 6 * s[i - 2] + 4 * s[i - 3] - s[i - 4]);
        break;
      default:
        for (std::uint32_t i = 0; i < n; ++i) check(s[i]);
        break;
    }
  } else if (type >= 32) {
    const std::uint32_t order = type - 31;
    if (order > n) fail("Error 57: Invalid subframe!");
    for (std::uint32_t i = 0; i < order; ++i) s[i] = bits_->Signed(width);
    const std::uint32_t precision = bits_->Bits(4) + 1;
    if (precision == 16) fail("Error 57: Invalid subframe!");
    const std::int64_t shift = bits_->Signed(5);
    if (shift < 0) fail("Error 57: Invalid subframe!");
    std::int64_t coefficients[32];
    for (std::uint32_t j = 0; j < order; ++j) coefficients[j] = bits_->Signed(precision);
    ReadResidual(order, s);
    for (std::uint32_t i = order; i < n; ++i) {
      // Coefficients of 15 bits, samples of 33 bits, 32 terms: within 53 bits.
      std::int64_t sum = 0;
      for (std::uint32_t j = 0; j < order; ++j) sum += coefficients[j] * s[i - 1 - j];
      s[i] = check(s[i] + (sum >> shift));
    }
  } else {
    fail("Error 57: Invalid subframe!");
  }
  if (wasted > 0)
    for (std::uint32_t i = 0; i < n; ++i) s[i] *= std::int64_t{1} << wasted;
}

bool TFlacDecoder::NextFrame() {
  if (ended_) return false;
  if ((info_.totalSamples != 0 && position_ >= info_.totalSamples) || !ReadFrameHeader()) {
    Finish();
    return false;
  }
  const std::uint32_t width = info_.bitsPerSample;
  // The side channel carries one bit more than the others.
  for (std::uint32_t c = 0; c < info_.channels; ++c) {
    const bool side = (assignment_ == 8 && c == 1) || (assignment_ == 9 && c == 0) ||
                      (assignment_ == 10 && c == 1);
    ReadSubframe(c, width + (side ? 1 : 0));
  }
  bits_->Align();
  const std::uint16_t crc = bits_->Crc();
  if (bits_->Bits(16) != crc) fail("Error 58: Frame CRC mismatch!");

  const std::size_t stride = info_.maxBlockSize;
  const std::uint32_t n = blockSize_;
  const std::int64_t lo = lowest(width);
  const std::int64_t hi = highest(width);
  auto put = [&](std::uint32_t c, std::uint32_t i, std::int64_t v) {
    if (v < lo || v > hi) fail("Error 57: Invalid subframe!");
    output_[c * stride + i] = static_cast<std::int32_t>(v);
  };
  const std::int64_t* a = work_.data();
  const std::int64_t* b = work_.data() + stride;
  for (std::uint32_t i = 0; i < n; ++i) {
    switch (assignment_) {
      case 8:  // left, side
        put(0, i, a[i]);
        put(1, i, a[i] - b[i]);
        break;
      case 9:  // side, right
        put(0, i, a[i] + b[i]);
        put(1, i, b[i]);
        break;
      case 10: {  // mid, side: the mid channel lost the lowest bit, which the side keeps
        const std::int64_t mid = a[i] * 2 | (b[i] & 1);
        put(0, i, (mid + b[i]) >> 1);
        put(1, i, (mid - b[i]) >> 1);
        break;
      }
      default:
        for (std::uint32_t c = 0; c < info_.channels; ++c) put(c, i, work_[c * stride + i]);
        break;
    }
  }

  if (std::any_of(info_.md5.begin(), info_.md5.end(), [](std::uint8_t x) { return x != 0; })) {
    // The signature covers the samples interleaved, each in the fewest whole
    // bytes of its width, little-endian.
    const std::uint32_t bytes = (width + 7) / 8;
    md5Bytes_.resize(static_cast<std::size_t>(n) * info_.channels * bytes);
    std::uint8_t* p = md5Bytes_.data();
    for (std::uint32_t i = 0; i < n; ++i)
      for (std::uint32_t c = 0; c < info_.channels; ++c) {
        const auto v = static_cast<std::uint32_t>(output_[c * stride + i]);
        for (std::uint32_t k = 0; k < bytes; ++k) *p++ = static_cast<std::uint8_t>(v >> (8 * k));
      }
    md5_.Update(md5Bytes_.data(), md5Bytes_.size());
  }
  frameStart_ = position_;
  position_ += n;
  ++frameCount_;
  return true;
}

void TFlacDecoder::Finish() {
  ended_ = true;
  if (std::none_of(info_.md5.begin(), info_.md5.end(), [](std::uint8_t x) { return x != 0; }))
    return;
  if (md5_.Finish() != info_.md5) fail("Error 61: MD5 signature mismatch!");
}

std::vector<float> ReadFlacBytes(TByteSource& source, std::int64_t size, std::uint32_t& sampleRate,
                                 std::int32_t& channels, std::int32_t& sampleCount,
                                 std::int32_t maxFrames) {
  TFlacDecoder decoder(source, size);
  const TFlacStreamInfo& info = decoder.Info();
  const std::uint64_t limit = static_cast<std::uint64_t>(std::max(maxFrames, 0));
  const std::uint64_t total = info.totalSamples;
  const std::uint64_t wanted = total != 0 ? std::min(total, limit) : limit;
  constexpr std::uint64_t kMaxSamples = std::numeric_limits<std::int32_t>::max();

  const unsigned container = containerBits(info.bitsPerSample);
  const unsigned shift = container - info.bitsPerSample;
  std::vector<float> out;
  // A stated length is a claim of the file; memory grows with what it delivers (at
  // first as many samples as the file has bytes, about what 16- and 24-bit audio
  // compresses to), and only samples really decoded can be too many to hold.
  out.reserve(static_cast<std::size_t>(
      std::min<std::uint64_t>(wanted * info.channels, static_cast<std::uint64_t>(size))));
  std::uint64_t kept = 0;
  while (kept < limit && decoder.NextFrame()) {
    const std::uint64_t take = std::min<std::uint64_t>(decoder.BlockSize(), limit - kept);
    if ((kept + take) * info.channels > kMaxSamples) throw std::length_error("wave data too long");
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(take) * info.channels);
    for (std::uint32_t c = 0; c < info.channels; ++c) {
      const std::int32_t* samples = decoder.Channel(c);
      float* o = out.data() + at + c;
      for (std::uint64_t i = 0; i < take; ++i, o += info.channels)
        *o = scaleSample(static_cast<std::int32_t>(static_cast<std::uint32_t>(samples[i]) << shift),
                         container);
    }
    kept += take;
    // A stream that ends exactly at the limit is still read to its end, where
    // the signature is checked.
    if (kept == limit && total == decoder.FrameStart() + decoder.BlockSize()) decoder.NextFrame();
  }
  sampleRate = info.sampleRate;
  channels = static_cast<std::int32_t>(info.channels);
  sampleCount = static_cast<std::int32_t>(out.size());
  return out;
}

}  // namespace wavio
