#include "wavio/wavestream.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "wavio/fileplatform.h"

using namespace wavio;

namespace {

constexpr std::uint32_t kRiff = littleEndianFourCC("RIFF");
constexpr std::uint32_t kList = littleEndianFourCC("LIST");
constexpr std::uint32_t kWave = littleEndianFourCC("WAVE");
constexpr std::uint32_t kFmt = littleEndianFourCC("fmt ");
constexpr std::uint32_t kData = littleEndianFourCC("data");

// A file read through <cstdio>. The position is kept here and the file is only
// repositioned when a read needs it, so that positions past the end (after
// leaving a chunk whose size runs past it) never reach fseek.
class TFileByteSource final : public TByteSource {
 public:
  TFileByteSource(std::FILE* file, std::int64_t size) : file_(file), size_(size) {}
  ~TFileByteSource() override { std::fclose(file_); }

  std::int64_t Read(void* buffer, std::int64_t bytes) override {
    if (bytes <= 0 || position_ >= size_) return 0;
    if (filePosition_ != position_) {
      if (position_ > LONG_MAX ||
          std::fseek(file_, static_cast<long>(position_), SEEK_SET) != 0) {
        healthy_ = false;
        return -1;
      }
      filePosition_ = position_;
    }
    const std::size_t want = static_cast<std::size_t>(std::min(bytes, size_ - position_));
    const std::size_t got = std::fread(buffer, 1, want, file_);
    if (got < want && std::ferror(file_)) {
      healthy_ = false;
      filePosition_ = -1;
      return -1;
    }
    position_ += static_cast<std::int64_t>(got);
    filePosition_ = position_;
    return static_cast<std::int64_t>(got);
  }

  std::int64_t Seek(std::int64_t position) override {
    if (position < 0) return -1;
    position_ = position;
    return position_;
  }

  std::int64_t Position() const override { return position_; }
  bool Healthy() const override { return healthy_; }

 private:
  std::FILE* file_;
  std::int64_t size_;
  std::int64_t position_ = 0;
  std::int64_t filePosition_ = 0;
  bool healthy_ = true;
};

class TMemoryByteSource final : public TByteSource {
 public:
  TMemoryByteSource(const void* data, std::size_t size)
      : data_(static_cast<const std::uint8_t*>(data)), size_(static_cast<std::int64_t>(size)) {}

  std::int64_t Read(void* buffer, std::int64_t bytes) override {
    if (bytes <= 0 || position_ >= size_) return 0;
    const std::int64_t n = std::min(bytes, size_ - position_);
    std::memcpy(buffer, data_ + position_, static_cast<std::size_t>(n));
    position_ += n;
    return n;
  }

  std::int64_t Seek(std::int64_t position) override {
    if (position < 0) return -1;
    position_ = position;
    return position_;
  }

  std::int64_t Position() const override { return position_; }
  bool Healthy() const override { return true; }

 private:
  const std::uint8_t* data_;
  std::int64_t size_;
  std::int64_t position_ = 0;
};

std::int64_t paddedEnd(const TChunkInfo& chunk) {
  return chunk.dataOffset + chunk.cksize + (chunk.cksize & 1u);
}

[[noreturn]] void fail(const char* message) { throw TWaveError(message); }

}  // namespace

TWaveStream::~TWaveStream() {
  if (!closed_ && source_) {
    try {
      Close();
    } catch (...) {
      // A destructor reports nothing; callers that care call Close themselves.
    }
  }
}

void TWaveStream::Open(std::unique_ptr<TByteSource> source, std::uint32_t fileSize) {
  source_ = std::move(source);
  fileSize_ = fileSize;
  try {
    ReadHeader();
    Seek(0);
  } catch (...) {
    // A stream that never opened has nothing to leave; the byte source is
    // released with the object.
    closed_ = true;
    throw;
  }
}

std::int64_t TWaveStream::ReadBytes(void* buffer, std::int64_t bytes) {
  return source_->Read(buffer, bytes);
}

