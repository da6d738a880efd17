#include "tools/audiofile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <new>
#include <system_error>

#include "wavio/wavereader.h"

namespace tools {

namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatIeeeFloat = 3;

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

void putTag(std::vector<std::uint8_t>& out, const char* tag) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(tag[i]));
}

std::int32_t toInteger(float sample, double fullScale) {
  double x = static_cast<double>(sample);
  if (std::isnan(x)) x = 0.0;
  if (x < -1.0) x = -1.0;
  if (x > 1.0) x = 1.0;
  return static_cast<std::int32_t>(std::nearbyint(x * fullScale));
}

std::uint16_t bytesPerSample(SampleFormat format) {
  switch (format) {
    case SampleFormat::s16:
      return 2;
    case SampleFormat::s24:
      return 3;
    case SampleFormat::f32:
      break;
  }
  return 4;
}

}  // namespace

bool parseSampleFormat(const std::string& text, SampleFormat& format) {
  if (text == "f32") {
    format = SampleFormat::f32;
  } else if (text == "s16") {
    format = SampleFormat::s16;
  } else if (text == "s24") {
    format = SampleFormat::s24;
  } else {
    return false;
  }
  return true;
}

bool readAudioFile(const std::string& path, AudioData& data, std::string& error) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    error = std::filesystem::exists(path, ec) ? "not a regular file" : "no such file";
    return false;
  }
  try {
    std::uint32_t rate = 0;
    std::int32_t channels = 0;
    std::int32_t count = 0;
    data.samples = ReadWaveFile(path, rate, channels, count);
    if (channels <= 0 || count < 0 || rate == 0 ||
        rate > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
      error = "no audio in the file";
      return false;
    }
    data.sampleRate = static_cast<std::int32_t>(rate);
    data.channels = channels;
    data.samples.resize(static_cast<std::size_t>(count) / static_cast<std::size_t>(channels) *
                        static_cast<std::size_t>(channels));
    return true;
  } catch (const std::bad_alloc&) {
    error = "too large to read";
  } catch (const std::exception& ex) {
    error = ex.what();
  }
  return false;
}

std::vector<std::uint8_t> encodeWav(const AudioData& data, SampleFormat format) {
  const std::uint16_t width = bytesPerSample(format);
  const auto channels = static_cast<std::uint16_t>(data.channels);
  const std::size_t frames = data.frames();
  const auto dataBytes = static_cast<std::uint32_t>(frames * channels * width);
  const bool isFloat = format == SampleFormat::f32;
  // Non-PCM formats carry the extension size field and a fact chunk.
  const std::uint32_t fmtBytes = isFloat ? 18 : 16;
  const std::uint32_t factBytes = isFloat ? 12 : 0;
  const std::uint32_t pad = dataBytes & 1;

  std::vector<std::uint8_t> out;
  out.reserve(44 + 14 + dataBytes + pad);
  putTag(out, "RIFF");
  put32(out, 4 + (8 + fmtBytes) + factBytes + (8 + dataBytes + pad));
  putTag(out, "WAVE");
  putTag(out, "fmt ");
  put32(out, fmtBytes);
  put16(out, isFloat ? kFormatIeeeFloat : kFormatPcm);
  put16(out, channels);
  put32(out, static_cast<std::uint32_t>(data.sampleRate));
  put32(out, static_cast<std::uint32_t>(data.sampleRate) * channels * width);
  put16(out, static_cast<std::uint32_t>(channels * width));
  put16(out, static_cast<std::uint32_t>(width * 8));
  if (isFloat) {
    put16(out, 0);
    putTag(out, "fact");
    put32(out, 4);
    put32(out, static_cast<std::uint32_t>(frames));
  }
  putTag(out, "data");
  put32(out, dataBytes);
  for (float s : data.samples) {
    switch (format) {
      case SampleFormat::f32: {
        std::uint32_t u = 0;
        std::memcpy(&u, &s, 4);
        put32(out, u);
        break;
      }
      case SampleFormat::s16:
        put16(out, static_cast<std::uint32_t>(toInteger(s, 32767.0)) & 0xFFFF);
        break;
      case SampleFormat::s24: {
        const auto u = static_cast<std::uint32_t>(toInteger(s, 8388607.0));
        put16(out, u & 0xFFFF);
        out.push_back(static_cast<std::uint8_t>((u >> 16) & 0xFF));
        break;
      }
    }
  }
  if (pad) out.push_back(0);
  return out;
}

bool writeWavFile(const std::string& path, const AudioData& data, SampleFormat format,
                  std::string& error) {
  const std::size_t dataBytes =
      data.frames() * static_cast<std::size_t>(data.channels) * bytesPerSample(format);
  if (data.channels <= 0 || data.channels > 65535) {
    error = "cannot write " + path + ": no channels";
    return false;
  }
  if (dataBytes > std::numeric_limits<std::uint32_t>::max() - 64) {
    error = "cannot write " + path + ": more than 4 GiB of audio";
    return false;
  }
  const std::vector<std::uint8_t> bytes = encodeWav(data, format);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    error = "cannot create " + path;
    return false;
  }
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace tools
