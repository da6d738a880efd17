// The one WAV builder of the tests: RIFF/WAVE images byte by byte, the malformed ones
// included (any chunk order, any declared size, any format field), and files of them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
// One byte at a time: GCC 12 warns falsely about a four-byte insert at -O3.
inline void putId(Bytes& b, const char* id) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(id[i]));
}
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

// Interleaved float samples as 32-bit IEEE float.
inline Bytes float32(const std::vector<float>& values, std::uint16_t channels,
                     std::uint32_t rate) {
  Bytes data;
  for (float v : values) putFloat(data, v);
  return wave({3, channels, rate, static_cast<std::uint16_t>(4 * channels), 32}, data);
}

// Writes the image to `path`; false when the file cannot be written.
inline bool writeFile(const std::string& path, const Bytes& image) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = image.empty() || std::fwrite(image.data(), 1, image.size(), f) == image.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace wavtest
