// Writes the seed corpora of the fuzz targets, one small file of every kind each
// reader reads, into three subfolders of the folder given:
//   wave/  PCM of each width, float, extensible, the four decoded encodings, a few
//          files with their chunks in unusual places;
//   aiff/  AIFF and AIFF-C of each width and compression, an offset, chunks in
//          unusual places;
//   flac/  every subframe and residual coding, the channel assignments, wasted bits,
//          widths from 4 to 32 bits, an ID3v2 tag, streams without a signature or a
//          stated length.
//   tarn_fuzz_seeds <folder>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/flac_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the low `bytes` bytes of v, lowest first, and drops the rest: 22050 (0x5622) in four
// bytes becomes 22 56 00 00. A negative sample cast to unsigned therefore comes out as two's
// complement of the requested width.
void put(Bytes& b, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Copies exactly four characters whatever the string's length, so shorter names must be padded
// with a space, as in "fmt ".
void id(Bytes& b, const char* s) { b.insert(b.end(), s, s + 4); }

// The format chunk's body. A null `extra` leaves out the extension size field altogether, for 16
// bytes; an empty one still writes a size of 0, for 18 bytes.
Bytes fmt(std::uint16_t tag, std::uint16_t channels, std::uint16_t blockAlign, std::uint16_t bits,
          const Bytes* extra) {
  Bytes b;
  put(b, tag, 2);
  put(b, channels, 2);
  put(b, 22050, 4);
  put(b, 22050u * blockAlign, 4);
  put(b, blockAlign, 2);
  put(b, bits, 2);
  if (extra) {
    put(b, static_cast<std::uint32_t>(extra->size()), 2);
    b.insert(b.end(), extra->begin(), extra->end());
  }
  return b;
}

// The size field counts the body without its pad byte, while the pad keeps the next chunk at an
// even offset: a 3-byte body gives size 3 but 12 bytes in all.
Bytes chunk(const char* name, const Bytes& body) {
  Bytes b;
  id(b, name);
  put(b, static_cast<std::uint32_t>(body.size()), 4);
  b.insert(b.end(), body.begin(), body.end());
  if (body.size() & 1) b.push_back(0);
  return b;
}

// The RIFF size covers "WAVE" and the chunks, but not the 8 bytes of "RIFF" and the size itself.
Bytes riff(const std::vector<Bytes>& chunks) {
  Bytes body;
  id(body, "WAVE");
  for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
  Bytes b;
  id(b, "RIFF");
  put(b, static_cast<std::uint32_t>(body.size()), 4);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// A short decaying tone, as unsigned bytes of the given width per sample.
Bytes tone(int frames, int channels, int bytesPerSample) {
  Bytes b;
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) {
      // The channel number shifts the phase, so the channels of one file differ.
      const double v = std::sin(i * 0.3 + c) * std::exp(-i / 40.0);
      // Scaled to 0.9 of full range, so that the value fits its signed width: at most 0.9 * 32768,
      // about 29491, for two bytes.
      const auto scaled =
          static_cast<std::int64_t>(v * 0.9 * std::pow(2.0, 8 * bytesPerSample - 1));
      // One-byte samples are centred on 128; wider ones stay signed, and put() cuts them to their
      // width in little-endian order.
      put(b, static_cast<std::uint32_t>(bytesPerSample == 1 ? scaled + 128 : scaled),
          bytesPerSample);
    }
  return b;
}

bool write(const std::string& folder, const std::string& name, const Bytes& image) {
  std::FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
  if (!f) return false;
  // The file is closed even after a short write, which is why fclose comes first in the return.
  // Its result counts too, since buffered bytes may reach the disk only then.
  const bool ok = std::fwrite(image.data(), 1, image.size(), f) == image.size();
  return std::fclose(f) == 0 && ok;
}

// --- AIFF ---------------------------------------------------------------------

void putBE(Bytes& b, std::uint64_t v, int bytes) {
  // The big-endian counterpart of put(). The value is 64 bits wide because the FL64 seed stores
  // whole doubles through it.
  for (int i = bytes - 1; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Pads and counts like chunk(): the size leaves out the pad byte.
Bytes chunkBE(const char* name, const Bytes& body) {
  Bytes b;
  id(b, name);
  putBE(b, body.size(), 4);
  b.insert(b.end(), body.begin(), body.end());
  if (body.size() & 1) b.push_back(0);
  return b;
}

// The COMM body: 18 bytes for plain AIFF, or 24 when a compression type and its empty name follow.
// `frames` counts samples per channel, not samples in all.
Bytes comm(int channels, int frames, int sampleSize, const char* compression) {
  Bytes b;
  putBE(b, static_cast<std::uint32_t>(channels), 2);
  putBE(b, static_cast<std::uint32_t>(frames), 4);
  putBE(b, static_cast<std::uint32_t>(sampleSize), 2);
  // The exponent 0x400E is 16383 + 15, and the mantissa starts with 0xAC44, which is 44100 with
  // its top bit already set; the six mantissa bytes that follow are therefore zero.
  putBE(b, 0x400EAC44, 4);  // 44100 as an 80-bit extended float
  putBE(b, 0, 6);
  if (compression) {
    b.insert(b.end(), compression, compression + 4);
    b.push_back(0);  // an empty name
    b.push_back(0);
  }
  return b;
}

// Puts `offset` zero bytes ahead of the samples and states the same number in the header, so the
// two must stay equal for a reader to find the first sample.
Bytes ssnd(const Bytes& samples, std::uint32_t offset = 0) {
  Bytes b;
  putBE(b, offset, 4);
  putBE(b, 0, 4);
  b.insert(b.end(), offset, 0);
  b.insert(b.end(), samples.begin(), samples.end());
  return b;
}

Bytes form(const char* type, const std::vector<Bytes>& chunks) {
  Bytes body;
  id(body, type);
  for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
  Bytes b;
  id(b, "FORM");
  putBE(b, body.size(), 4);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// --- FLAC ---------------------------------------------------------------------

std::vector<std::vector<std::int32_t>> flacSignal(unsigned channels, unsigned bits, int frames,
                                                  unsigned zeros = 0) {
  std::vector<std::vector<std::int32_t>> s(channels);
  // The largest positive sample of the width: 32767 for 16 bits, 7 for 4 bits.
  const double full = std::ldexp(1.0, static_cast<int>(bits) - 1) - 1.0;
  for (unsigned c = 0; c < channels; ++c)
    for (int i = 0; i < frames; ++i) {
      const double v = std::sin(i * (0.05 + 0.01 * c)) * std::exp(-i / 300.0) * 0.7;
      const auto x = static_cast<std::int64_t>(v * full);
      // Clears the low `zeros` bits by shifting them out and back in. The unsigned type keeps the
      // two's complement pattern of negative values, so with four zeros -5 becomes -16.
      s[c].push_back(static_cast<std::int32_t>(static_cast<std::uint64_t>(x) >> zeros << zeros));
    }
  return s;
}

flactest::Subframe coding(flactest::Subframe::Kind kind, unsigned order = 2) {
  flactest::Subframe s;
  s.kind = kind;
  s.order = order;
  return s;
}

bool writeAiffSeeds(const std::string& dir) {
  // Forty 16-bit words, 80 bytes: 20 frames when read as stereo, 40 as mono. The 12-bit seed can
  // share them because its samples also take two bytes each.
  const Bytes be16 = [] {
    Bytes b;
    for (int i = 0; i < 40; ++i)
      putBE(b, static_cast<std::uint32_t>(std::lround(9000 * std::sin(i * 0.4))), 2);
    return b;
  }();
  // `&=` does not short-circuit, so a failed file does not stop the later ones from being written;
  // the failure is only remembered.
  bool ok = true;
  ok &= write(dir, "aiff8.aif",
              form("AIFF", {chunkBE("COMM", comm(1, 30, 8, nullptr)),
                            chunkBE("SSND", ssnd(tone(30, 1, 1)))}));
  ok &=
      write(dir, "aiff16.aif",
            form("AIFF", {chunkBE("COMM", comm(2, 20, 16, nullptr)), chunkBE("SSND", ssnd(be16))}));
  ok &= write(
      dir, "aiff12.aif",
      form("AIFF", {chunkBE("COMM", comm(1, 40, 12, nullptr)), chunkBE("SSND", ssnd(be16, 6))}));
  ok &= write(dir, "aiff24.aif",
              form("AIFF", {chunkBE("COMM", comm(2, 10, 24, nullptr)),
                            chunkBE("SSND", ssnd(tone(10, 2, 3)))}));
  ok &= write(dir, "aiff32.aif",
              form("AIFF", {chunkBE("COMM", comm(1, 20, 32, nullptr)),
                            chunkBE("SSND", ssnd(tone(20, 1, 4)))}));
  // Sound before format: a reader has to find COMM beyond the samples. The 3-byte NAME between
  // them also makes it step over a pad byte.
  ok &= write(dir, "ssnd-first.aif",
              form("AIFF", {chunkBE("SSND", ssnd(be16)), chunkBE("NAME", Bytes{'i', 'r', 'x'}),
                            chunkBE("COMM", comm(1, 40, 16, nullptr))}));
  struct Compressed {
    // `sampleSize` is what COMM states and `bytes` what a sample really takes in the file; they
    // differ for ulaw and ALAW, which state 16 bits but store one byte.
    const char* name;
    const char* type;
    int sampleSize;
    int bytes;
  };
  const Compressed compressed[] = {
      {"none.aifc", "NONE", 16, 2},   {"twos.aifc", "twos", 16, 2}, {"sowt.aifc", "sowt", 16, 2},
      {"sowt24.aifc", "sowt", 24, 3}, {"in24.aifc", "in24", 24, 3}, {"23ni.aifc", "23ni", 24, 3},
      {"in32.aifc", "in32", 32, 4},   {"fl32.aifc", "fl32", 32, 4}, {"FL64.aifc", "FL64", 64, 8},
      {"ulaw.aifc", "ulaw", 16, 1},   {"alaw.aifc", "ALAW", 16, 1}, {"raw.aifc", "raw ", 8, 1}};
  for (const Compressed& c : compressed) {
    // Only fl32 matches both tests and starts empty, to be filled with floats below; in32 is also
    // four bytes wide but keeps the integer tone.
    Bytes samples = c.bytes == 4 && c.type[0] == 'f' ? Bytes() : tone(20, 2, c.bytes);
    if (samples.empty()) {
      for (int i = 0; i < 40; ++i) {
        // The factor 1.2 carries some samples past full scale: at i = 5 the value is about 1.197.
        const float v = static_cast<float>(std::sin(i * 0.3)) * 1.2f;
        std::uint32_t u;
        __builtin_memcpy(&u, &v, 4);
        putBE(samples, u, 4);
      }
    }
    // Only FL64 is eight bytes wide. The integer tone made for it above is thrown away and
    // replaced by 40 doubles, 20 stereo frames as COMM states.
    if (c.bytes == 8) {
      samples.clear();
      for (int i = 0; i < 40; ++i) {
        const double v = std::sin(i * 0.3) * 0.8;
        std::uint64_t u;
        __builtin_memcpy(&u, &v, 8);
        putBE(samples, u, 8);
      }
    }
    ok &= write(dir, c.name,
                form("AIFC", {chunkBE("FVER", Bytes{0xA2, 0x80, 0x51, 0x40}),
                              chunkBE("COMM", comm(2, 20, c.sampleSize, c.type)),
                              chunkBE("SSND", ssnd(samples))}));
  }
  return ok;
}

bool writeFlacSeeds(const std::string& dir) {
  using flactest::Frame;
  using flactest::Subframe;
  auto stream = [](unsigned bits, unsigned blockSize, std::vector<Frame> frames) {
    flactest::Stream s;
    s.bits = bits;
    s.blockSize = blockSize;
    s.frames = std::move(frames);
    return s;
  };
  // The coefficients are fixed-point with 10 fraction bits, so 3000 stands for about 2.93, and
  // each must fit 13 signed bits, -4096 to 4095. Partition order 2 splits the residual into four
  // parts, so block sizes used with it must divide by four.
  Subframe lpc = coding(Subframe::Lpc, 4);
  lpc.coefficients = {3000, -1500, 400, -60};
  lpc.precision = 13;
  lpc.shift = 10;
  lpc.partitionOrder = 2;
  // Escaped partitions store their residuals as plain fixed-width numbers instead of Rice codes.
  Subframe escaped = coding(Subframe::Fixed, 1);
  escaped.escape = true;
  escaped.partitionOrder = 1;
  Subframe rice5 = coding(Subframe::Fixed, 3);
  rice5.rice2 = true;
  rice5.partitionOrder = 3;
  // Four wasted bits are dropped from every sample, which loses nothing only if they are zero. The
  // seed using this subframe therefore passes 4 as its `zeros` too.
  Subframe wasted = coding(Subframe::Fixed, 2);
  wasted.wasted = 4;
  const Subframe fixed2 = coding(Subframe::Fixed, 2);
  const Subframe verbatim = coding(Subframe::Verbatim);
  const Subframe constant = coding(Subframe::Constant);

  struct Seed {
    const char* name;
    // The stream's own bit width and the `channels`, `frames` and `zeros` below shape the signal
    // made for it; `frames` counts samples per channel, not FLAC frames.
    flactest::Stream stream;
    unsigned channels;
    int frames;
    unsigned zeros = 0;
  };
  // The number opening each frame is its channel assignment: 8, 9 and 10 are left/side, right/side
  // and mid/side and need two channels. In fixed.flac 600 samples fill five blocks of 128, one for
  // each predictor order from 0 to 4, the last holding 88.
  std::vector<Seed> seeds = {
      {"fixed.flac",
       stream(16, 128,
              {{0, {coding(Subframe::Fixed, 0)}},
               {0, {coding(Subframe::Fixed, 1)}},
               {0, {fixed2}},
               {0, {coding(Subframe::Fixed, 3)}},
               {0, {coding(Subframe::Fixed, 4)}}}),
       1, 600},
      {"stereo.flac",
       stream(16, 192, {{8, {fixed2}}, {9, {fixed2}}, {10, {fixed2}}, {0, {fixed2}}}), 2, 700},
      {"lpc.flac", stream(24, 256, {{0, {lpc}}}), 1, 512},
      {"escape.flac", stream(16, 100, {{0, {escaped, rice5}}}), 2, 300},
      {"verbatim.flac", stream(12, 64, {{0, {verbatim}}, {0, {constant}}}), 2, 128},
      {"wasted.flac", stream(24, 128, {{0, {wasted}}, {10, {wasted}}}), 2, 256, 4},
      {"8ch.flac",
       stream(20, 64, {{0, {fixed2, verbatim, escaped, rice5, lpc, constant, fixed2, verbatim}}}),
       8, 64},
      {"4bit.flac", stream(4, 96, {{0, {fixed2}}}), 1, 300},
      {"32bit.flac", stream(32, 64, {{8, {coding(Subframe::Fixed, 1)}}, {10, {verbatim}}}), 2, 128},
  };
  // Applies to the last entry, 32bit.flac; a seed appended after it would take over the flag.
  seeds.back().stream.variable = true;
  bool ok = true;
  for (const Seed& s : seeds) {
    std::vector<std::vector<std::int32_t>> signal =
        flacSignal(s.channels, s.stream.bits, s.frames, s.zeros);
    // The second 64-sample block is coded as a constant subframe, which holds one value for the
    // whole block, so the signal must be flat there.
    if (std::string(s.name) == "verbatim.flac")
      for (auto& channel : signal) std::fill(channel.begin() + 64, channel.end(), 0);
    ok &= write(dir, s.name, flactest::write(s.stream, signal));
  }
  // A stream without a signature or a stated length, behind an ID3v2 tag.
  flactest::Stream plain = stream(16, 128, {{10, {fixed2}}});
  plain.md5 = false;
  Bytes open = flactest::write(plain, flacSignal(2, 16, 300));
  // The STREAMINFO body starts at byte 8, after "fLaC" and a 4-byte block header. The sample total
  // takes the low four bits of its byte 13 and the next four bytes; zero means unknown. The mask
  // keeps the width's bits in the upper half.
  open[8 + 13] &= 0xF0;  // the stated length's top bits share a byte with the width's
  for (std::size_t i = 8 + 14; i < 8 + 18; ++i) open[i] = 0;
  // The last size byte, 4, counts only the payload after the 10-byte tag header, here the four
  // letters.
  Bytes tagged = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 4, 'T', 'A', 'R', 'N'};
  tagged.insert(tagged.end(), open.begin(), open.end());
  ok &= write(dir, "open-tagged.flac", tagged);
  return ok;
}

// An existing folder is accepted, so the program can run again over its own output. Only the last
// path component is created, so the root folder must already exist.
bool makeFolder(const std::string& path) {
  struct stat info {};
  return mkdir(path.c_str(), 0755) == 0 ||
         (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tarn_fuzz_seeds <folder>\n");
    return 2;
  }
  const std::string root = argv[1];
  for (const char* sub : {"/wave", "/aiff", "/flac"})
    if (!makeFolder(root + sub)) return 1;
  // Stops at the first format that fails: the FLAC and wave files are then not written. Failures
  // exit with 1, wrong usage with 2.
  if (!writeAiffSeeds(root + "/aiff") || !writeFlacSeeds(root + "/flac")) return 1;
  const std::string dir = root + "/wave";
  Bytes floats;
  for (int i = 0; i < 24; ++i) {
    const float v = static_cast<float>(std::sin(i * 0.5)) * 1.25f;
    std::uint32_t u;
    static_assert(sizeof u == sizeof v);
    __builtin_memcpy(&u, &v, 4);
    put(floats, u, 4);
  }
  // The extension takes 2 + 4 + 2 + 14 = 22 bytes, which brings the format body to 40.
  Bytes extensible;
  put(extensible, 24, 2);
  put(extensible, 3, 4);
  put(extensible, 1, 2);
  for (int v : {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71})
    extensible.push_back(static_cast<std::uint8_t>(v));
  Bytes imaExtra;
  put(imaExtra, 57, 2);  // (64 - 8) * 2 / 2 + 1 samples in 64-byte stereo blocks
  Bytes msExtra;
  put(msExtra, 116, 2);  // (64 - 7) * 2 + 2 samples in 64-byte mono blocks
  put(msExtra, 7, 2);
  // Seven coefficient pairs, matching the count of 7 written just before. Negative ones are cut to
  // 16 bits: -256 is stored as 00 FF.
  for (int c : {256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232})
    put(msExtra, static_cast<std::uint32_t>(c), 2);
  // 64 samples of two bytes make 128 bytes, exactly two of the 64-byte blocks that both ADPCM
  // formats declare.
  Bytes blocks = tone(64, 1, 2);  // any bytes make valid ADPCM blocks
  Bytes none;

  bool ok = true;
  ok &= write(dir, "pcm8.wav",
              riff({chunk("fmt ", fmt(1, 1, 1, 8, nullptr)), chunk("data", tone(40, 1, 1))}));
  ok &= write(dir, "pcm16.wav",
              riff({chunk("fmt ", fmt(1, 2, 4, 16, nullptr)), chunk("data", tone(30, 2, 2))}));
  ok &= write(dir, "pcm20.wav",
              riff({chunk("fmt ", fmt(1, 1, 3, 20, nullptr)), chunk("data", tone(30, 1, 3))}));
  ok &= write(dir, "pcm24.wav",
              riff({chunk("fmt ", fmt(1, 2, 6, 24, nullptr)), chunk("data", tone(20, 2, 3))}));
  // A block of 4 bytes with 24 bits stated: the container is wider than the sample, unlike in
  // pcm24.wav.
  ok &= write(dir, "pcm24in4.wav",
              riff({chunk("fmt ", fmt(1, 1, 4, 24, nullptr)), chunk("data", tone(20, 1, 4))}));
  ok &= write(dir, "pcm32.wav",
              riff({chunk("fmt ", fmt(1, 1, 4, 32, nullptr)), chunk("data", tone(20, 1, 4))}));
  ok &= write(dir, "float.wav",
              riff({chunk("fmt ", fmt(3, 2, 8, 32, nullptr)), chunk("data", floats)}));
  ok &= write(
      dir, "extensible.wav",
      riff({chunk("fmt ", fmt(0xFFFE, 2, 6, 24, &extensible)), chunk("data", tone(20, 2, 3))}));
  ok &= write(dir, "ima.wav",
              riff({chunk("fmt ", fmt(0x11, 2, 64, 4, &imaExtra)), chunk("data", blocks)}));
  ok &= write(dir, "msadpcm.wav",
              riff({chunk("fmt ", fmt(0x02, 1, 64, 4, &msExtra)), chunk("data", blocks)}));
  ok &= write(dir, "alaw.wav",
              riff({chunk("fmt ", fmt(0x06, 1, 1, 8, &none)), chunk("data", tone(40, 1, 1))}));
  ok &= write(dir, "ulaw.wav",
              riff({chunk("fmt ", fmt(0x07, 2, 2, 8, &none)), chunk("data", tone(20, 2, 1))}));
  // The samples come before their format, and the 3-byte LIST ahead of them brings in a pad byte.
  ok &= write(dir, "data-first.wav",
              riff({chunk("LIST", tone(3, 1, 1)), chunk("data", tone(10, 1, 2)),
                    chunk("fmt ", fmt(1, 1, 2, 16, nullptr))}));
  return ok ? 0 : 1;
}
