// Builds RIFF/WAVE images byte by byte for the import tests, including the
// malformed ones: any chunk order, any declared size, any format field.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "wavio/wavereader.h"

namespace wavtest {

using Bytes = std::vector<std::uint8_t>;

inline void put16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put24(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 3; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void putId(Bytes& b, const char* id) { b.insert(b.end(), id, id + 4); }
inline void putFloat(Bytes& b, float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, 4);
  put32(b, u);
}

struct Chunk {
  std::string id;
  Bytes body;
  std::optional<std::uint32_t> declaredSize = std::nullopt;  // default: body size
  bool pad = true;  // add the pad byte after an odd body
};

// A RIFF image of the chunks; riffSize defaults to the true size.
inline Bytes riff(const std::vector<Chunk>& chunks, std::optional<std::uint32_t> riffSize = std::nullopt,
                  const char* form = "WAVE", const char* riffId = "RIFF") {
  Bytes body;
  putId(body, form);
  for (const Chunk& c : chunks) {
    putId(body, c.id.c_str());
    put32(body, c.declaredSize.value_or(static_cast<std::uint32_t>(c.body.size())));
    body.insert(body.end(), c.body.begin(), c.body.end());
    if (c.pad && (c.body.size() & 1)) body.push_back(0);
  }
  Bytes out;
  putId(out, riffId);
  put32(out, riffSize.value_or(static_cast<std::uint32_t>(body.size())));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

struct Format {
  Format(std::uint16_t tag_, std::uint16_t channels_, std::uint32_t rate_, std::uint16_t blockAlign_,
         std::uint16_t bits_, Bytes extra_ = {}, bool bare_ = false)
      : tag(tag_), channels(channels_), rate(rate_), blockAlign(blockAlign_), bits(bits_),
        extra(std::move(extra_)), bare(bare_) {}

  std::uint16_t tag;
  std::uint16_t channels;
  std::uint32_t rate;
  std::uint16_t blockAlign;
  std::uint16_t bits;
  Bytes extra;  // written after the cbSize field
  // The record has a cbSize field when it carries extra bytes or its tag is
  // neither PCM nor float, unless `bare` asks for the 16-byte record alone.
  bool bare;
};

inline Bytes fmtBody(const Format& f) {
  Bytes b;
  put16(b, f.tag);
  put16(b, f.channels);
  put32(b, f.rate);
  put32(b, f.rate * f.blockAlign);
  put16(b, f.blockAlign);
  put16(b, f.bits);
  if (!f.bare && (!f.extra.empty() || (f.tag != 1 && f.tag != 3))) {
    put16(b, static_cast<std::uint32_t>(f.extra.size()));
    b.insert(b.end(), f.extra.begin(), f.extra.end());
  }
  return b;
}

// The extra bytes of an extensible record whose sub-format is the common one for
// `tag` (valid bits, channel mask, identifier).
inline Bytes extensibleExtra(std::uint16_t tag, std::uint16_t validBits) {
  Bytes e;
  put16(e, validBits);
  put32(e, 0);
  put16(e, tag);
  const std::uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  e.insert(e.end(), tail, tail + 14);
  return e;
}

// The extra bytes of the ADPCM formats: samples per block (IMA), and samples per
// block with the seven standard predictor pairs (MS).
inline Bytes imaExtra(std::uint16_t samplesPerBlock) {
  Bytes e;
  put16(e, samplesPerBlock);
  return e;
}

inline Bytes msExtra(std::uint16_t samplesPerBlock) {
  const std::int16_t coefficients[14] = {256, 0,   512, -256, 0,   0,    192,
                                         64,  240, 0,   460,  -208, 392, -232};
  Bytes e;
  put16(e, samplesPerBlock);
  put16(e, 7);
  for (std::int16_t c : coefficients) put16(e, static_cast<std::uint16_t>(c));
  return e;
}

inline Bytes wave(const Format& f, const Bytes& data) {
  return riff({{"fmt ", fmtBody(f)}, {"data", data}});
}

// 16-bit PCM of the given interleaved values.
inline Bytes pcm16(const std::vector<std::int16_t>& values, std::uint16_t channels = 1,
                   std::uint32_t rate = 44100) {
  Bytes data;
  for (std::int16_t v : values) put16(data, static_cast<std::uint16_t>(v));
  return wave({1, channels, rate, static_cast<std::uint16_t>(2 * channels), 16}, data);
}

struct ReadResult {
  bool ok = false;
  std::string error;
  std::uint32_t rate = 0;
  std::int32_t channels = 0;
  std::int32_t count = 0;
  std::vector<float> samples;
};

inline ReadResult readMemory(const Bytes& image) {
  ReadResult r;
  try {
    r.samples = ReadWaveMemory(image.data(), image.size(), r.rate, r.channels, r.count);
    r.ok = true;
  } catch (const std::exception& e) {
    r.error = e.what();
  }
  return r;
}

inline ReadResult readFile(const std::string& path) {
  ReadResult r;
  try {
    r.samples = ReadWaveFile(path, r.rate, r.channels, r.count);
    r.ok = true;
  } catch (const std::exception& e) {
    r.error = e.what();
  }
  return r;
}

// A folder of its own for each test program run, removed at exit.
class TempDir {
 public:
  TempDir() {
    std::random_device seed;
    path_ = std::filesystem::temp_directory_path() /
            ("tarn_wavio_" + std::to_string(seed()) + std::to_string(seed()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline const std::filesystem::path& tempDir() {
  static const TempDir dir;
  return dir.path();
}

inline std::string writeTemp(const std::string& name, const Bytes& image) {
  const std::string path = (tempDir() / name).string();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return path;
  if (!image.empty()) std::fwrite(image.data(), 1, image.size(), f);
  std::fclose(f);
  return path;
}

inline Bytes readBytes(const std::string& path) {
  Bytes b;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return b;
  std::uint8_t buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
  std::fclose(f);
  return b;
}

// The numbered prefix of a message ("Error 13").
inline std::string errorNumber(const std::string& message) { return message.substr(0, 8); }

}  // namespace wavtest
