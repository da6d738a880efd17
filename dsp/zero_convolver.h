// The zero-latency convolver: the output of every call holds the reverb of
// that call's own input, at any host block size (1 to 8192 frames and
// irregular schedules).
//
// What it convolves with: the prepared response in the time domain, every
// EQ-weighted 16384-point partition spectrum transformed back and the results
// overlapped at their partitions' starts (8192 p), (N + 2) * 8192 samples in
// all; its output follows the linear convolution with that response. Without
// EQ that is the uniform convolver's result to about -128 dB. With EQ the two
// differ: the uniform convolver's blocks follow the circular products of its
// EQ-weighted partitions, whose responses wrap around within their 16384-point
// transforms. The store builds the response and every spectrum below off the
// audio thread (TWAVfile::Prepare).
//
// The schedule: the response in segments of growing partitions, each
// segment a uniformly partitioned level (dsp/partitioned_level.h) whose latency
// equals the segment's start, so that every level's result arrives exactly
// when it is due: the two smaller levels do a block's work at once, at the
// next block's start (latency B), the larger ones spread it over the next
// block (latency 2B):
//
//   response samples     method                                   partitions
//   0 .. 127             direct, in the time domain, per frame    (128 taps)
//   128 .. 511           B = 128,  256-point transforms, at once  3
//   512 .. 4095          B = 512,  1024-point transforms, at once 7
//   4096 .. 16383        B = 2048, 4096-point transforms          6
//   16384 ..             B = 8192, 16384-point transforms         N (up to 117)
//
// (The transforms in parts need 2B to be a power of four.) The longest
// partitions are those of the uniform convolver (8192 samples), with its
// kernels and its schedule, but with the blocks in pairs: for a long response
// the products read every spectrum from memory, and a pair reads each once
// for both its blocks (dsp/partitioned_level.h). Cost per output sample, both
// channels (transforms counted as 5 M log2 M flops per M-point complex
// transform):
// the head 512 flops (vector multiply-adds from cache, the cheapest kind); a
// level of B about 20 log2(2B) for its two transforms plus 16 per partition
// for the products (B = 128: 208, 512: 312, 2048: 336); the last level, as
// the uniform convolver, 280 plus 16 per partition. So about 1400 flops per
// sample on top of the uniform convolver's work for the part of the response
// past 16384 samples. The small levels' transforms run whole, in one sweep per
// radix-4 level over data that stays in the nearest cache.
//
// Spreading: the levels' work runs in steps at ticks of 128 samples, each
// level's steps spread evenly over its period, as the uniform convolver's are
// (the levels of B = 128 and 512 do a block's whole work at once, two 256- or
// 1024-point transforms, a few microseconds; the one of B = 2048 about a
// sixteenth of its work, at most two passes of a 4096-point transform); the
// last level's steps keep the uniform convolver's positions, at least 32
// samples apart, so that a call of up to 32 frames runs at most one of them;
// the head runs with every frame. Every instance gets its own offset (a
// multiple of 128 samples), by which the block starts of all its levels are
// shifted, so that many instances never run their large steps in the same
// call.
//
// Positions: everything follows the stream's sample position (the tick, the
// levels' blocks and steps), never the host's calls, and every output
// sample is summed in one fixed order: the output is bit-identical across
// block schedules.
//
// Hand-over: a newly prepared response is taken over at the start of the
// second block of a pair of the last level, where every level starts a
// block, so that every block result of every level is computed wholly with
// one response; or at once while the convolver is not convolving. Whenever
// convolving resumes (after loading, bypass, a withdrawn response), every
// buffer is cleared first: nothing from before plays again. After a clear or
// a suspend the head gives the first call's own input its reverb at once.
//
// A response that replaces another while it plays (the other held until the
// new one is published) is taken at such a boundary with every level's input
// history kept. From there every level computes its results with both sets
// (its shadow) and the head runs with both sets' taps; the old response plays
// alone for two blocks of the last level (16384 samples, until every result
// the new one plays is its own), then the two cross-fade over
// switchfade::kLength samples (dsp/switch_fade.h) and the old set is given
// back. A response of no more than 16384 samples leaves the last level idle,
// so a longer successor's part from sample 16384 on starts from silence.
#pragma once

#include <cstdint>

namespace zero {

// The head: direct convolution with the first kHead samples.
constexpr std::int32_t kHead = 128;
// Step positions and the head's history move in ticks of kTick samples.
constexpr std::int32_t kTick = 128;
// The levels between the head and the last level: block sizes B, each with
// its partitions and whether it works at once, level l covering samples
// S_l .. S_l + P_l B_l - 1 from its start S_l (B_l at once, else 2 B_l).
constexpr int kLevels = 3;
constexpr std::int32_t kLevelBlock[kLevels] = {128, 512, 2048};
constexpr std::int32_t kLevelPartitions[kLevels] = {3, 7, 6};
constexpr bool kLevelImmediate[kLevels] = {true, true, false};
// The last level: 8192-sample partitions from sample 16384 on.
constexpr std::int32_t kTailStart = 16384;

constexpr std::int32_t levelStride(int l) { return (kLevelBlock[l] + 1 + 7) / 8 * 8; }
constexpr std::int32_t levelStart(int l) {
  return kLevelImmediate[l] ? kLevelBlock[l] : 2 * kLevelBlock[l];
}
constexpr std::int32_t levelEnd(int l) { return levelStart(l) + kLevelPartitions[l] * kLevelBlock[l]; }
// Floats of the early part of a prepared set: the head taps of both channels
// in reversed order (left then right), then each level's partition spectra
// (half spectrum pairs of four planes of levelStride).
constexpr std::int32_t levelOffset(int l) {
  std::int32_t offset = 2 * kHead;
  for (int k = 0; k < l; ++k) offset += kLevelPartitions[k] * 4 * levelStride(k);
  return offset;
}
constexpr std::int32_t kEarlyFloats = levelOffset(kLevels);

static_assert(kHead == levelStart(0), "the head reaches the first level");
static_assert(levelEnd(0) == levelStart(1) && levelEnd(1) == levelStart(2) &&
                  levelEnd(2) == kTailStart,
              "the levels cover the response without gap or overlap");
static_assert(kTailStart == 2 * 8192, "the last level's latency is its start");
static_assert(8192 % kTick == 0 && kLevelBlock[0] % kTick == 0, "blocks start on ticks");

}  // namespace zero
