// A zeroed, 64-byte aligned float array of fixed size, allocated once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

class TAlignedFloats {
 public:
  // How the array is read: Streamed arrays are several megabytes that the
  // audio path sweeps once per block (the prepared spectra, the ring of input
  // spectra); on Linux they lie in huge pages where the system gives them, so
  // that a sweep misses the address cache once per 2 MB rather than once per
  // 4 kB page.
  enum class Use { Plain, Streamed };

  TAlignedFloats() = default;
  // Any thread, outside the audio path: allocates and zeroes `count` floats.
  explicit TAlignedFloats(std::size_t count, Use use = Use::Plain) { allocate(count, use); }
  void allocate(std::size_t count, Use use = Use::Plain) {
    raw_.reset();
#if defined(__linux__)
    const std::size_t bytes = count * sizeof(float);
    if (use == Use::Streamed && bytes >= kHugePage) {
      const std::size_t whole = (bytes + kHugePage - 1) / kHugePage * kHugePage;
      void* p = nullptr;
      if (posix_memalign(&p, kHugePage, whole) != 0) throw std::bad_alloc();
      raw_.reset(p);
      // Advice only: without huge pages the array works the same.
      (void)madvise(p, whole, MADV_HUGEPAGE);
      std::memset(p, 0, whole);
      data_ = static_cast<float*>(p);
      size_ = count;
      return;
    }
#else
    (void)use;
#endif
    void* p = std::calloc(count + kAlign / sizeof(float), sizeof(float));
    if (p == nullptr) throw std::bad_alloc();
    raw_.reset(p);
    auto address = reinterpret_cast<std::uintptr_t>(p);
    address = (address + kAlign - 1) & ~static_cast<std::uintptr_t>(kAlign - 1);
    data_ = reinterpret_cast<float*>(address);
    size_ = count;
  }
  float* data() { return data_; }
  const float* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  static constexpr std::size_t kAlign = 64;
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;
  struct Free {
    void operator()(void* p) const { std::free(p); }
  };
  std::unique_ptr<void, Free> raw_;
  float* data_ = nullptr;
  std::size_t size_ = 0;
};
