/*
 * Turns an open wave stream into interleaved floats in two stages. Read delivers PCM frames from
 * Position on: direct formats come straight from the stream, encoded ones through a decoder whose
 * latest output stays buffered, so that successive calls can carry on inside it. ReadAllFloat
 * pulls these frames through a work buffer step by step, and ConvertFrames scales each step to
 * floats. The constructor settles the format, sample stride and block size on which the rest
 * relies, and the free functions at the end differ only in the stream they open.
 */
#include "wavio/wavereader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

using namespace wavio;

namespace {

[[noreturn]] void fail(const char* message) { throw TWaveError(message); }

// The tail of the extensible format's sub-format identifier that marks the
// common sub-formats, whose first two bytes are then an ordinary format tag.
constexpr std::uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                             0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The format tag an extensible record stands for, or the extensible tag itself
// when its sub-format is not one of the common ones.
std::uint16_t effectiveTag(const TWaveFormat& f) {
  if (f.wFormatTag != kTagExtensible) return f.wFormatTag;
  // Extra bytes: valid bits (2), channel mask (4), sub-format identifier (16).
  if (f.extra.size() < 22) return kTagExtensible;
  const std::uint8_t* guid = f.extra.data() + 6;
  if (std::memcmp(guid + 2, kSubFormatTail, sizeof kSubFormatTail) != 0) return kTagExtensible;
  // A sub-format that starts with the bytes 01 00 gives tag 1, so the record takes the same path
  // as plain PCM. One that keeps 0xFFFE goes to the decoder branch of the constructor.
  return getLE16(guid);
}

// The work buffer of ReadAllFloat: 12000 frames per step (96000 bytes for frames
// of up to 8 bytes), fewer when frames are so large that 12000 of them would
// take more than a mebibyte.
constexpr std::int32_t kStepFrames = 12000;
constexpr std::size_t kMinWorkBytes = 96000;
// Also bounds the source bytes of one conversion in AllocBuffers.
constexpr std::size_t kMaxWorkBytes = 1u << 20;

}  // namespace

TPCMWaveReader::TPCMWaveReader(TWaveStream& stream) : stream_(stream) {
  const TWaveFormat& source = stream.Format();
  const std::uint16_t tag = effectiveTag(source);
  if (tag == kTagPcm || tag == kTagFloat) {
    pcmFormat_ = source;
    // Callers of PCMFormat see the plain tag, never the extensible one; cbSize and extra are
    // cleared together because their sizes must agree.
    pcmFormat_.wFormatTag = tag;
    pcmFormat_.cbSize = 0;
    pcmFormat_.extra.clear();
    isFloat_ = tag == kTagFloat;
    const std::uint32_t bits = source.wBitsPerSample;
    const bool widthOk = isFloat_ ? bits == 32
                                  : (bits == 8 || bits == 16 || bits == 20 || bits == 24 || bits == 32);
    if (!widthOk || source.nChannels == 0) fail("Error 26: Cannot suggest pcm format.");
    // Rounds up to whole bytes: 20 bits take 3.
    sampleStride_ = (bits + 7) / 8;
    // 20- and 24-bit samples stand in 4-byte containers when the frame size is
    // not a multiple of 3; the fourth byte is skipped.
    if ((bits == 20 || bits == 24) && source.nBlockAlign % 3 != 0) sampleStride_ = 4;
    // A frame must hold all of its samples; frames larger than that are read at
    // their own spacing, the surplus bytes skipped.
    if (static_cast<std::uint64_t>(source.nChannels) * sampleStride_ > source.nBlockAlign)
      fail("Error 26: Cannot suggest pcm format.");
    // Every frame is its own block here, so PCMLength equals the stream's FrameCount.
    FramesPerBlock = 1;
  } else {
    if (!SuggestPcmFormat(source, pcmFormat_)) fail("Error 26: Cannot suggest pcm format.");
    decoder_ = OpenDecoder(source);
    if (!decoder_) fail("Error 27: Cannot open acm stream.");
    // Two bytes per sample presumes 16-bit output from the decoder. AllocBuffers needs both
    // decoder_ and pcmFormat_ in place, so it comes last.
    sampleStride_ = 2;
    AllocBuffers();
    // PCM bytes per source byte, times the bytes of a block, divided by the bytes of a PCM frame.
    // If a 256-byte block decodes to 1010 bytes of 16-bit mono and the buffers hold 19 blocks,
    // this is 19190 * 256 / (4864 * 2) = 505 frames.
    const std::int64_t frames = static_cast<std::int64_t>(pcmBufferSize_) * source.nBlockAlign /
                                (static_cast<std::int64_t>(srcBufferSize_) * pcmFormat_.nBlockAlign);
    if (frames <= 0 || frames > std::numeric_limits<std::int32_t>::max())
      fail("Error 27: Cannot open acm stream.");
    FramesPerBlock = static_cast<std::int32_t>(frames);
  }
  // Multiplied in 64 bits and checked before narrowing, because Position and PCMLength are 32-bit.
  const std::int64_t length = static_cast<std::int64_t>(FramesPerBlock) * stream.FrameCount();
  if (length > std::numeric_limits<std::int32_t>::max())
    throw std::length_error("wave data too long");
  PCMLength = static_cast<std::int32_t>(length);
}

