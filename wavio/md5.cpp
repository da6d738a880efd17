/*
 * Computes an MD5 digest over input that arrives in pieces of any size. Update runs each complete
 * 64-byte block through Block, which folds it into state_, and holds the remainder in pending_, so
 * fewer than 64 bytes wait between calls. Finish sends the padding through Update as well and then
 * writes out state_. Each block starts from the state the last one left, so the bytes must come in
 * stream order.
 */
#include "wavio/md5.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace wavio {

namespace {

// The additive constants: the integer part of 2^32 |sin(i + 1)|.
struct Constants {
  std::array<std::uint32_t, 64> k{};
  Constants() {
    for (std::size_t i = 0; i < k.size(); ++i)
      k[i] = static_cast<std::uint32_t>(
          std::floor(std::fabs(std::sin(static_cast<double>(i + 1))) * 4294967296.0));
  }
};

const Constants& constants() {
  static const Constants c;
  return c;
}

// The left rotations of each round's four steps.
constexpr std::uint32_t kShift[4][4] = {
    {7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

inline std::uint32_t rotl(std::uint32_t x, std::uint32_t n) { return x << n | x >> (32 - n); }

}  // namespace

// Calling constants() here builds the sine table no later than the first object, so Block finds it
// ready.
TMd5::TMd5() : state_{0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u} { constants(); }

void TMd5::Block(const std::uint8_t* block) {
  std::uint32_t m[16];
  for (int i = 0; i < 16; ++i)
    m[i] = static_cast<std::uint32_t>(block[4 * i]) |
           static_cast<std::uint32_t>(block[4 * i + 1]) << 8 |
           static_cast<std::uint32_t>(block[4 * i + 2]) << 16 |
           static_cast<std::uint32_t>(block[4 * i + 3]) << 24;
  const std::uint32_t* k = constants().k.data();
  std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  // One step: the round's function f of b, c, d, then the rotation; the words
  // shift by one place.
  auto step = [&](std::uint32_t f, std::uint32_t i, std::uint32_t g, std::uint32_t shift) {
    // Computed before the words move, since it needs the old a and b.
    const std::uint32_t next = b + rotl(a + f + k[i] + m[g], shift);
    a = d;
    d = c;
    c = b;
    b = next;
  };
  for (std::uint32_t i = 0; i < 16; ++i) step((b & c) | (~b & d), i, i, kShift[0][i % 4]);
  for (std::uint32_t i = 16; i < 32; ++i)
    step((d & b) | (~d & c), i, (5 * i + 1) % 16, kShift[1][i % 4]);
  for (std::uint32_t i = 32; i < 48; ++i) step(b ^ c ^ d, i, (3 * i + 5) % 16, kShift[2][i % 4]);
  for (std::uint32_t i = 48; i < 64; ++i) step(c ^ (b | ~d), i, (7 * i) % 16, kShift[3][i % 4]);
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

void TMd5::Update(const std::uint8_t* data, std::size_t size) {
  length_ += size;
  if (pendingSize_ > 0) {
    const std::size_t take = std::min(size, pending_.size() - pendingSize_);
    std::memcpy(pending_.data() + pendingSize_, data, take);
    pendingSize_ += take;
    data += take;
    size -= take;
    // The input is used up and the block still incomplete; going on would set pendingSize_ to 0
    // and lose the bytes held.
    if (pendingSize_ < pending_.size()) return;
    Block(pending_.data());
    pendingSize_ = 0;
  }
  for (; size >= 64; data += 64, size -= 64) Block(data);
  std::memcpy(pending_.data(), data, size);
  pendingSize_ = size;
}

std::array<std::uint8_t, 16> TMd5::Finish() {
  // Taken first, because the Update below adds the padding to length_.
  const std::uint64_t bits = length_ * 8;
  // The largest case is 56 bytes pending: 64 of padding and 8 of length fill all 72. With 3
  // pending, pad is 53, and 3 + 53 + 8 completes one block.
  std::uint8_t tail[72] = {0x80};
  // Padding up to 56 bytes modulo 64, then the length in bits, little-endian.
  const std::size_t pad = (pendingSize_ < 56 ? 56 : 120) - pendingSize_;
  for (int i = 0; i < 8; ++i)
    tail[pad + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bits >> (8 * i));
  Update(tail, pad + 8);
  std::array<std::uint8_t, 16> digest{};
  for (std::size_t i = 0; i < 16; ++i)
    digest[i] = static_cast<std::uint8_t>(state_[i / 4] >> (8 * (i % 4)));
  return digest;
}

}  // namespace wavio
