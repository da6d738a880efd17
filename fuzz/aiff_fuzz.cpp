// Fuzz target: the AIFF and AIFF-C reader (chunk search, COMM and SSND, the sample
// codings, the float conversion) on arbitrary bytes. Any exception it raises is a
// clean refusal; a crash, a sanitizer report, a hang or a sample block whose size
// disagrees with its reported count is a finding.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "wavio/aiffreader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint32_t sampleRate = 0;
  std::int32_t channels = 0;
  std::int32_t sampleCount = 0;
  try {
    std::unique_ptr<TByteSource> source = MemoryBytes(data, size);
    const std::vector<float> samples = wavio::ReadAiffBytes(
        *source, static_cast<std::int64_t>(size), sampleRate, channels, sampleCount, 0x7FFFFFFF);
    if (samples.size() != static_cast<std::size_t>(sampleCount) || channels <= 0) __builtin_trap();
  } catch (const std::exception&) {
    // A refused file.
  }
  return 0;
}
