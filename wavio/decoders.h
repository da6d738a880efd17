// Our decoders for the encodings that a WAV file may hold besides plain PCM and
// IEEE float: IMA ADPCM (tag 0x0011), Microsoft ADPCM (0x0002), A-law (0x0006)
// and u-law (0x0007). Each turns whole source blocks (nBlockAlign bytes each)
// into 16-bit PCM frames with the source's channel count and rate; every block
// decodes on its own, so any block can be the first one converted.
//
// A decoder writes only inside the buffers it is given, whatever a block header
// claims: ADPCM step indices and predictor numbers out of range are clamped,
// and a block never yields more than FramesPerBlock() frames.
//
// Everything here runs on the loading thread.
#pragma once

#include <cstdint>
#include <memory>

#include "wavio/waveformat.h"

namespace wavio {

class TBlockDecoder {
 public:
  virtual ~TBlockDecoder() = default;

  std::uint32_t Channels() const { return channels_; }
  std::uint32_t BlockAlign() const { return blockAlign_; }
  std::uint32_t FramesPerBlock() const { return framesPerBlock_; }

  // Bytes of 16-bit PCM that the whole blocks in sourceBytes decode to; 0 when
  // not even one block fits or the result would not fit in 32 bits.
  std::uint32_t DestinationBytesFor(std::uint32_t sourceBytes) const;
  // Source bytes (whole blocks) needed for destinationBytes of PCM; 0 when the
  // result would not fit in 32 bits.
  std::uint32_t SourceBytesFor(std::uint32_t destinationBytes) const;

  // Decodes the whole blocks of source into destination, as many as fit into
  // destinationBytes, and returns the bytes written (little-endian 16-bit
  // samples, channels interleaved).
  std::uint32_t Convert(const std::uint8_t* source, std::uint32_t sourceBytes,
                        std::uint8_t* destination, std::uint32_t destinationBytes) const;

 protected:
  TBlockDecoder(std::uint32_t channels, std::uint32_t blockAlign, std::uint32_t framesPerBlock)
      : channels_(channels), blockAlign_(blockAlign), framesPerBlock_(framesPerBlock) {}
  // One block of BlockAlign() bytes into FramesPerBlock() * Channels() samples.
  virtual void DecodeBlock(const std::uint8_t* block, std::uint8_t* out) const = 0;

 private:
  std::uint32_t channels_;
  std::uint32_t blockAlign_;
  std::uint32_t framesPerBlock_;
};

// The PCM format a source encoding decodes to (tag 1, 16 bits, the source's
// channels and rate). False when no decoder exists for the source's tag, or
// when it has no channels or too many for a 16-bit frame to be described.
bool SuggestPcmFormat(const TWaveFormat& source, TWaveFormat& pcm);

// The decoder for a source whose PCM format could be suggested; null when the
// source's parameters cannot be decoded (sample width, block alignment too small
// for the block header, a samples-per-block value larger than a block holds).
std::unique_ptr<TBlockDecoder> OpenDecoder(const TWaveFormat& source);

// The 16-bit value of one A-law or u-law byte.
std::int16_t expandALaw(std::uint8_t code);
std::int16_t expandMuLaw(std::uint8_t code);

}  // namespace wavio
