#include "wavio/decoders.h"

#include <algorithm>
#include <array>
#include <vector>

namespace wavio {
namespace {

inline void store16(std::uint8_t* p, std::int32_t v) {
  const auto u = static_cast<std::uint16_t>(v);
  p[0] = static_cast<std::uint8_t>(u);
  p[1] = static_cast<std::uint8_t>(u >> 8);
}

inline std::int32_t clamp16(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, -32768, 32767));
}

// The samples-per-block field that ADPCM formats carry as the first extra word;
// 0 when absent.
std::uint32_t declaredSamplesPerBlock(const TWaveFormat& f) {
  return f.extra.size() >= 2 ? getLE16(f.extra.data()) : 0u;
}

// A declared count is used when the block can hold it; absent means "as many as
// the block holds"; a larger claim refuses the format.
bool chooseFramesPerBlock(std::uint32_t declared, std::uint32_t capacity, std::uint32_t& frames) {
  if (declared > capacity) return false;
  frames = declared == 0 ? capacity : declared;
  return frames > 0;
}

// --- IMA ADPCM ---------------------------------------------------------------

constexpr std::array<std::int32_t, 89> kImaSteps = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr std::array<std::int32_t, 8> kImaIndexShift = {-1, -1, -1, -1, 2, 4, 6, 8};

// Each channel's block starts with a 4-byte header (the first sample as a
// 16-bit value, the step index, a reserved byte). Then the channels take turns
// with 4 bytes each, 8 samples, the low nibble of a byte first.
class TImaDecoder final : public TBlockDecoder {
 public:
  TImaDecoder(std::uint32_t channels, std::uint32_t blockAlign, std::uint32_t frames)
      : TBlockDecoder(channels, blockAlign, frames) {}

  static std::uint32_t Capacity(std::uint32_t channels, std::uint32_t blockAlign) {
    const std::uint32_t header = 4 * channels;
    if (blockAlign < header) return 0;
    return 1 + (blockAlign - header) / header * 8;
  }

 protected:
  void DecodeBlock(const std::uint8_t* block, std::uint8_t* out) const override {
    const std::uint32_t ch = Channels();
    const std::uint32_t frames = FramesPerBlock();
    const std::uint32_t groups = (BlockAlign() - 4 * ch) / (4 * ch);
    for (std::uint32_t c = 0; c < ch; ++c) {
      const std::uint8_t* head = block + 4 * c;
      std::int32_t predictor = static_cast<std::int16_t>(getLE16(head));
      std::int32_t index = std::min<std::int32_t>(head[2], 88);
      store16(out + 2 * c, predictor);
      std::uint32_t frame = 1;
      for (std::uint32_t g = 0; g < groups && frame < frames; ++g) {
        const std::uint8_t* bytes = block + 4 * ch + 4 * (g * ch + c);
        for (std::uint32_t j = 0; j < 8 && frame < frames; ++j, ++frame) {
          const std::uint32_t nibble = (bytes[j / 2] >> (4 * (j & 1))) & 0x0F;
          const std::int32_t step = kImaSteps[static_cast<std::size_t>(index)];
          std::int32_t diff = step >> 3;
          if (nibble & 4) diff += step;
          if (nibble & 2) diff += step >> 1;
          if (nibble & 1) diff += step >> 2;
          predictor = clamp16(nibble & 8 ? predictor - diff : predictor + diff);
          index = std::clamp(index + kImaIndexShift[nibble & 7], 0, 88);
          store16(out + 2 * (static_cast<std::size_t>(frame) * ch + c), predictor);
        }
      }
    }
  }
};

// --- Microsoft ADPCM ---------------------------------------------------------

constexpr std::array<std::int32_t, 16> kMsAdaptation = {230, 230, 230, 230, 307, 409, 512, 614,
                                                        768, 614, 512, 409, 307, 230, 230, 230};
constexpr std::array<std::int32_t, 14> kMsStandardCoefficients = {256, 0,   512, -256, 0,   0,
                                                                  192, 64,  240, 0,    460, -208,
                                                                  392, -232};
// The step size adapts in 32-bit arithmetic that wraps around, as the common
// decoders do; a step that wraps negative falls back to the minimum of 16. A
// well-formed stream never comes near the wrap, but a damaged one decodes the
// same here as elsewhere, and the step stays below 2^23 whatever the data.
inline std::int32_t adaptStep(std::int32_t factor, std::int32_t delta) {
  const auto product = static_cast<std::int32_t>(static_cast<std::uint32_t>(factor) *
                                                 static_cast<std::uint32_t>(delta));
  return std::max(product >> 8, 16);
}

