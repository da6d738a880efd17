// Fuzz target: the FLAC decoder (metadata, frame headers and their CRC-8, every
// subframe and residual coding, the channel assignments, the CRC-16 and the MD5
// signature) on arbitrary bytes, bounded as the response store reads: 960001 frames
// at most, since a few bytes of constant subframes stand for millions of samples.
// Any exception it raises is a clean refusal; a crash, a sanitizer report, a hang or
// a sample block whose size disagrees with its reported count is a finding.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "wavio/flacreader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint32_t sampleRate = 0;
  std::int32_t channels = 0;
  std::int32_t sampleCount = 0;
  try {
    std::unique_ptr<TByteSource> source = MemoryBytes(data, size);
    const std::vector<float> samples = wavio::ReadFlacBytes(
        *source, static_cast<std::int64_t>(size), sampleRate, channels, sampleCount, 960001);
    if (samples.size() != static_cast<std::size_t>(sampleCount) || channels <= 0 ||
        sampleCount % channels != 0)
      __builtin_trap();
  } catch (const std::exception&) {
    // A refused file.
  }
  return 0;
}