// Reads the chunk header at the current position; for a RIFF or LIST chunk also
// its form type. The position is then just behind what was read.
bool TWaveStream::Descend(TChunkInfo& chunk) {
  const std::int64_t start = source_->Position();
  std::uint8_t head[8];
  if (ReadBytes(head, 8) != 8) return false;
  chunk.ckid = getLE32(head);
  chunk.cksize = getLE32(head + 4);
  chunk.fccType = 0;
  chunk.dataOffset = start + 8;
  if (chunk.ckid == kRiff || chunk.ckid == kList) {
    std::uint8_t type[4];
    if (ReadBytes(type, 4) != 4) return false;
    chunk.fccType = getLE32(type);
  }
  return true;
}

// Searches the subchunks from the current position in file order, skipping each
// other chunk by its size rounded up to even, and stops at the end of the file.
// On success the position is the start of the found chunk's contents.
bool TWaveStream::FindChunk(std::uint32_t id, TChunkInfo& chunk) {
  std::int64_t position = source_->Position();
  const std::int64_t end = fileSize_;
  while (position + 8 <= end) {
    if (source_->Seek(position) < 0) return false;
    std::uint8_t head[8];
    if (ReadBytes(head, 8) != 8) return false;
    const std::uint32_t ckid = getLE32(head);
    const std::uint32_t cksize = getLE32(head + 4);
    if (ckid == id) {
      chunk.ckid = ckid;
      chunk.cksize = cksize;
      chunk.fccType = 0;
      chunk.dataOffset = position + 8;
      return true;
    }
    // Every step moves on by at least 8 bytes, so the search ends.
    position += 8 + static_cast<std::int64_t>(cksize) + (cksize & 1u);
  }
  return false;
}

bool TWaveStream::Ascend(const TChunkInfo& chunk) { return source_->Seek(paddedEnd(chunk)) >= 0; }

void TWaveStream::ReadHeader() {
  if (!Descend(riffInfo_)) fail("Error 12: Invalid multimedia file!");
  if (riffInfo_.ckid != kRiff || riffInfo_.fccType != kWave) fail("Error 13: Not a wave file!");

  if (!FindChunk(kFmt, chunkInfo_)) fail("Error 14: Cannot find 'fmt' chunk!");
  if (chunkInfo_.cksize < 16) fail("Error 15: Abnormal 'fmt' size!");
  std::uint8_t head[16];
  if (ReadBytes(head, 16) != 16) fail("Error 16: Cannot read 'fmt' chunk!");

  auto format = std::make_unique<TWaveFormat>();
  format->wFormatTag = getLE16(head);
  format->nChannels = getLE16(head + 2);
  format->nSamplesPerSec = getLE32(head + 4);
  format->nAvgBytesPerSec = getLE32(head + 8);
  format->nBlockAlign = getLE16(head + 12);
  format->wBitsPerSample = getLE16(head + 14);

  // PCM and float records need nothing beyond the first 16 bytes. Other
  // encodings carry an extra-size field, but only when the chunk has room for
  // it: a 16-byte record (written by some tools for A-law and u-law) has none,
  // and the two bytes behind it belong to the next chunk.
  std::uint16_t extraSize = 0;
  if (format->wFormatTag != kTagPcm && format->wFormatTag != kTagFloat && chunkInfo_.cksize >= 18) {
    std::uint8_t size[2];
    if (ReadBytes(size, 2) != 2) fail("Error 17: Cannot read 'waveformatex' length!");
    extraSize = getLE16(size);
  }
  format->cbSize = extraSize;
  format->extra.resize(extraSize);
  if (extraSize > 0 && ReadBytes(format->extra.data(), extraSize) != extraSize)
    fail("Error 18: Cannot read 'waveformatex'!");
  if (format->wFormatTag == kTagMpegLayer3)
    fail("Error 19: MPEG Layer-3 compression is not supported.");
  format_ = std::move(format);

  if (!Ascend(chunkInfo_)) fail("Error 20: Cannot ascend from 'fmt' chunk!");
  // Back to the first subchunk, so that a data chunk in front of the format
  // chunk is found as well.
  if (source_->Seek(riffInfo_.dataOffset + 4) < 0) fail("Error 21: Cannot seek to data!");
  if (!FindChunk(kData, chunkInfo_)) fail("Error 23: Cannot find 'data' chunk!");
  if (!source_->Healthy()) fail("Error 22: Cannot get info!");
  if (format_->nBlockAlign == 0) fail("Error 11: Block alignment is 0!");

  dataOffset_ = static_cast<std::uint32_t>(chunkInfo_.dataOffset);
  // A chunk size that runs past the end of the file counts only the frames the
  // file holds, so that nothing downstream expects samples that are not there.
  const std::uint32_t present = fileSize_ > dataOffset_ ? fileSize_ - dataOffset_ : 0u;
  frameCount_ = std::min(chunkInfo_.cksize, present) / format_->nBlockAlign;
}