// The block header holds, channel after channel, the predictor numbers (1 byte
// each), the initial step sizes, the second and the first sample (16 bits
// each). The first two frames are the second and the first sample; then one
// nibble per sample, the high nibble first, the channels taking turns.
class TMsAdpcmDecoder final : public TBlockDecoder {
 public:
  TMsAdpcmDecoder(std::uint32_t channels, std::uint32_t blockAlign, std::uint32_t frames,
                  std::vector<std::int32_t> coefficients)
      : TBlockDecoder(channels, blockAlign, frames), coefficients_(std::move(coefficients)) {}

  static std::uint32_t Capacity(std::uint32_t channels, std::uint32_t blockAlign) {
    const std::uint32_t header = 7 * channels;
    if (blockAlign < header) return 0;
    return 2 + (blockAlign - header) * 2 / channels;
  }

 protected:
  void DecodeBlock(const std::uint8_t* block, std::uint8_t* out) const override {
    const std::uint32_t ch = Channels();
    const std::uint32_t frames = FramesPerBlock();
    const std::size_t pairs = coefficients_.size() / 2;
    state_.resize(ch);
    for (std::uint32_t c = 0; c < ch; ++c) {
      State& s = state_[c];
      std::size_t predictor = block[c];
      // A predictor number beyond the table takes the first pair.
      if (predictor >= pairs) predictor = 0;
      s.c1 = coefficients_[2 * predictor];
      s.c2 = coefficients_[2 * predictor + 1];
      s.delta = static_cast<std::int16_t>(getLE16(block + ch + 2 * c));
      s.sample1 = static_cast<std::int16_t>(getLE16(block + 3 * ch + 2 * c));
      s.sample2 = static_cast<std::int16_t>(getLE16(block + 5 * ch + 2 * c));
      store16(out + 2 * c, s.sample2);
      if (frames > 1) store16(out + 2 * (ch + c), s.sample1);
    }
    const std::size_t nibbles = static_cast<std::size_t>(frames - std::min(frames, 2u)) * ch;
    const std::uint8_t* data = block + 7 * ch;
    for (std::size_t n = 0; n < nibbles; ++n) {
      const std::uint32_t code = (data[n / 2] >> ((n & 1) ? 0 : 4)) & 0x0F;
      const std::size_t c = n % ch;
      State& s = state_[c];
      const std::int64_t predicted =
          (static_cast<std::int64_t>(s.sample1) * s.c1 + static_cast<std::int64_t>(s.sample2) * s.c2) >> 8;
      const std::int32_t error = code >= 8 ? static_cast<std::int32_t>(code) - 16 : static_cast<std::int32_t>(code);
      const std::int32_t sample = clamp16(predicted + static_cast<std::int64_t>(error) * s.delta);
      s.delta = adaptStep(kMsAdaptation[code], s.delta);
      s.sample2 = s.sample1;
      s.sample1 = sample;
      store16(out + 2 * ((2 + n / ch) * ch + c), sample);
    }
  }

 private:
  struct State {
    std::int32_t c1 = 0, c2 = 0, delta = 16, sample1 = 0, sample2 = 0;
  };
  std::vector<std::int32_t> coefficients_;
  mutable std::vector<State> state_;
};

// --- A-law and u-law -----------------------------------------------------------

// One byte per sample; a block is one or more whole frames.
class TG711Decoder final : public TBlockDecoder {
 public:
  TG711Decoder(std::uint32_t channels, std::uint32_t blockAlign, bool aLaw)
      : TBlockDecoder(channels, blockAlign, blockAlign / channels) {
    for (std::uint32_t i = 0; i < 256; ++i) {
      const auto code = static_cast<std::uint8_t>(i);
      table_[i] = aLaw ? expandALaw(code) : expandMuLaw(code);
    }
  }

 protected:
  void DecodeBlock(const std::uint8_t* block, std::uint8_t* out) const override {
    const std::size_t samples = static_cast<std::size_t>(FramesPerBlock()) * Channels();
    for (std::size_t i = 0; i < samples; ++i) store16(out + 2 * i, table_[block[i]]);
  }

 private:
  std::array<std::int16_t, 256> table_{};
};

bool hasDecoder(std::uint16_t tag) {
  return tag == kTagImaAdpcm || tag == kTagMsAdpcm || tag == kTagALaw || tag == kTagMuLaw;
}

}  // namespace

std::int16_t expandALaw(std::uint8_t code) {
  const std::uint32_t a = code ^ 0x55u;
  const std::uint32_t exponent = (a >> 4) & 7;
  const std::uint32_t mantissa = a & 0x0F;
  std::int32_t magnitude = static_cast<std::int32_t>((mantissa << 4) + 8);
  if (exponent > 0) magnitude = static_cast<std::int32_t>(((mantissa << 4) + 0x108) << (exponent - 1));
  // The sign bit set means a positive value.
  return static_cast<std::int16_t>((a & 0x80) ? magnitude : -magnitude);
}

