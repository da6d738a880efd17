// The MD5 message digest (RFC 1321), for the signature a FLAC stream carries of
// its decoded samples. Any thread; no allocation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace wavio {

class TMd5 {
 public:
  TMd5();
  void Update(const std::uint8_t* data, std::size_t size);
  // The digest of everything given; the object is spent afterwards.
  std::array<std::uint8_t, 16> Finish();

 private:
  void Block(const std::uint8_t* block);

  std::array<std::uint32_t, 4> state_;
  std::array<std::uint8_t, 64> pending_{};
  std::size_t pendingSize_ = 0;
  std::uint64_t length_ = 0;  // bytes given so far
};

}  // namespace wavio
