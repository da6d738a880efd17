// The cross-fade between two responses when one replaces the other while
// audio plays: both wet signals run side by side for kLength samples, the old
// one's gain falling linearly to 0 as the new one's rises to 1. The length is
// that of the engine's gain ramps (125 ms at 44.1 kHz): long enough that the
// change per sample lies far below that of the signal itself (the fade adds
// at most 1/5512 of the difference between the two wets per sample), short
// enough to be heard as a change of room, not as a blend of two. Equal gains
// rather than equal powers, since a response often replaces a close relative
// (the same file loaded again, another take of the same room), where a power
// fade would swell by 3 dB.
#pragma once

#include <cstdint>

#include "dsp/layout.h"

namespace switchfade {

constexpr std::int32_t kLength = layout::kRampLength;
static_assert(kLength <= layout::kBlock, "the fade fits in one block of the uniform convolver");

// [audio thread] out[j] for the frames j = 0 .. frames - 1 at fade position
// pos + j: the old wet oldA + oldB and the new wet newA + newB mixed, the new
// one alone from kLength on.
inline void Mix(const float* oldA, const float* oldB, const float* newA, const float* newB,
                std::int32_t pos, std::int32_t frames, float* out) {
  constexpr float kStep = 1.0f / static_cast<float>(kLength);
  for (std::int32_t j = 0; j < frames; ++j) {
    const std::int32_t at = pos + j;
    const float g = at < kLength - 1 ? static_cast<float>(at + 1) * kStep : 1.0f;
    out[j] = (1.0f - g) * (oldA[j] + oldB[j]) + g * (newA[j] + newB[j]);
  }
}

}  // namespace switchfade
