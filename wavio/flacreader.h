// Our decoder of FLAC files: the "fLaC" marker (after an ID3v2 tag, when one
// leads the file), the metadata blocks (STREAMINFO first, the others skipped),
// then the frames one after the other, each checked by the CRC-8 of its header
// and the CRC-16 of the whole frame; a stream decoded to its end is checked
// against the MD5 signature of STREAMINFO (when the encoder wrote one: all
// zeros means none).
//
// Every sample width of the format (4 to 32 bits) and channel count (1 to 8);
// constant, verbatim, fixed (orders 0 to 4) and linear-predictive (orders 1 to
// 32) subframes with wasted bits; the independent, left/side, side/right and
// mid/side channel assignments; Rice residuals with 4- and 5-bit parameters,
// partitions and escape codes. A frame must carry the channel count and the
// sample width of STREAMINFO, hold at most its largest block, and follow the
// previous frame without a gap; the file's sample rate is that of STREAMINFO.
//
// Failures raise TWaveError with these messages (read errors "Error 09", a
// width the format does not allow "Error 26", as in the WAV import):
//   "Error 50: Not a FLAC file!"              no "fLaC" marker
//   "Error 51: Cannot find 'STREAMINFO' block!"
//   "Error 52: Abnormal 'STREAMINFO' block!"  size or block sizes out of range
//   "Error 53: Cannot read metadata!"         the metadata runs past the file
//   "Error 54: Lost frame sync!"              no frame where one must begin
//   "Error 55: Invalid frame header!"         reserved codes, a header that
//                                             disagrees with STREAMINFO
//   "Error 56: Frame header CRC mismatch!"
//   "Error 57: Invalid subframe!"             reserved types or codes, partitions
//                                             that do not fit the block, samples
//                                             beyond their width
//   "Error 58: Frame CRC mismatch!"
//   "Error 59: Frame out of sequence!"        a frame number or first sample that
//                                             is not the next one, or a frame past
//                                             the stream's stated length
//   "Error 60: Unexpected end of FLAC stream!"
//   "Error 61: MD5 signature mismatch!"
//
// All of it runs on the thread that loads a response; it allocates and reads
// the file system, so none of it may run on the audio path.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "wavio/md5.h"
#include "wavio/waveerror.h"
#include "wavio/wavestream.h"

namespace wavio {

struct TFlacStreamInfo {
  std::uint32_t minBlockSize = 0;
  std::uint32_t maxBlockSize = 0;
  std::uint32_t sampleRate = 0;
  std::uint32_t channels = 0;
  std::uint32_t bitsPerSample = 0;
  std::uint64_t totalSamples = 0;  // frames of the stream; 0 when the encoder did not know
  std::array<std::uint8_t, 16> md5{};
};

class TFlacBitReader;

class TFlacDecoder {
 public:
  // Loading thread: reads the metadata from the source's first byte on (`size`
  // bytes in all); the source must outlive the decoder.
  TFlacDecoder(TByteSource& source, std::int64_t size);
  ~TFlacDecoder();
  TFlacDecoder(const TFlacDecoder&) = delete;
  TFlacDecoder& operator=(const TFlacDecoder&) = delete;

  const TFlacStreamInfo& Info() const { return info_; }

  // Loading thread: decodes the next frame; false at the end of the stream (the
  // stated number of samples reached, or with no stated number the end of the
  // file or bytes that are no frame), after the MD5 check.
  bool NextFrame();

  // The frame decoded last: BlockSize() samples per channel, as signed values of
  // Info().bitsPerSample bits.
  std::uint32_t BlockSize() const { return blockSize_; }
  const std::int32_t* Channel(std::uint32_t c) const {
    return output_.data() + c * info_.maxBlockSize;
  }
  // Samples per channel decoded before the last frame.
  std::uint64_t FrameStart() const { return frameStart_; }

 private:
  void ReadMetadata(std::int64_t size);
  bool ReadFrameHeader();
  void ReadSubframe(std::uint32_t channel, std::uint32_t bits);
  void ReadResidual(std::uint32_t order, std::int64_t* out);
  void Finish();

  TByteSource& source_;
  std::unique_ptr<TFlacBitReader> bits_;
  TFlacStreamInfo info_;
  std::uint32_t assignment_ = 0;
  std::uint32_t blockSize_ = 0;
  std::uint64_t frameStart_ = 0;
  std::uint64_t position_ = 0;  // samples per channel decoded
  std::uint64_t frameCount_ = 0;
  bool ended_ = false;
  std::vector<std::int64_t> work_;    // each channel's subframe, maxBlockSize values
  std::vector<std::int32_t> output_;  // each channel's samples, maxBlockSize values
  std::vector<std::uint8_t> md5Bytes_;
  TMd5 md5_;
};

// Loading thread: the whole FLAC file on an open byte source of `size` bytes as
// interleaved floats, scaled as the WAV import scales integers of the sample's
// container (8, 16, 24 or 32 bits: a 12-bit sample as the 16-bit value it is
// left-justified to), at most maxFrames frames. Decoding stops at maxFrames, so
// that a long file is not read further; the MD5 is then not checked (the frames
// taken have passed their CRC-16). sampleCount is the number of floats returned.
std::vector<float> ReadFlacBytes(TByteSource& source, std::int64_t size, std::uint32_t& sampleRate,
                                 std::int32_t& channels, std::int32_t& sampleCount,
                                 std::int32_t maxFrames);

}  // namespace wavio
