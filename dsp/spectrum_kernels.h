// The frequency-domain kernels of the engine and the preparation. A half
// spectrum pair holds bins 0..8192 of two real signals' 16384-point spectra as
// four planes of `stride` floats: first real, first imaginary, second real,
// second imaginary. The padding past bin 8192 stays zero.
#pragma once

#include <cstdint>

#include "dsp/layout.h"

namespace spectrum {

constexpr std::int32_t kSize = layout::kTransformPoints;  // complex points of one transform
constexpr std::int32_t kHalfBins = layout::kHalfBins;     // bins 0..8192

// Any thread: splits the packed spectrum X of (first + i*second) (16384
// interleaved complex values) into the half spectra of the two real signals.
void SplitPacked(const float* packed, float* half, std::int32_t stride);

// Any thread: the inverse of SplitPacked: the full packed spectrum of
// (first + i*second) from the two half spectra.
void BuildPacked(const float* half, float* packed, std::int32_t stride);

// Any thread: the same for a packed spectrum stored in bit-reversed order (as
// cdftToBitReversed leaves it); the half spectra then hold the bins in the
// order of BitReversedEntryBin, which is the same for every spectrum, so that
// products of such half spectra stay bin by bin.
void SplitPackedBitReversed(const float* packed, float* half, std::int32_t stride);
// Any thread: the inverse of SplitPackedBitReversed, a packed spectrum in
// bit-reversed order (as cdftFromBitReversed takes it).
void BuildPackedBitReversed(const float* half, float* packed, std::int32_t stride);
// Any thread: the same two for a transform of 2^bits points (bits 1 .. 14):
// half spectra of 2^(bits-1) + 1 bins.
void SplitPackedBitReversed(const float* packed, float* half, std::int32_t stride, int bits);
void BuildPackedBitReversed(const float* half, float* packed, std::int32_t stride, int bits);
// Any thread: the two real signals of a packed complex block (first in the
// real, second in the imaginary parts of `count` interleaved values), each
// scaled: first[k] = packed[2k] * scale, second[k] = packed[2k+1] * scale.
void UnpackScaled(const float* packed, float* first, float* second, std::int32_t count,
                  float scale);
// Any thread: the bin (0..16383) held by entry h (0..8192) of a half spectrum
// in the bit-reversed layout; the entry of bin k's mirror holds its conjugate.
std::int32_t BitReversedEntryBin(std::int32_t h);

// Any thread: acc += x * h plane-wise for both signals (first with first,
// second with second), over `stride` bins. Takes the AVX2 path with fused
// multiply-adds where the processor has it (dsp/simd.h); the result matches
// MultiplyAccumulatePlain within float rounding.
void MultiplyAccumulate(float* acc, const float* x, const float* h, std::int32_t stride);
// Any thread: acc = x * h, the first product of a sum (same rounding rules).
void Multiply(float* acc, const float* x, const float* h, std::int32_t stride);
// Any thread: the products of a group of count partitions (1 to 3) in one
// sweep over the accumulator: acc = x[0] * h[0] (accumulate false) or acc +=
// x[0] * h[0], then x[1] * h[1] and x[2] * h[2] added in that order; exactly
// Multiply or MultiplyAccumulate with the first, then MultiplyAccumulate with
// each further one, over the bins from..to-1 of both signals. Every bin is
// computed alone, so a sweep in parts gives the result of the whole sweep as
// long as the parts' bounds are multiples of 8 (the vector width).
void MultiplyGroup(float* acc, const float* const* x, const float* const* h, std::int32_t count,
                   std::int32_t stride, bool accumulate, std::int32_t from, std::int32_t to);
inline void MultiplyGroup(float* acc, const float* const* x, const float* const* h,
                          std::int32_t count, std::int32_t stride, bool accumulate) {
  MultiplyGroup(acc, x, h, count, stride, accumulate, 0, stride);
}
// Any thread: the same in plain scalar code.
void MultiplyAccumulatePlain(float* acc, const float* x, const float* h, std::int32_t stride);
// Any thread: the path MultiplyAccumulate takes: "avx2+fma" or "generic".
const char* MultiplyAccumulatePath();

}  // namespace spectrum
