// Writes the seed corpus of the WAV fuzz target: one small file of every kind
// the import reads (PCM of each width, float, extensible, the four decoded
// encodings), a few with their chunks in unusual places.
//   tarn_fuzz_seeds <folder>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends the low `bytes` bytes of `v`, least significant first, as RIFF files store numbers.
// Higher bits are dropped, so a negative value cast to 32 bits comes out in two's complement: -256
// in 2 bytes is 00 FF.
void put(Bytes& b, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Copies exactly four characters and no terminator, so `s` must hold at least four; a shorter tag
// is padded with a space, as in "fmt ".
void id(Bytes& b, const char* s) { b.insert(b.end(), s, s + 4); }

// For PCM `blockAlign` is the size of one frame, which makes the byte rate follow from it: stereo
// 16-bit has 4 bytes a frame and 22050 * 4 = 88200.
Bytes fmt(std::uint16_t tag, std::uint16_t channels, std::uint16_t blockAlign, std::uint16_t bits,
          const Bytes* extra) {
  Bytes b;
  put(b, tag, 2);
  put(b, channels, 2);
  put(b, 22050, 4);
  put(b, 22050u * blockAlign, 4);
  put(b, blockAlign, 2);
  put(b, bits, 2);
  // A null `extra` ends the body at 16 bytes. A pointer to an empty vector still writes the 2-byte
  // size field, holding 0, for a body of 18 bytes.
  if (extra) {
    put(b, static_cast<std::uint32_t>(extra->size()), 2);
    b.insert(b.end(), extra->begin(), extra->end());
  }
  return b;
}

Bytes chunk(const char* name, const Bytes& body) {
  Bytes b;
  id(b, name);
  put(b, static_cast<std::uint32_t>(body.size()), 4);
  b.insert(b.end(), body.begin(), body.end());
  // RIFF chunks start at even offsets. The pad byte is not counted in the size field: a body of 3
  // bytes is written with size 3 and takes up 4.
  if (body.size() & 1) b.push_back(0);
  return b;
}

Bytes riff(const std::vector<Bytes>& chunks) {
  Bytes body;
  id(body, "WAVE");
  for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
  Bytes b;
  id(b, "RIFF");
  // The size covers "WAVE" and the chunks, but not the 8 bytes of the "RIFF" header itself.
  put(b, static_cast<std::uint32_t>(body.size()), 4);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// A short decaying tone, as unsigned bytes of the given width per sample.
Bytes tone(int frames, int channels, int bytesPerSample) {
  Bytes b;
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) {
      // Adding `c` to the phase makes the channels differ, so a mix-up between them changes the
      // samples.
      const double v = std::sin(i * 0.3 + c) * std::exp(-i / 40.0);
      // The peak stays at 0.9 of full scale, so the value fits the width: about 29491 at most for
      // 2 bytes.
      const auto scaled = static_cast<std::int64_t>(v * 0.9 * std::pow(2.0, 8 * bytesPerSample - 1));
      // 8-bit WAV samples are unsigned with silence at 128, wider ones signed; hence the shift for
      // one byte alone.
      put(b, static_cast<std::uint32_t>(bytesPerSample == 1 ? scaled + 128 : scaled), bytesPerSample);
    }
  return b;
}

bool write(const std::string& folder, const std::string& name, const Bytes& image) {
  std::FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(image.data(), 1, image.size(), f) == image.size();
  // fclose comes first in the expression so that the file is closed even after a short write. Its
  // result counts too, because buffered bytes may fail to reach the disk until then.
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tarn_fuzz_seeds <folder>\n");
    return 2;
  }
  const std::string dir = argv[1];
  Bytes floats;
  for (int i = 0; i < 24; ++i) {
    // The factor takes peaks past full scale: i = 3 gives about 1.247, a float sample outside
    // -1..1.
    const float v = static_cast<float>(std::sin(i * 0.5)) * 1.25f;
    std::uint32_t u;
    static_assert(sizeof u == sizeof v);
    __builtin_memcpy(&u, &v, 4);
    put(floats, u, 4);
  }
  Bytes extensible;
  put(extensible, 24, 2);
  put(extensible, 3, 4);
  put(extensible, 1, 2);
  // These 14 bytes complete the extension at 2 + 4 + 2 + 14 = 22 bytes, the size fmt() writes in
  // front of it.
  for (int v : {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71})
    extensible.push_back(static_cast<std::uint8_t>(v));
  Bytes imaExtra;
  put(imaExtra, 57, 2);  // (64 - 8) * 2 / 2 + 1 samples in 64-byte stereo blocks
  Bytes msExtra;
  put(msExtra, 116, 2);  // (64 - 7) * 2 + 2 samples in 64-byte mono blocks
  put(msExtra, 7, 2);
  for (int c : {256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232})
    put(msExtra, static_cast<std::uint32_t>(c), 2);
  // 64 frames of 2 bytes are 128 bytes, exactly two of the 64-byte blocks declared below for both
  // ADPCM files.
  Bytes blocks = tone(64, 1, 2);  // any bytes make valid ADPCM blocks
  Bytes none;

  // `&=` does not short-circuit, so a failed file does not stop the later ones from being written;
  // the exit code reports the failure at the end.
  bool ok = true;
  ok &= write(dir, "pcm8.wav", riff({chunk("fmt ", fmt(1, 1, 1, 8, nullptr)), chunk("data", tone(40, 1, 1))}));
  ok &= write(dir, "pcm16.wav", riff({chunk("fmt ", fmt(1, 2, 4, 16, nullptr)), chunk("data", tone(30, 2, 2))}));
  ok &= write(dir, "pcm20.wav", riff({chunk("fmt ", fmt(1, 1, 3, 20, nullptr)), chunk("data", tone(30, 1, 3))}));
  ok &= write(dir, "pcm24.wav", riff({chunk("fmt ", fmt(1, 2, 6, 24, nullptr)), chunk("data", tone(20, 2, 3))}));
  ok &= write(dir, "pcm24in4.wav", riff({chunk("fmt ", fmt(1, 1, 4, 24, nullptr)), chunk("data", tone(20, 1, 4))}));
  ok &= write(dir, "pcm32.wav", riff({chunk("fmt ", fmt(1, 1, 4, 32, nullptr)), chunk("data", tone(20, 1, 4))}));
  ok &= write(dir, "float.wav", riff({chunk("fmt ", fmt(3, 2, 8, 32, nullptr)), chunk("data", floats)}));
  ok &= write(dir, "extensible.wav",
              riff({chunk("fmt ", fmt(0xFFFE, 2, 6, 24, &extensible)), chunk("data", tone(20, 2, 3))}));
  ok &= write(dir, "ima.wav", riff({chunk("fmt ", fmt(0x11, 2, 64, 4, &imaExtra)), chunk("data", blocks)}));
  ok &= write(dir, "msadpcm.wav", riff({chunk("fmt ", fmt(0x02, 1, 64, 4, &msExtra)), chunk("data", blocks)}));
  ok &= write(dir, "alaw.wav", riff({chunk("fmt ", fmt(0x06, 1, 1, 8, &none)), chunk("data", tone(40, 1, 1))}));
  ok &= write(dir, "ulaw.wav", riff({chunk("fmt ", fmt(0x07, 2, 2, 8, &none)), chunk("data", tone(20, 2, 1))}));
  // The 3-byte LIST body needs a pad byte, and the samples come before the format that describes
  // them.
  ok &= write(dir, "data-first.wav",
              riff({chunk("LIST", tone(3, 1, 1)), chunk("data", tone(10, 1, 2)), chunk("fmt ", fmt(1, 1, 2, 16, nullptr))}));
  return ok ? 0 : 1;
}