std::int32_t TWaveStream::Read(void* buffer, std::int32_t frames) {
  if (frames < 1) return 0;
  const std::int64_t align = format_->nBlockAlign;
  const std::int64_t got = ReadBytes(buffer, static_cast<std::int64_t>(frames) * align);
  if (got < 0) fail("Error 09: Cannot read from file.");
  return static_cast<std::int32_t>(got / align);
}

std::int32_t TWaveStream::Seek(std::int32_t frame) {
  const std::int64_t align = format_->nBlockAlign;
  const std::int64_t position =
      source_->Seek(static_cast<std::int64_t>(dataOffset_) + static_cast<std::int64_t>(frame) * align);
  const std::int64_t index = position < 0 ? -1 : (position - dataOffset_) / align;
  if (position < 0 || index < 0) fail("Error 10: Cannot seek in file.");
  return static_cast<std::int32_t>(index);
}

void TWaveStream::Close() {
  if (closed_) return;
  closed_ = true;
  format_.reset();
  source_->Seek(fileSize_);
  if (!Ascend(chunkInfo_)) fail("Error 06: Cannot ascend chunk.");
  if (!Ascend(riffInfo_)) fail("Error 07: Cannot ascend chunk.");
  // Nothing is ever written, so the flush has only the read state to report.
  if (!source_->Healthy()) fail("Error 08: Cannot flush.");
}

std::unique_ptr<TByteSource> OpenFileBytes(const std::string& fileName, std::int64_t& size) {
  std::FILE* file = nullptr;
  size = -1;
  switch (openRegularFile(fileName, file, size)) {
    case OpenResult::Opened:
      break;
    case OpenResult::NoRegularFile:
      fail("Error 24: Cannot open file.");
    case OpenResult::Unreadable:
      fail("Error 25: Cannot open file stream.");
  }
  return std::make_unique<TFileByteSource>(file, size);
}

std::unique_ptr<TByteSource> MemoryBytes(const void* data, std::size_t size) {
  return std::make_unique<TMemoryByteSource>(data, size);
}

TSourceWaveStream::TSourceWaveStream(std::unique_ptr<TByteSource> source, std::int64_t size) {
  source->Seek(0);
  Open(std::move(source), static_cast<std::uint32_t>(std::clamp<std::int64_t>(size, 0, UINT32_MAX)));
}

TFileWaveStream::TFileWaveStream(const std::string& fileName) {
  std::int64_t size = -1;
  std::unique_ptr<TByteSource> source = OpenFileBytes(fileName, size);
  Open(std::move(source), static_cast<std::uint32_t>(std::min<std::int64_t>(size, UINT32_MAX)));
}

TMemoryWaveStream::TMemoryWaveStream(const void* data, std::size_t size) {
  Open(std::make_unique<TMemoryByteSource>(data, size),
       static_cast<std::uint32_t>(std::min<std::size_t>(size, UINT32_MAX)));
}
