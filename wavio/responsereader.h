// The one entry that reads a response file, whatever its name: the file's first
// bytes tell its type. "FORM" leads an AIFF or AIFF-C file (aiffreader.h),
// "fLaC" or an ID3v2 tag a FLAC file (flacreader.h); everything else goes to the
// WAV import (wavereader.h), which refuses what is no WAV file with its own
// messages ("Error 12", "Error 13").
//
// The results are those of ReadWaveFile for every type: interleaved floats,
// frames in file order, the channels of a frame in file order; the file's rate,
// channel count and the number of floats returned; at most maxFrames frames,
// and no more of the file read than those need. Any failure raises an
// exception, a TWaveError with a numbered message for everything the file's
// content or access causes (std::bad_alloc or std::length_error when the data
// is too large to hold).
//
// Loading thread only: it allocates and reads the file system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "wavio/wavereader.h"

std::vector<float> ReadResponseFile(const std::string& fileName, std::uint32_t& sampleRate,
                                    std::int32_t& channels, std::int32_t& sampleCount,
                                    std::int32_t maxFrames = TPCMWaveReader::kAllFrames);

std::vector<float> ReadResponseMemory(const void* data, std::size_t size, std::uint32_t& sampleRate,
                                      std::int32_t& channels, std::int32_t& sampleCount,
                                      std::int32_t maxFrames = TPCMWaveReader::kAllFrames);
