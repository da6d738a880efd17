// The partition and transform layout that the engine, the spectrum kernels,
// the store and the transform share. Every size that has to agree with another
// is derived here or tied to it by a static_assert.
#pragma once

#include <cstdint>

namespace layout {

// One block of input samples; a partition of the response has as many.
constexpr std::int32_t kBlock = 8192;
// Complex points of one transform: a block zero-padded to twice its length, so
// that a block result holds the whole linear convolution of a block with a
// partition.
constexpr std::int32_t kTransformPoints = 2 * kBlock;
constexpr std::int32_t kTransformFloats = 2 * kTransformPoints;  // interleaved pairs
constexpr int kTransformBits = 14;
// Bins 0 .. kTransformPoints/2 of a real signal's spectrum: the half spectrum.
constexpr std::int32_t kHalfBins = kTransformPoints / 2 + 1;
// A plane of a half spectrum, rounded up to whole vectors of eight floats.
constexpr std::int32_t kStride = (kHalfBins + 7) / 8 * 8;
// A half spectrum pair (two real signals, real and imaginary planes each).
constexpr std::int32_t kPartitionFloats = 4 * kStride;
// Partitions of a prepared response, and the engine's ring of input spectra:
// partition p multiplies the spectrum of the block p blocks back.
constexpr std::int32_t kPartitions = 118;
constexpr std::int32_t kRingSlots = kPartitions;
// The transform's twiddle and bit-reversal tables (ip and w), for a transform of
// kTransformPoints.
constexpr std::int32_t kTableSize = kTransformPoints / 2 + 1;
// Latency of the wet and the dry path, and the gain ramps' length.
constexpr std::int32_t kLatency = 2 * kBlock;
constexpr std::int32_t kRampLength = 5512;
// The response samples the store holds at most (indices 0 .. kMaxIndex).
constexpr std::int32_t kMaxIndex = 960000;

static_assert((kBlock & (kBlock - 1)) == 0, "the block is a power of two");
static_assert(1 << kTransformBits == kTransformPoints, "transform bits");
static_assert(kTransformPoints == 16384 && kHalfBins == 8193 && kStride == 8200,
              "the stored spectra's layout");
static_assert(kStride >= kHalfBins && kStride % 8 == 0, "a plane holds every bin, whole vectors");
static_assert(kRingSlots == kPartitions, "one ring slot per partition");
static_assert(kMaxIndex < kPartitions * kBlock, "the partitions cover the whole response");
static_assert(kLatency == kTransformPoints, "a block's result plays two blocks later");
static_assert(kTableSize >= kTransformPoints / 4 + 1 && kTableSize >= kTransformPoints / 2,
              "the tables hold the twiddles of the largest transform");

}  // namespace layout
