/*
 * Turns parameter values and a path into the stored bytes and back. encodeState appends field by
 * field to a growing buffer. decodeState pulls the same fields in the same order through the
 * caller's reader and checks each before relying on it. It fills a local state and moves it out as
 * its last step, which is how a failed load leaves the caller's state alone.
 */
#include "formats/vst3/state.h"

#include <cmath>
#include <cstring>
#include <set>

#include "plugin/parameters.h"

namespace tarn::vst3 {
namespace {

constexpr char kMagic[4] = {'T', 'A', 'R', 'N'};

// Shifts fix the byte order whatever the processor's: 1 becomes 01 00 00 00.
void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFFu));
}

// Reads exactly `count` bytes, across short reads; false when the stream ends first.
bool readAll(const StateRead& read, void* into, std::int32_t count) {
  auto* p = static_cast<std::uint8_t*>(into);
  while (count > 0) {
    const std::int32_t n = read(p, count);
    // A count above the one asked for would carry p past the buffer and make count negative, so it
    // ends the read like a failure.
    if (n <= 0 || n > count) return false;
    p += n;
    count -= n;
  }
  return true;
}

bool readU32(const StateRead& read, std::uint32_t& v) {
  std::uint8_t b[4];
  if (!readAll(read, b, 4)) return false;
  v = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
      static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
  return true;
}

}  // namespace

std::vector<std::uint8_t> encodeState(const TVst3State& state) {
  std::vector<std::uint8_t> out(kMagic, kMagic + 4);
  putU32(out, kStateVersion);
  putU32(out, static_cast<std::uint32_t>(state.values.size()));
  for (const auto& [index, value] : state.values) {
    putU32(out, static_cast<std::uint32_t>(index));
    std::uint32_t bits;
    // The float travels as its bit pattern and comes back exactly: 1.0 is 0x3F800000, stored as 00
    // 00 80 3F.
    std::memcpy(&bits, &value, sizeof bits);
    putU32(out, bits);
  }
  putU32(out, static_cast<std::uint32_t>(state.path.size()));
  out.insert(out.end(), state.path.begin(), state.path.end());
  return out;
}

StateError decodeState(const StateRead& read, const std::function<bool(std::int32_t)>& isValue,
                       TVst3State& out) {
  char magic[4];
  if (!readAll(read, magic, 4)) return StateError::Truncated;
  if (std::memcmp(magic, kMagic, 4) != 0) return StateError::NotOurs;
  std::uint32_t version = 0, count = 0;
  if (!readU32(read, version)) return StateError::Truncated;
  if (version > kStateVersion) return StateError::NewerVersion;
  if (version == 0) return StateError::Malformed;
  if (!readU32(read, count)) return StateError::Truncated;
  if (count > static_cast<std::uint32_t>(kNumParams)) return StateError::Malformed;

  TVst3State state;
  std::set<std::int32_t> seen;
  for (std::uint32_t k = 0; k < count; ++k) {
    std::uint32_t index = 0, bits = 0;
    if (!readU32(read, index) || !readU32(read, bits)) return StateError::Truncated;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    const auto i = static_cast<std::int32_t>(index);
    // The unsigned range test comes first, so isValue never sees a negative index. The value test
    // is negated as a whole so that NaN, which fails both comparisons, is refused too.
    if (index >= static_cast<std::uint32_t>(kNumParams) || !isValue(i) ||
        !seen.insert(i).second || !(value >= 0.0f && value <= 1.0f))
      return StateError::Malformed;
    state.values.emplace_back(i, value);
  }
  std::uint32_t length = 0;
  if (!readU32(read, length)) return StateError::Truncated;
  // Checked before the resize, so that a corrupt length can't ask for gigabytes.
  if (length > kMaxPathBytes) return StateError::Malformed;
  state.path.resize(length);
  if (length > 0 && !readAll(read, state.path.data(), static_cast<std::int32_t>(length)))
    return StateError::Truncated;
  if (state.path.find('\0') != std::string::npos) return StateError::Malformed;
  out = std::move(state);
  return StateError::None;
}

}  // namespace tarn::vst3
