/*
 * Chooses the reader for a response by its content. The file and memory entry points both reduce
 * their input to a byte source and its size, and one shared helper inspects the head and passes
 * the source to the AIFF, FLAC or WAV reader.
 */
#include "wavio/responsereader.h"

#include <cstring>
#include <memory>

#include "wavio/aiffreader.h"
#include "wavio/flacreader.h"

namespace {

std::vector<float> readBytes(std::unique_ptr<TByteSource> source, std::int64_t size,
                             std::uint32_t& sampleRate, std::int32_t& channels,
                             std::int32_t& sampleCount, std::int32_t maxFrames) {
  std::uint8_t head[4] = {};
  // A source of fewer than four bytes is no error here: got is then smaller, and an empty one
  // falls through to the WAV import.
  const std::int64_t got = source->Read(head, sizeof head);
  if (got < 0) throw TWaveError("Error 09: Cannot read from file.");
  if (got == 4 && std::memcmp(head, "FORM", 4) == 0)
    return wavio::ReadAiffBytes(*source, size, sampleRate, channels, sampleCount, maxFrames);
  // Three bytes are enough for ID3, since the fourth holds the tag's version.
  if ((got == 4 && std::memcmp(head, "fLaC", 4) == 0) ||
      (got >= 3 && std::memcmp(head, "ID3", 3) == 0))
    return wavio::ReadFlacBytes(*source, size, sampleRate, channels, sampleCount, maxFrames);
  // The AIFF and FLAC calls borrow the source, which lives until this function returns; this one
  // gives it away.
  return ReadWaveBytes(std::move(source), size, sampleRate, channels, sampleCount, maxFrames);
}

}  // namespace

std::vector<float> ReadResponseFile(const std::string& fileName, std::uint32_t& sampleRate,
                                    std::int32_t& channels, std::int32_t& sampleCount,
                                    std::int32_t maxFrames) {
  std::int64_t size = 0;
  std::unique_ptr<TByteSource> source = OpenFileBytes(fileName, size);
  return readBytes(std::move(source), size, sampleRate, channels, sampleCount, maxFrames);
}

std::vector<float> ReadResponseMemory(const void* data, std::size_t size, std::uint32_t& sampleRate,
                                      std::int32_t& channels, std::int32_t& sampleCount,
                                      std::int32_t maxFrames) {
  return readBytes(MemoryBytes(data, size), static_cast<std::int64_t>(size), sampleRate, channels,
                   sampleCount, maxFrames);
}
