// A zeroed, 64-byte aligned float array of fixed size, allocated once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class TAlignedFloats {
 public:
  TAlignedFloats() = default;
  // Any thread, outside the audio path: allocates and zeroes `count` floats.
  explicit TAlignedFloats(std::size_t count) { allocate(count); }
  void allocate(std::size_t count) {
    raw_ = std::make_unique<float[]>(count + kAlign / sizeof(float));
    auto address = reinterpret_cast<std::uintptr_t>(raw_.get());
    address = (address + kAlign - 1) & ~static_cast<std::uintptr_t>(kAlign - 1);
    data_ = reinterpret_cast<float*>(address);
    size_ = count;
  }
  float* data() { return data_; }
  const float* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  static constexpr std::size_t kAlign = 64;
  std::unique_ptr<float[]> raw_;
  float* data_ = nullptr;
  std::size_t size_ = 0;
};
