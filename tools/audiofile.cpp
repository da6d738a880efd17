#include "tools/audiofile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>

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

// ---------------------------------------------------------------------------
// Stand-in reader until the project's own WAV reader is linked here: integer
// PCM of 16, 24 and 32 bits and 32-bit float, the formats the tools write.
std::uint32_t get16(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8);
}
std::uint32_t get32(const std::uint8_t* p) { return get16(p) | (get16(p + 2) << 16); }

bool decodeWav(const std::vector<std::uint8_t>& bytes, AudioData& data, std::string& error) {
  const std::size_t size = bytes.size();
  if (size < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
      std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    error = "not a WAV file";
    return false;
  }
  std::uint32_t tag = 0, channels = 0, rate = 0, bits = 0;
  bool haveFormat = false;
  std::size_t pos = 12;
  while (pos + 8 <= size) {
    const std::uint8_t* chunk = bytes.data() + pos;
    const std::size_t length = get32(chunk + 4);
    const std::size_t body = pos + 8;
    if (length > size - body) {
      error = "chunk runs past the end of the file";
      return false;
    }
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (length < 16) {
        error = "format chunk too short";
        return false;
      }
      tag = get16(chunk + 8);
      channels = get16(chunk + 10);
      rate = get32(chunk + 12);
      bits = get16(chunk + 22);
      if (tag == 0xFFFE && length >= 40) tag = get16(chunk + 32);
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!haveFormat) {
        error = "data before format";
        return false;
      }
      const bool pcm = tag == kFormatPcm && (bits == 16 || bits == 24 || bits == 32);
      const bool flt = tag == kFormatIeeeFloat && bits == 32;
      if (!(pcm || flt) || channels == 0 || rate == 0 || rate > 1000000) {
        error = "unsupported WAV format";
        return false;
      }
      const std::size_t width = bits / 8;
      const std::size_t count = length / width / channels * channels;
      data.sampleRate = static_cast<std::int32_t>(rate);
      data.channels = static_cast<std::int32_t>(channels);
      data.samples.resize(count);
      const std::uint8_t* p = bytes.data() + body;
      for (std::size_t i = 0; i < count; ++i, p += width) {
        float v = 0.0f;
        if (flt) {
          const std::uint32_t u = get32(p);
          std::memcpy(&v, &u, 4);
        } else if (bits == 16) {
          v = static_cast<float>(static_cast<std::int16_t>(get16(p))) / 32768.0f;
        } else if (bits == 24) {
          std::uint32_t u = get16(p) | (static_cast<std::uint32_t>(p[2]) << 16);
          if (u & 0x800000u) u |= 0xFF000000u;
          v = static_cast<float>(static_cast<double>(static_cast<std::int32_t>(u)) / 8388608.0);
        } else {
          v = static_cast<float>(static_cast<double>(static_cast<std::int32_t>(get32(p))) /
                                 2147483648.0);
        }
        data.samples[i] = v;
      }
      return true;
    }
    pos = body + length + (length & 1);
  }
  error = "no audio data";
  return false;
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
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open the file";
    return false;
  }
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  return decodeWav(bytes, data, error);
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
