// The CLAP plug-ins' saved state: every value a user sets (the normalised value the
// instance keeps, so that a restore is exact) and the path of the response, in one
// byte string that the host keeps for us:
//
//   offset  size  field
//   0       8     "TARNSTAT"
//   8       4     format version (1), little endian like every number below
//   12      4     n, the number of values (at most kMaxValues)
//   16      8n    n pairs: the parameter's table index (uint32), its value (IEEE float)
//   16+8n   4     the path's length in bytes (at most kMaxPath)
//   20+8n   ...   the path, UTF-8, no terminating NUL
//
// Nothing follows. A string with another start, a newer version, a count or length
// beyond the limits, or fewer or more bytes than the fields say is refused as a whole:
// decode() reads everything before the caller changes anything. Both products write
// and read the same form, so a state moves between TARN and TARN Zero.
//
// Threads: pure functions; any non-audio thread (they allocate).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarn::clapstate {

inline constexpr std::uint32_t kVersion = 1;
inline constexpr std::uint32_t kMaxValues = 1024;
inline constexpr std::uint32_t kMaxPath = 65536;
// The longest state there can be: a longer stream is refused without being kept.
inline constexpr std::size_t kMaxBytes = 20 + 8 * std::size_t{kMaxValues} + kMaxPath;

struct Value {
  std::uint32_t index;
  float value;
};

struct State {
  std::vector<Value> values;
  std::string path;
};

std::vector<std::uint8_t> encode(const State& state);
std::optional<State> decode(const std::vector<std::uint8_t>& bytes);

}  // namespace tarn::clapstate
