// Audio files for the tools: WAV files read into interleaved floats, whole or piece
// by piece, and responses read whole (by the readers the plug-in uses), and WAV files
// written as 32-bit float, 16-bit or 24-bit PCM. Any thread; no shared state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

class TFileWaveStream;
class TPCMWaveReader;

namespace tools {

struct AudioData {
  std::int32_t sampleRate = 44100;
  std::int32_t channels = 0;
  std::vector<float> samples;  // interleaved, frames() * channels values

  std::size_t frames() const {
    return channels > 0 ? samples.size() / static_cast<std::size_t>(channels) : 0;
  }
};

enum class SampleFormat { f32, s16, s24 };

// "f32", "s16" or "s24"; false for anything else.
bool parseSampleFormat(const std::string& text, SampleFormat& format);

// Reads a whole WAV file. False with a one-line reason in `error` (without the
// path) when the file is missing or cannot be read as audio.
bool readAudioFile(const std::string& path, AudioData& data, std::string& error);

// Reads a whole response file as the plug-in does: WAV, AIFF or FLAC, told by its
// content. False with a reason as readAudioFile().
bool readResponseFile(const std::string& path, AudioData& data, std::string& error);

// Reads a WAV file from its start to its end in pieces, so that the memory it takes
// does not grow with the file; the values are those readAudioFile() gives. One
// thread at a time.
class WavFileReader {
 public:
  WavFileReader();
  ~WavFileReader();
  WavFileReader(const WavFileReader&) = delete;
  WavFileReader& operator=(const WavFileReader&) = delete;

  // Opens the file and reads its header. False with a one-line reason in `error`
  // (without the path) for what readAudioFile() refuses, and for files larger than
  // 4 GiB, which the 32-bit sizes of a WAV file cannot describe.
  bool open(const std::string& path, std::string& error);

  std::int32_t sampleRate() const { return sampleRate_; }
  std::int32_t channels() const { return channels_; }
  std::size_t frames() const { return frames_; }

  // The next `frames` frames (no more than are left) into `interleaved`, which then
  // holds frames * channels() values; frames that the file does not deliver are 0,
  // as in readAudioFile(). False with a reason when the file cannot be read.
  bool read(std::vector<float>& interleaved, std::size_t frames, std::string& error);
  // Lets go of the file.
  void close();

 private:
  std::unique_ptr<TFileWaveStream> stream_;
  std::unique_ptr<TPCMWaveReader> reader_;
  std::int32_t sampleRate_ = 0;
  std::int32_t channels_ = 0;
  std::size_t frames_ = 0;
  std::size_t done_ = 0;
};

// Writes `data` as a RIFF/WAVE file: IEEE float (format tag 3) for f32, integer PCM
// (format tag 1) for s16 and s24, samples clamped to -1..1 and rounded for the
// integer formats. False with a reason when the file cannot be written.
bool writeWavFile(const std::string& path, const AudioData& data, SampleFormat format,
                  std::string& error);

// The bytes writeWavFile() writes.
std::vector<std::uint8_t> encodeWav(const AudioData& data, SampleFormat format);

// Writes a WAV file of a length known in advance, piece by piece, in the formats of
// writeWavFile(). A file that is not finished is removed. One thread at a time.
class WavFileWriter {
 public:
  WavFileWriter() = default;
  ~WavFileWriter();
  WavFileWriter(const WavFileWriter&) = delete;
  WavFileWriter& operator=(const WavFileWriter&) = delete;

  // Creates the file and writes its header. False with a reason when it cannot.
  bool open(const std::string& path, std::int32_t channels, std::int32_t sampleRate,
            SampleFormat format, std::size_t frames, std::string& error);
  // Appends interleaved frames; frames beyond the announced length are dropped.
  void write(const float* interleaved, std::size_t frames);
  // Completes the file; false (and the file removed) when it is short of frames or
  // could not be written.
  bool finish(std::string& error);
  // Closes and removes the file.
  void abandon();

 private:
  std::ofstream out_;
  std::string path_;
  std::int32_t channels_ = 0;
  SampleFormat format_ = SampleFormat::f32;
  std::size_t frames_ = 0;
  std::size_t written_ = 0;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace tools
