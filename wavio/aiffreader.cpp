/*
 * Turns an AIFF or AIFF-C byte source into interleaved floats. ReadAiffBytes checks the file head,
 * walks the chunks to find the first COMM and SSND, and takes channels, frame count and rate from
 * COMM. layoutOf then picks a SampleLayout, which fixes the bytes per sample and how convert
 * decodes each one. The frame count is cut to what the chunk, the file and the caller's limit
 * allow before the output is allocated, and the samples are read and converted in bounded steps.
 * Refused input leaves by exception.
 */
#include "wavio/aiffreader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "wavio/decoders.h"
#include "wavio/samplescale.h"

namespace wavio {

namespace {

[[noreturn]] void fail(const char* message) { throw TWaveError(message); }

// The casts come before the shifts because a plain byte promotes to signed int, where a first byte
// of 0x80 or more would not fit once shifted by 24.
std::uint32_t getBE32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// The array reference makes the compiler insist on a literal of four characters plus terminator;
// the terminator is not compared.
bool is(const std::uint8_t* p, const char (&id)[5]) { return std::memcmp(p, id, 4) == 0; }

enum class Coding { BigInt, LittleInt, Unsigned8, Float32, Float64, MuLaw, ALaw };

struct SampleLayout {
  Coding coding = Coding::BigInt;
  std::uint32_t bytes = 0;  // per sample in the file
};

// The layout a compression type and sample size stand for; false for those this
// reader does not take.
bool layoutOf(const std::uint8_t* type, std::int32_t sampleSize, SampleLayout& layout) {
  const bool sizedInteger = is(type, "NONE") || is(type, "twos") || is(type, "sowt");
  if (sizedInteger) {
    if (sampleSize < 1 || sampleSize > 32) return false;
    layout.coding = is(type, "sowt") ? Coding::LittleInt : Coding::BigInt;
    // Rounds up to whole bytes: 12 bits give (12 + 7) / 8 = 2 bytes, 20 bits give 3.
    layout.bytes = (static_cast<std::uint32_t>(sampleSize) + 7) / 8;
    return true;
  }
  // These types fix their own width, so sampleSize is ignored for them, even when it disagrees.
  struct Fixed {
    const char* id;
    Coding coding;
    std::uint32_t bytes;
  };
  static constexpr Fixed kFixed[] = {
      {"in24", Coding::BigInt, 3},    {"in32", Coding::BigInt, 4},  {"23ni", Coding::LittleInt, 3},
      {"raw ", Coding::Unsigned8, 1}, {"fl32", Coding::Float32, 4}, {"FL32", Coding::Float32, 4},
      {"fl64", Coding::Float64, 8},   {"FL64", Coding::Float64, 8}, {"ulaw", Coding::MuLaw, 1},
      {"ULAW", Coding::MuLaw, 1},     {"alaw", Coding::ALaw, 1},    {"ALAW", Coding::ALaw, 1},
  };
  for (const Fixed& f : kFixed) {
    if (std::memcmp(type, f.id, 4) == 0) {
      layout.coding = f.coding;
      layout.bytes = f.bytes;
      return true;
    }
  }
  return false;
}

float convert(const std::uint8_t* p, const SampleLayout& layout) {
  switch (layout.coding) {
    case Coding::BigInt:
    case Coding::LittleInt: {
      std::uint32_t u = 0;
      for (std::uint32_t i = 0; i < layout.bytes; ++i) {
        // Takes the most significant byte first in either order; for 3 little-endian bytes k runs
        // 2, 1, 0.
        const std::uint32_t k = layout.coding == Coding::BigInt ? i : layout.bytes - 1 - i;
        u = u << 8 | p[k];
      }
      // Sign extension: the sample is moved to the top of the word and shifted back
      // arithmetically. Bytes FF FF FE give u = 0x00FFFFFE, unused = 8 and x = -2. Integer layouts
      // have 1 to 4 bytes, so the shift stays within 0 to 24.
      const std::uint32_t unused = 32 - 8 * layout.bytes;
      const auto x = static_cast<std::int32_t>(u << unused) >> unused;
      // Scales by the container width, not the declared size: samples are left-justified, so a
      // 12-bit one already fills the top of its 16 bits.
      return scaleSample(x, 8 * layout.bytes);
    }
    case Coding::Unsigned8:
      return scaleSample(static_cast<std::int32_t>(p[0]) - 128, 8);
    case Coding::Float32: {
      const std::uint32_t u = getBE32(p);
      float v;
      std::memcpy(&v, &u, sizeof v);
      return v;
    }
    case Coding::Float64: {
      const std::uint64_t u = static_cast<std::uint64_t>(getBE32(p)) << 32 | getBE32(p + 4);
      double v;
      std::memcpy(&v, &u, sizeof v);
      return narrowSample(v);
    }
    case Coding::MuLaw:
      return scaleSample(expandMuLaw(p[0]), 16);
    case Coding::ALaw:
      return scaleSample(expandALaw(p[0]), 16);
  }
  return 0.0f;
}

struct Chunk {
  std::int64_t contents = -1;  // file offset of the contents; -1: not found
  std::uint32_t size = 0;
};

// The same step size as the WAV import: 12000 frames, fewer for frames so
// large that 12000 of them would take more than a mebibyte.
constexpr std::uint64_t kStepFrames = 12000;
// Frames wider than 87 bytes get fewer than 12000 per step, since 1048576 / 12000 is about 87.4.
constexpr std::uint64_t kMaxWorkBytes = 1u << 20;

}  // namespace

// Works in integers throughout. For 44100 the exponent field is 16398, so shift is -48, and the
// mantissa 0xAC44 << 48 moves down to 44100. The rate is written only on success.
bool extendedToRate(const std::uint8_t (&bytes)[10], std::uint32_t& rate) {
  const bool negative = (bytes[0] & 0x80) != 0;
  const std::int32_t exponent = (bytes[0] & 0x7F) << 8 | bytes[1];
  std::uint64_t mantissa = 0;
  for (int i = 2; i < 10; ++i) mantissa = mantissa << 8 | bytes[i];
  if (exponent == 0x7FFF) return false;  // infinity or NaN
  std::uint64_t value = 0;
  // value = mantissa * 2^(exponent - 16383 - 63)
  const std::int32_t shift = exponent - 16383 - 63;
  // Zero is handled first, as a zero mantissa with a large exponent would otherwise be refused as
  // too big.
  if (mantissa == 0) {
    value = 0;
  } else if (shift >= 0) {
    // Refuses a mantissa whose shifted value would need more than 32 bits; testing shift >= 32
    // first keeps 32 - shift positive.
    if (shift >= 32 || (mantissa >> (32 - shift)) != 0) return false;
    value = mantissa << shift;
  } else if (shift >= -64) {
    const auto down = static_cast<std::uint32_t>(-shift);
    // Shifting a 64-bit value by 64 is undefined, hence the special case; the rounding line can
    // still make it 1. Below -64 the number is under one half and value stays 0.
    value = down == 64 ? 0 : mantissa >> down;
    value += (mantissa >> (down - 1)) & 1;  // halves round up
  }
  // Rounding up can reach 2^32, which the 64-bit value still holds and this test refuses. Minus
  // zero passes as rate 0.
  if (value > std::numeric_limits<std::uint32_t>::max() || (negative && value != 0)) return false;
  rate = static_cast<std::uint32_t>(value);
  return true;
}

std::vector<float> ReadAiffBytes(TByteSource& source, std::int64_t size, std::uint32_t& sampleRate,
                                 std::int32_t& channels, std::int32_t& sampleCount,
                                 std::int32_t maxFrames) {
  // A failed seek counts as 0 bytes read, so callers treat it like a short read; only a negative
  // read result throws here.
  auto readAt = [&](std::int64_t position, void* out, std::int64_t bytes) {
    if (source.Seek(position) < 0) return std::int64_t{0};
    const std::int64_t got = source.Read(out, bytes);
    if (got < 0) fail("Error 09: Cannot read from file.");
    return got;
  };
  std::uint8_t head[12];
  if (readAt(0, head, 12) != 12) fail("Error 12: Invalid multimedia file!");
  if (!is(head, "FORM") || !(is(head + 8, "AIFF") || is(head + 8, "AIFC")))
    fail("Error 40: Not an AIFF file!");
  const bool compressed = is(head + 8, "AIFC");

  // The first 'COMM' and 'SSND' chunks, searched to the end of the file.
  Chunk comm;
  Chunk ssnd;
  for (std::int64_t position = 12; position + 8 <= size;) {
    std::uint8_t chunk[8];
    if (readAt(position, chunk, 8) != 8) break;
    const std::uint32_t chunkSize = getBE32(chunk + 4);
    Chunk* found = is(chunk, "COMM") ? &comm : is(chunk, "SSND") ? &ssnd : nullptr;
    // Keeps the first chunk of each kind; later duplicates are ignored.
    if (found && found->contents < 0) *found = Chunk{position + 8, chunkSize};
    if (comm.contents >= 0 && ssnd.contents >= 0) break;
    // Every step moves on by at least 8 bytes, so the search ends.
    position += 8 + static_cast<std::int64_t>(chunkSize) + (chunkSize & 1u);
  }

  if (comm.contents < 0) fail("Error 41: Cannot find 'COMM' chunk!");
  if (comm.size < 18) fail("Error 42: Abnormal 'COMM' size!");
  std::uint8_t c[22];
  // AIFF-C adds the compression type (and its name, not needed); a COMM chunk
  // of the plain size in an AIFF-C file stands for uncompressed samples.
  const std::int64_t commBytes = compressed && comm.size >= 22 ? 22 : 18;
  if (readAt(comm.contents, c, commBytes) != commBytes) fail("Error 43: Cannot read 'COMM' chunk!");
  const auto channelCount = static_cast<std::int16_t>(c[0] << 8 | c[1]);
  const std::uint32_t declaredFrames = getBE32(c + 2);
  const auto sampleSize = static_cast<std::int16_t>(c[6] << 8 | c[7]);
  std::uint8_t extended[10];
  std::memcpy(extended, c + 8, sizeof extended);
  std::uint32_t rate = 0;
  if (!extendedToRate(extended, rate)) fail("Error 46: Abnormal sample rate!");
  static constexpr std::uint8_t kNone[4] = {'N', 'O', 'N', 'E'};
  SampleLayout layout;
  // Once this passes, channels and bytes are both at least 1, so the divisions by frameBytes below
  // cannot be by zero.
  if (channelCount <= 0 || !layoutOf(commBytes == 22 ? c + 18 : kNone, sampleSize, layout))
    fail("Error 26: Cannot suggest pcm format.");
  const std::uint64_t frameBytes = static_cast<std::uint64_t>(channelCount) * layout.bytes;

  std::uint64_t frames = 0;
  std::int64_t dataStart = 0;
  if (declaredFrames > 0) {
    if (ssnd.contents < 0) fail("Error 44: Cannot find 'SSND' chunk!");
    std::uint8_t offsets[8];
    if (ssnd.size < 8 || readAt(ssnd.contents, offsets, 8) != 8)
      fail("Error 45: Cannot read 'SSND' chunk!");
    const std::uint32_t offset = getBE32(offsets);
    dataStart = ssnd.contents + 8 + offset;
    // The samples the chunk holds, bounded by the bytes the file holds.
    const std::int64_t inChunk = static_cast<std::int64_t>(ssnd.size) - 8 - offset;
    const std::int64_t inFile = size - dataStart;
    // An offset past the end makes these differences negative; they are raised to 0 before the
    // unsigned cast would turn them huge. With 1000 bytes in the chunk but 602 in the file, 4-byte
    // frames give 150, and the partial frame is dropped.
    const std::int64_t present = std::max<std::int64_t>(std::min(inChunk, inFile), 0);
    frames =
        std::min<std::uint64_t>(declaredFrames, static_cast<std::uint64_t>(present) / frameBytes);
  }
  // A negative maxFrames counts as 0.
  frames = std::min<std::uint64_t>(frames, static_cast<std::uint64_t>(std::max(maxFrames, 0)));
  const std::uint64_t total = frames * static_cast<std::uint64_t>(channelCount);
  // sampleCount is a 32-bit signed count of floats, so the total must fit it before anything is
  // allocated.
  if (total > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
    throw std::length_error("wave data too long");
  std::vector<float> out(static_cast<std::size_t>(total), 0.0f);

  const std::uint64_t step = std::clamp<std::uint64_t>(kMaxWorkBytes / frameBytes, 1, kStepFrames);
  std::vector<std::uint8_t> work(static_cast<std::size_t>(step * frameBytes));
  float* o = out.data();
  for (std::uint64_t done = 0; done < frames;) {
    const std::uint64_t want = std::min(step, frames - done);
    const auto bytes = static_cast<std::int64_t>(want * frameBytes);
    const std::int64_t position = dataStart + static_cast<std::int64_t>(done * frameBytes);
    // A short read ends the loop without an error; the frames not reached stay at the zeros out
    // was filled with, and sampleCount still includes them.
    if (readAt(position, work.data(), bytes) != bytes) break;
    const std::size_t samples =
        static_cast<std::size_t>(want) * static_cast<std::size_t>(channelCount);
    for (std::size_t i = 0; i < samples; ++i)
      *o++ = convert(work.data() + i * layout.bytes, layout);
    done += want;
  }
  // The output parameters are set only here, so an exception leaves the caller's values untouched.
  sampleRate = rate;
  channels = channelCount;
  sampleCount = static_cast<std::int32_t>(total);
  return out;
}

}  // namespace wavio
