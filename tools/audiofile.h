// Audio files for the tools: a whole WAV file read into interleaved floats (by the
// same reader the plug-in uses for its responses) and WAV files written as 32-bit
// float, 16-bit or 24-bit PCM. Any thread; no shared state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

// Writes `data` as a RIFF/WAVE file: IEEE float (format tag 3) for f32, integer PCM
// (format tag 1) for s16 and s24, samples clamped to -1..1 and rounded for the
// integer formats. False with a reason when the file cannot be written.
bool writeWavFile(const std::string& path, const AudioData& data, SampleFormat format,
                  std::string& error);

// The bytes writeWavFile() writes.
std::vector<std::uint8_t> encodeWav(const AudioData& data, SampleFormat format);

}  // namespace tools