std::int16_t expandMuLaw(std::uint8_t code) {
  const std::uint32_t u = ~static_cast<std::uint32_t>(code) & 0xFF;
  const std::uint32_t exponent = (u >> 4) & 7;
  const std::uint32_t mantissa = u & 0x0F;
  const std::int32_t magnitude = static_cast<std::int32_t>(((mantissa << 3) + 0x84) << exponent) - 0x84;
  return static_cast<std::int16_t>((u & 0x80) ? -magnitude : magnitude);
}

std::uint32_t TBlockDecoder::DestinationBytesFor(std::uint32_t sourceBytes) const {
  const std::uint64_t bytes = static_cast<std::uint64_t>(sourceBytes / blockAlign_) * framesPerBlock_ *
                              channels_ * 2;
  return bytes > UINT32_MAX ? 0u : static_cast<std::uint32_t>(bytes);
}

std::uint32_t TBlockDecoder::SourceBytesFor(std::uint32_t destinationBytes) const {
  const std::uint64_t perBlock = static_cast<std::uint64_t>(framesPerBlock_) * channels_ * 2;
  const std::uint64_t bytes = (destinationBytes + perBlock - 1) / perBlock * blockAlign_;
  return bytes > UINT32_MAX ? 0u : static_cast<std::uint32_t>(bytes);
}

std::uint32_t TBlockDecoder::Convert(const std::uint8_t* source, std::uint32_t sourceBytes,
                                     std::uint8_t* destination, std::uint32_t destinationBytes) const {
  const std::uint64_t perBlock = static_cast<std::uint64_t>(framesPerBlock_) * channels_ * 2;
  const std::uint64_t blocks = std::min<std::uint64_t>(sourceBytes / blockAlign_, destinationBytes / perBlock);
  for (std::uint64_t b = 0; b < blocks; ++b)
    DecodeBlock(source + b * blockAlign_, destination + b * perBlock);
  return static_cast<std::uint32_t>(blocks * perBlock);
}

bool SuggestPcmFormat(const TWaveFormat& source, TWaveFormat& pcm) {
  if (!hasDecoder(source.wFormatTag)) return false;
  if (source.nChannels == 0 || source.nChannels > 32767) return false;
  pcm = TWaveFormat{};
  pcm.wFormatTag = kTagPcm;
  pcm.nChannels = source.nChannels;
  pcm.nSamplesPerSec = source.nSamplesPerSec;
  pcm.wBitsPerSample = 16;
  pcm.nBlockAlign = static_cast<std::uint16_t>(2 * source.nChannels);
  pcm.nAvgBytesPerSec = pcm.nSamplesPerSec * pcm.nBlockAlign;
  return true;
}

std::unique_ptr<TBlockDecoder> OpenDecoder(const TWaveFormat& source) {
  const std::uint32_t ch = source.nChannels;
  const std::uint32_t align = source.nBlockAlign;
  if (ch == 0 || align == 0) return nullptr;
  std::uint32_t frames = 0;
  switch (source.wFormatTag) {
    case kTagImaAdpcm:
      if (source.wBitsPerSample != 4) return nullptr;
      if (!chooseFramesPerBlock(declaredSamplesPerBlock(source), TImaDecoder::Capacity(ch, align), frames))
        return nullptr;
      return std::make_unique<TImaDecoder>(ch, align, frames);
    case kTagMsAdpcm: {
      if (source.wBitsPerSample != 4) return nullptr;
      if (!chooseFramesPerBlock(declaredSamplesPerBlock(source), TMsAdpcmDecoder::Capacity(ch, align), frames))
        return nullptr;
      // The coefficient pairs follow the samples-per-block and count words; the
      // standard seven stand in when the record carries none.
      std::vector<std::int32_t> coefficients;
      if (source.extra.size() >= 4) {
        const std::size_t declared = getLE16(source.extra.data() + 2);
        const std::size_t present = (source.extra.size() - 4) / 4;
        for (std::size_t i = 0; i < std::min(declared, present); ++i) {
          coefficients.push_back(static_cast<std::int16_t>(getLE16(source.extra.data() + 4 + 4 * i)));
          coefficients.push_back(static_cast<std::int16_t>(getLE16(source.extra.data() + 6 + 4 * i)));
        }
      }
      if (coefficients.empty())
        coefficients.assign(kMsStandardCoefficients.begin(), kMsStandardCoefficients.end());
      return std::make_unique<TMsAdpcmDecoder>(ch, align, frames, std::move(coefficients));
    }
    case kTagALaw:
    case kTagMuLaw:
      if (source.wBitsPerSample != 8 || align < ch) return nullptr;
      return std::make_unique<TG711Decoder>(ch, align, source.wFormatTag == kTagALaw);
    default:
      return nullptr;
  }
}

}  // namespace wavio
