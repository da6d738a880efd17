// Writes small 16-bit or float WAV files for the tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace testwav {

// Appends the low byte first, as WAV requires, whatever the machine's own byte order: 0x12345678
// becomes 78 56 34 12.
inline void put32(std::vector<unsigned char>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
// Only the low 16 bits are written; higher ones are dropped.
inline void put16(std::vector<unsigned char>& b, std::uint32_t v) {
  b.push_back(static_cast<unsigned char>(v));
  b.push_back(static_cast<unsigned char>(v >> 8));
}

// Interleaved float samples, written as 32-bit IEEE float.
inline bool writeFloat(const std::string& path, const std::vector<float>& samples,
                       std::uint32_t channels, std::uint32_t rate) {
  std::vector<unsigned char> b;
  const std::uint32_t dataBytes = static_cast<std::uint32_t>(samples.size() * 4);
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  // The size counts what follows this field: 4 for WAVE, 8 + 16 for the fmt chunk, 8 for the data
  // header, 36 in all, plus the samples.
  put32(b, 36 + dataBytes);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(b, 16);
  // Format tag 3 is IEEE float.
  put16(b, 3);
  put16(b, channels);
  put32(b, rate);
  put32(b, rate * channels * 4);
  put16(b, channels * 4);
  put16(b, 32);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  put32(b, dataBytes);
  for (float s : samples) {
    std::uint32_t bits;
    static_assert(sizeof bits == sizeof s);
    std::memcpy(&bits, &s, 4);
    put32(b, bits);
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
  // The file is closed even after a short write, and buffered bytes may fail only at the close.
  return std::fclose(f) == 0 && ok;
}

}  // namespace testwav
