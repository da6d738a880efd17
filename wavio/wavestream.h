// The RIFF/WAVE stream: opens a WAV file (or a block of memory holding one),
// checks that it is a RIFF file of form type WAVE, reads the format chunk into a
// format record, finds the data chunk wherever it stands, and then delivers the
// sample data in whole frames.
//
// The chunk reader is our own: a chunk is an 8-byte header (identifier, 32-bit
// little-endian size) and its contents, padded to an even length; a RIFF chunk
// carries a 4-byte form type in front of its subchunks. The search for a
// subchunk runs to the end of the file and does not trust the RIFF chunk's own
// size, which streaming writers often leave at 0 or at 0xFFFFFFFF.
//
// Every failure raises TWaveError with a numbered message. All operations run on
// the thread that loads a response (never the audio thread); they allocate and
// read the file system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "wavio/waveerror.h"
#include "wavio/waveformat.h"

// Random access to the bytes of a file or of a block of memory. Positions past
// the end are allowed; reading there gives 0 bytes.
class TByteSource {
 public:
  virtual ~TByteSource() = default;
  // Bytes read into buffer (0 at the end), -1 on a read error.
  virtual std::int64_t Read(void* buffer, std::int64_t bytes) = 0;
  // The new absolute position, -1 when it cannot be set.
  virtual std::int64_t Seek(std::int64_t position) = 0;
  // The current absolute position.
  virtual std::int64_t Position() const = 0;
  // False once a read error has happened.
  virtual bool Healthy() const = 0;
};

// A chunk header as the reader found it.
struct TChunkInfo {
  std::uint32_t ckid = 0;
  std::uint32_t cksize = 0;
  std::uint32_t fccType = 0;     // form type, for RIFF and LIST chunks
  std::int64_t dataOffset = 0;   // file offset of the chunk's contents
};

class TWaveStream {
 public:
  virtual ~TWaveStream();
  TWaveStream(const TWaveStream&) = delete;
  TWaveStream& operator=(const TWaveStream&) = delete;

  // Loading thread: reads frames * nBlockAlign bytes from the current position
  // and returns the whole frames read (0 at the end of the file, or when frames
  // is below 1). The read is not limited to the data chunk: it goes on into any
  // chunk that follows. A read error raises "Error 09".
  virtual std::int32_t Read(void* buffer, std::int32_t frames);
  // Loading thread: positions at frame `frame` of the data chunk and returns
  // that frame index; a negative frame raises "Error 10".
  virtual std::int32_t Seek(std::int32_t frame);

  // Loading thread: the closing steps (leave the data and the RIFF chunk). They
  // can raise "Error 06" to "Error 08"; the destructor runs them quietly when
  // Close was not called.
  void Close();

  // The format record, present once the stream is open.
  const TWaveFormat& Format() const { return *format_; }
  // File offset of the first byte of the data chunk's contents.
  std::uint32_t DataOffset() const { return dataOffset_; }
  // Whole frames of the data chunk that the file really holds: the chunk size,
  // bounded by the bytes from DataOffset to the end of the file, divided by
  // nBlockAlign.
  std::uint32_t FrameCount() const { return frameCount_; }
  // Size of the whole file in bytes (at most 0xFFFFFFFF).
  std::uint32_t FileSize() const { return fileSize_; }
  // The data chunk's header as the file states it.
  const TChunkInfo& DataChunk() const { return chunkInfo_; }

 protected:
  TWaveStream() = default;
  // Takes the byte source and reads the header; then positions at frame 0.
  void Open(std::unique_ptr<TByteSource> source, std::uint32_t fileSize);

 private:
  void ReadHeader();
  bool Descend(TChunkInfo& chunk);
  bool FindChunk(std::uint32_t id, TChunkInfo& chunk);
  bool Ascend(const TChunkInfo& chunk);
  std::int64_t ReadBytes(void* buffer, std::int64_t bytes);

  std::unique_ptr<TWaveFormat> format_;
  std::uint32_t dataOffset_ = 0;
  std::uint32_t frameCount_ = 0;
  std::uint32_t fileSize_ = 0;
  std::unique_ptr<TByteSource> source_;
  TChunkInfo chunkInfo_;
  TChunkInfo riffInfo_;
  bool closed_ = false;
};

// Loading thread: the bytes of a regular file, opened with one open that never
// blocks on a FIFO or a device (openRegularFile); `size` receives the file's
// length. Raises "Error 24" when the name does not lead to a regular file and
// "Error 25" when the file cannot be opened for reading.
std::unique_ptr<TByteSource> OpenFileBytes(const std::string& fileName, std::int64_t& size);

// Loading thread: the bytes of a block of memory (not copied: the block must
// outlive the source).
std::unique_ptr<TByteSource> MemoryBytes(const void* data, std::size_t size);

// A WAV file on a byte source that is already open (of `size` bytes), read from
// its first byte whatever the source's position.
class TSourceWaveStream : public TWaveStream {
 public:
  // Loading thread.
  TSourceWaveStream(std::unique_ptr<TByteSource> source, std::int64_t size);
};

// A WAV file opened by name, with one open that never blocks on a FIFO or a
// device (openRegularFile). Raises "Error 24" when the name does not lead to a
// regular file and "Error 25" when the file cannot be opened for reading.
class TFileWaveStream : public TWaveStream {
 public:
  // Loading thread.
  explicit TFileWaveStream(const std::string& fileName);
};

// A WAV file held in memory (not copied: the block must outlive the stream).
class TMemoryWaveStream : public TWaveStream {
 public:
  // Loading thread.
  TMemoryWaveStream(const void* data, std::size_t size);
};
