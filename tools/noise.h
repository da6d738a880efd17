// A small portable noise generator for the material the tools make by code, so that
// the files are the same on every machine and with every standard library.
// One thread per generator.
#pragma once

#include <cstdint>

namespace tools {

class Noise {
 public:
  explicit Noise(std::uint64_t seed) : state_(seed ? seed : 1) {}

  // Uniform in -1..1.
  double next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<double>(state_ >> 11) / 4503599627370496.0 - 1.0;
  }

 private:
  std::uint64_t state_;
};

}  // namespace tools