TPCMWaveReader::~TPCMWaveReader() = default;

// Runs once, from the constructor. It asks the decoder for the PCM size d of one block and the
// source size s that yields d, then sizes both buffers for as many blocks as the limits allow.
void TPCMWaveReader::AllocBuffers() {
  const std::uint32_t d = decoder_->DestinationBytesFor(stream_.Format().nBlockAlign);
  if (d == 0) fail("Error 29: Cannot recommend an acm stream size.");
  const std::uint32_t s = decoder_->SourceBytesFor(d);
  if (s == 0) fail("Error 30: Cannot recommend an acm stream size.");
  // About PCMBufferTarget bytes of PCM per conversion, but never more blocks
  // than the file holds nor more than a mebibyte of source: blocks that decode
  // to little (a large block declaring few samples) would otherwise ask for a
  // source buffer of many megabytes.
  const std::uint32_t sourceLimit = std::max<std::uint32_t>(
      static_cast<std::uint32_t>(kMaxWorkBytes) / stream_.Format().nBlockAlign, 1u);
  // With d = 1010 the target of 20000 allows 19 blocks. A d above the target, or a stream without
  // frames, would give 0, so at least one block is kept.
  srcBlocks_ = static_cast<std::int32_t>(std::max<std::uint32_t>(
      std::min({PCMBufferTarget / d, sourceLimit, stream_.FrameCount()}), 1u));
  const std::uint64_t srcSize = static_cast<std::uint64_t>(srcBlocks_) * s;
  if (srcSize > UINT32_MAX) fail("Error 30: Cannot recommend an acm stream size.");
  srcBufferSize_ = static_cast<std::uint32_t>(srcSize);
  srcBuffer_.assign(srcBufferSize_, 0);
  pcmBufferSize_ = decoder_->DestinationBytesFor(srcBufferSize_);
  if (pcmBufferSize_ == 0) fail("Error 31: Cannot recommend an acm stream size.");
  pcmBuffer_.assign(pcmBufferSize_, 0);
  // Marks the buffered window as empty, so the first Read has to refill it.
  pcmBufferFrames_ = 0;
}

// Converts the whole source blocks from `block` on, as many as the source
// buffer holds; each refill stands on its own.
void TPCMWaveReader::FillPCMBuffer(std::int32_t block) {
  stream_.Seek(block);
  const std::int32_t blocks = stream_.Read(srcBuffer_.data(), srcBlocks_);
  const std::uint32_t sourceBytes = static_cast<std::uint32_t>(blocks) * stream_.Format().nBlockAlign;
  const std::uint32_t used =
      decoder_->Convert(srcBuffer_.data(), sourceBytes, pcmBuffer_.data(), pcmBufferSize_);
  // Counts what the decoder really produced, which may be less than a full buffer at the end of
  // the data; an incomplete frame is dropped.
  pcmBufferFrames_ = static_cast<std::int32_t>(used / pcmFormat_.nBlockAlign);
  // The window's first frame: with 505 frames per block, block 3 starts at 1515.
  pcmBufferSamplePos_ = static_cast<std::int64_t>(block) * FramesPerBlock;
}

