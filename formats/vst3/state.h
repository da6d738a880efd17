// The VST 3 state: what IComponent::getState writes and setState and the controller's
// setComponentState read. One format for both products, so that a state saved by TARN
// loads in TARN Zero and back.
//
// Layout, every number little-endian:
//   4 bytes   "TARN"
//   uint32    version (1)
//   uint32    N, the number of values (at most the table's parameter count)
//   N times   uint32 parameter index, float32 value (0..1, the stored value)
//   uint32    L, the length of the response's path in bytes (at most kMaxPathBytes)
//   L bytes   the path, UTF-8 on Linux, the system's code page on Windows; empty: none
// The values are keyed by index, so that a later version may add some; it will say so
// with a higher version number, which this one refuses rather than half-reads. Bytes
// after the path belong to whoever wrote the stream around ours and are not read.
//
// Threads: pure functions of their arguments; any non-audio thread (they allocate).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tarn::vst3 {

inline constexpr std::uint32_t kStateVersion = 1;
inline constexpr std::uint32_t kMaxPathBytes = 65536;

struct TVst3State {
  std::vector<std::pair<std::int32_t, float>> values;  // (parameter index, stored value)
  std::string path;
};

std::vector<std::uint8_t> encodeState(const TVst3State& state);

enum class StateError {
  None,
  Truncated,     // the stream ended inside the state
  NotOurs,       // no "TARN" at its start
  NewerVersion,  // written by a later version of TARN
  Malformed,     // counts, indices or values no version writes
};

// Reads a state through `read`, which copies up to `count` bytes to `into` and answers
// how many it copied (0 at the end). `isValue` tells the indices that carry a value.
// On any error `out` is left untouched.
using StateRead = std::function<std::int32_t(void* into, std::int32_t count)>;
StateError decodeState(const StateRead& read, const std::function<bool(std::int32_t)>& isValue,
                       TVst3State& out);

}  // namespace tarn::vst3
