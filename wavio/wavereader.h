// Reading a whole WAV file as 32-bit floats.
//
// TPCMWaveReader turns the data chunk of an open stream into PCM frames, through
// one of our decoders for the encoded formats, and ReadAllFloat turns those into
// interleaved floats: integer samples scaled so that full scale reaches -1 and +1
// (x / 32767 above 0, x / 32768 otherwise, and likewise for the other widths;
// 8-bit samples as 2 * b / 255 - 1), IEEE float samples passed through unchanged.
//
// Read directly: PCM (tag 1) of 8, 16, 20, 24 and 32 bits (32 bits as signed
// integers), IEEE float (tag 3) of 32 bits, and the extensible format (0xFFFE)
// with either of those as its sub-format. Decoded: IMA ADPCM, Microsoft ADPCM,
// A-law, u-law. Every other tag fails with "Error 26".
//
// All of this runs on the thread that loads a response; it allocates and reads
// the file system, so none of it may run on the audio path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "wavio/decoders.h"
#include "wavio/waveerror.h"
#include "wavio/waveformat.h"
#include "wavio/wavestream.h"

class TPCMWaveReader {
 public:
  // Loading thread: sets up the PCM format and, for an encoded source, the
  // decoder and its buffers. Raises TWaveError ("Error 26" for a format that
  // cannot be read, "Error 27" for an encoding whose parameters cannot be
  // decoded). The stream must outlive the reader.
  explicit TPCMWaveReader(TWaveStream& stream);
  ~TPCMWaveReader();
  TPCMWaveReader(const TPCMWaveReader&) = delete;
  TPCMWaveReader& operator=(const TPCMWaveReader&) = delete;

  // Loading thread: up to `frames` PCM frames (PCMFormat().nBlockAlign bytes
  // each) from Position into buffer; returns the number delivered and advances
  // Position by it. 0 when frames is below 1, at the end of the data, or when
  // the source holds no more whole blocks.
  std::int32_t Read(void* buffer, std::int32_t frames);

  // Loading thread: everything from Position to the end of the data (at most
  // maxFrames frames) as interleaved floats; sets SampleCount (PCMFormat().
  // nChannels times the frames from Position to PCMLength, or to maxFrames) and
  // returns exactly that many values. Frames the file does not deliver stay 0.
  std::vector<float> ReadAllFloat(std::int32_t maxFrames = kAllFrames);

  static constexpr std::int32_t kAllFrames = 0x7FFFFFFF;

  // The PCM data this reader delivers.
  const TWaveFormat& PCMFormat() const { return pcmFormat_; }

  std::int32_t Position = 0;          // current read position in PCM frames
  std::int32_t PCMLength = 0;         // FramesPerBlock * the stream's FrameCount
  std::uint32_t PCMBufferTarget = 20000;  // bytes of PCM one conversion aims at
  std::int32_t SampleCount = 0;       // after ReadAllFloat: frames * channels
  std::int32_t FramesPerBlock = 1;    // PCM frames per source block

 private:
  void AllocBuffers();
  void FillPCMBuffer(std::int32_t block);
  void ConvertFrames(const std::uint8_t* frames, std::int32_t count, float* out) const;

  TWaveStream& stream_;
  TWaveFormat pcmFormat_;
  bool isFloat_ = false;         // 32-bit samples are IEEE floats (else integers)
  std::uint32_t sampleStride_ = 0;  // bytes from one sample of a frame to the next
  std::unique_ptr<wavio::TBlockDecoder> decoder_;  // absent for PCM and float
  std::vector<std::uint8_t> srcBuffer_;
  std::uint32_t srcBufferSize_ = 0;
  std::int32_t srcBlocks_ = 0;
  std::vector<std::uint8_t> pcmBuffer_;
  std::uint32_t pcmBufferSize_ = 0;
  std::int32_t pcmBufferFrames_ = 0;
  std::int64_t pcmBufferSamplePos_ = 0;
};

// Loading thread: the whole import of the named WAV file in one call. Returns the
// interleaved float samples (frames in file order, the channels of a frame in
// file order: left, right for stereo); sampleRate is the file's nSamplesPerSec,
// channels its nChannels and sampleCount the number of floats returned
// (frames * channels). maxFrames bounds the frames read from the start of the
// file (a caller that keeps only so many need not hold a long file in memory).
// Any failure raises an exception, a TWaveError with a numbered message for
// everything the file's content or access causes (std::bad_alloc or
// std::length_error when the data is too large to hold).
std::vector<float> ReadWaveFile(const std::string& fileName, std::uint32_t& sampleRate,
                                std::int32_t& channels, std::int32_t& sampleCount,
                                std::int32_t maxFrames = TPCMWaveReader::kAllFrames);

// Loading thread: the same for a WAV file held in memory.
std::vector<float> ReadWaveMemory(const void* data, std::size_t size, std::uint32_t& sampleRate,
                                  std::int32_t& channels, std::int32_t& sampleCount,
                                  std::int32_t maxFrames = TPCMWaveReader::kAllFrames);

// Loading thread: the same for a WAV file on an open byte source of `size` bytes,
// read from its first byte.
std::vector<float> ReadWaveBytes(std::unique_ptr<TByteSource> source, std::int64_t size,
                                 std::uint32_t& sampleRate, std::int32_t& channels,
                                 std::int32_t& sampleCount,
                                 std::int32_t maxFrames = TPCMWaveReader::kAllFrames);