std::int32_t TPCMWaveReader::Read(void* buffer, std::int32_t frames) {
  if (frames < 1) return 0;
  if (!decoder_) {
    // Seeks on every call, because Position is public and may have been moved since the last one.
    stream_.Seek(Position);
    const std::int32_t got = stream_.Read(buffer, frames);
    Position += got;
    return got;
  }
  if (Position >= PCMLength) return 0;
  frames = std::min(frames, PCMLength - Position);

  const std::size_t align = pcmFormat_.nBlockAlign;
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::int64_t done = 0;
  const std::int64_t position = Position;
  // Serves what the last conversion left over. With windows of 9595 frames (19 blocks of 505), a
  // first call for 12000 frames leaves the window 9595 to 19189; the next call starts at 12000,
  // takes 7190 frames from it and refills at block 38.
  if (pcmBufferSamplePos_ <= position && position < pcmBufferSamplePos_ + pcmBufferFrames_) {
    done = std::min<std::int64_t>(frames, pcmBufferSamplePos_ + pcmBufferFrames_ - position);
    std::memcpy(out, pcmBuffer_.data() + static_cast<std::size_t>(position - pcmBufferSamplePos_) * align,
                static_cast<std::size_t>(done) * align);
  }
  while (done < frames) {
    const std::int64_t cur = position + done;
    // The refill starts at the block that contains cur, so the window may begin earlier: frame
    // 1200 lies in block 2, which starts at 1010, and the copy below skips 190 frames.
    FillPCMBuffer(static_cast<std::int32_t>(cur / FramesPerBlock));
    // Keeps the unsigned offset in the copy below from wrapping around.
    if (cur < pcmBufferSamplePos_) fail("Error 33: Position smaller than PCMBufferSamplePos");
    const std::int64_t end = std::min(pcmBufferSamplePos_ + pcmBufferFrames_, position + frames);
    // A refill without the wanted frames: the file holds no more whole blocks.
    if (end <= cur) break;
    std::memcpy(out + static_cast<std::size_t>(cur - position) * align,
                pcmBuffer_.data() + static_cast<std::size_t>(cur - pcmBufferSamplePos_) * align,
                static_cast<std::size_t>(end - cur) * align);
    // Grows on each pass, since a refill that adds nothing has already left the loop; this is what
    // ends it.
    done += end - cur;
  }
  Position += static_cast<std::int32_t>(done);
  return static_cast<std::int32_t>(done);
}

std::vector<float> TPCMWaveReader::ReadAllFloat(std::int32_t maxFrames) {
  const std::int64_t channels = pcmFormat_.nChannels;
  // The inner max keeps the upper bound of the clamp from falling below its lower one, so a
  // negative maxFrames reads nothing, as does a Position past the end.
  const std::int64_t remaining = std::clamp<std::int64_t>(
      PCMLength - static_cast<std::int64_t>(Position), 0, std::max<std::int32_t>(maxFrames, 0));
  const std::int64_t total = channels * remaining;
  if (total > std::numeric_limits<std::int32_t>::max()) throw std::length_error("wave data too long");
  std::vector<float> out(static_cast<std::size_t>(total), 0.0f);

  const std::size_t align = pcmFormat_.nBlockAlign;
  // Frames of 8 bytes get the full 12000 per step, frames of 256 bytes only 4096, and a step is
  // never below one frame.
  const std::int32_t step = static_cast<std::int32_t>(
      std::clamp<std::size_t>(kMaxWorkBytes / align, 1, static_cast<std::size_t>(kStepFrames)));
  std::vector<std::uint8_t> work(std::max(kMinWorkBytes, static_cast<std::size_t>(step) * align));

  std::int64_t written = 0;
  while (written < remaining) {
    const auto want = static_cast<std::int32_t>(std::min<std::int64_t>(step, remaining - written));
    const std::int32_t got = std::min(Read(work.data(), want), want);
    // A source that runs dry early ends the loop; the rest of out keeps its zeros.
    if (got <= 0) break;
    ConvertFrames(work.data(), got, out.data() + written * channels);
    written += got;
  }
  // The size of the result, not the number of samples delivered, so it also counts the zeros after
  // a short read.
  SampleCount = static_cast<std::int32_t>(total);
  return out;
}

