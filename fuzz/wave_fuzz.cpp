// Fuzz target: the whole WAV import (chunk reader, PCM reader, decoders, float
// conversion) on arbitrary bytes. Any exception the import raises is a clean
// refusal; a crash, a sanitizer report, a hang or a sample block whose size
// disagrees with its reported count is a finding.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "wavio/wavereader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint32_t sampleRate = 0;
  std::int32_t channels = 0;
  std::int32_t sampleCount = 0;
  try {
    const std::vector<float> samples = ReadWaveMemory(data, size, sampleRate, channels, sampleCount);
    if (samples.size() != static_cast<std::size_t>(sampleCount) || channels <= 0) __builtin_trap();
  } catch (const std::exception&) {
    // A refused file.
  }
  return 0;
}