// Walks frames by nBlockAlign and samples by sampleStride_, which skips padding bytes. For direct
// formats the constructor has checked that all samples of a frame fit into nBlockAlign, so no read
// passes its end.
void TPCMWaveReader::ConvertFrames(const std::uint8_t* frames, std::int32_t count, float* out) const {
  const std::size_t channels = pcmFormat_.nChannels;
  const std::size_t align = pcmFormat_.nBlockAlign;
  const std::size_t stride = sampleStride_;
  auto each = [&](auto convert) {
    for (std::int32_t f = 0; f < count; ++f) {
      const std::uint8_t* p = frames + static_cast<std::size_t>(f) * align;
      for (std::size_t c = 0; c < channels; ++c) *out++ = convert(p + c * stride);
    }
  };
  // The integer formulas for 8, 16, 24 and 32 bits repeat scaleSample in samplescale.h; a change
  // must be made in both places, or the same response gives different floats from different file
  // types. Above 0 the divisor is one smaller, so 16-bit 32767 gives exactly 1 and -32768 exactly
  // -1.
  switch (pcmFormat_.wBitsPerSample) {
    case 8:
      // Byte 0 gives -1 and 255 gives +1; no byte gives exactly 0, as 127 and 128 become -1/255
      // and +1/255.
      each([](const std::uint8_t* p) { return static_cast<float>(2.0 * p[0] / 255.0 - 1.0); });
      break;
    case 16:
      each([](const std::uint8_t* p) {
        const double x = static_cast<std::int16_t>(getLE16(p));
        return static_cast<float>(x > 0 ? x / 32767.0 : x / 32768.0);
      });
      break;
    case 20:
      each([](const std::uint8_t* p) {
        // The sample is left-justified in three bytes, so the shift drops the four low bits. Bytes
        // 00 00 80 give 524288, which the next line wraps to -524288, or -1 after scaling.
        const std::uint32_t u = static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16) >> 4;
        const double x = u >= 524288u ? static_cast<double>(u) - 1048576.0 : static_cast<double>(u);
        return static_cast<float>(x > 0 ? x / 524287.0 : x / 524288.0);
      });
      break;
    case 24:
      each([](const std::uint8_t* p) {
        const std::uint32_t u = static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16);
        // Restores the sign by hand: FF FF FF is 16777215 and becomes -1.
        const double x = u >= 8388608u ? static_cast<double>(u) - 16777216.0 : static_cast<double>(u);
        return static_cast<float>(x > 0 ? x / 8388607.0 : x / 8388608.0);
      });
      break;
    case 32:
      if (isFloat_) {
        each([](const std::uint8_t* p) {
          // Assembling the bits from bytes works on any byte order and alignment; the copy then
          // reinterprets them unchanged, so values beyond -1 and +1 and NaNs pass through.
          const std::uint32_t bits = getLE32(p);
          float v;
          std::memcpy(&v, &bits, sizeof v);
          return v;
        });
      } else {
        each([](const std::uint8_t* p) {
          // A double holds every 32-bit integer exactly, so precision is lost only in the division
          // and the rounding to float.
          const double x = static_cast<std::int32_t>(getLE32(p));
          return static_cast<float>(x > 0 ? x / 2147483647.0 : x / 2147483648.0);
        });
      }
      break;
    default:
      break;  // refused at set-up
  }
}

namespace {

std::vector<float> readAll(TWaveStream& stream, std::uint32_t& sampleRate, std::int32_t& channels,
                           std::int32_t& sampleCount, std::int32_t maxFrames) {
  // Declared outside the inner block, which ends the reader before the stream it refers to is
  // closed.
  std::vector<float> samples;
  {
    TPCMWaveReader reader(stream);
    // Set before the samples are read: if ReadAllFloat throws, sampleRate and channels have
    // already changed while sampleCount has not.
    sampleRate = stream.Format().nSamplesPerSec;
    channels = stream.Format().nChannels;
    samples = reader.ReadAllFloat(maxFrames);
    sampleCount = reader.SampleCount;
  }
  stream.Close();
  return samples;
}

}  // namespace

std::vector<float> ReadWaveFile(const std::string& fileName, std::uint32_t& sampleRate,
                                std::int32_t& channels, std::int32_t& sampleCount, std::int32_t maxFrames) {
  TFileWaveStream stream(fileName);
  return readAll(stream, sampleRate, channels, sampleCount, maxFrames);
}

std::vector<float> ReadWaveMemory(const void* data, std::size_t size, std::uint32_t& sampleRate,
                                  std::int32_t& channels, std::int32_t& sampleCount,
                                  std::int32_t maxFrames) {
  TMemoryWaveStream stream(data, size);
  return readAll(stream, sampleRate, channels, sampleCount, maxFrames);
}

std::vector<float> ReadWaveBytes(std::unique_ptr<TByteSource> source, std::int64_t size,
                                 std::uint32_t& sampleRate, std::int32_t& channels,
                                 std::int32_t& sampleCount, std::int32_t maxFrames) {
  // The stream takes over the source, so the caller's pointer is empty afterwards.
  TSourceWaveStream stream(std::move(source), size);
  return readAll(stream, sampleRate, channels, sampleCount, maxFrames);
}
