// In-place complex discrete Fourier transform of single-precision data. The
// data array holds N complex values interleaved (a[2k] real, a[2k+1]
// imaginary), N a power of two; neither direction is scaled.
//
// Sizes that are powers of four from 16 points on (the engine's 16384) take
// radix-4 passes (dsp/fft_radix4.cpp), the other sizes a split-radix
// decimation in frequency (dsp/fft_split_radix.cpp); the tables are built in
// dsp/fft_tables.cpp. Decimation in frequency leaves the result in
// bit-reversed order, decimation in time takes its input in that order; cdft
// follows with the bit-reversal permutation, so that its result stands in
// natural order. The kernels take the widest vector path the processor offers
// (dsp/simd.h).
//
// Tables: every caller owns an integer table `ip` and a twiddle table `w` of
// 8193 entries each (enough for N = 16384). ip[0] holds the twiddle table size
// the tables were built for (0 = not built); the transform rebuilds them only
// when a larger size arrives, so after the first call it allocates and writes
// nothing outside `a`. The radix-4 passes of a 16384-point table take their
// twiddles from runs computed once per process at the first such transform.
#pragma once

#include <cstdint>

// Any thread, on tables it owns. n = number of floats in `a` (2N, N >= 2).
// isgn < 0: X[k] = sum x[j] e^(-2 pi i jk/N); isgn >= 0: the e^(+2 pi i jk/N) sum.
void cdft(std::int32_t n, std::int32_t isgn, float* a, std::int32_t* ip, float* w);

// Any thread: the same transform without the final permutation: the result
// stands in bit-reversed order (bin k at position rev(k)).
void cdftToBitReversed(std::int32_t n, std::int32_t isgn, float* a, std::int32_t* ip, float* w);
// Any thread: the same transform of input given in bit-reversed order, with the
// result in natural order.
void cdftFromBitReversed(std::int32_t n, std::int32_t isgn, float* a, std::int32_t* ip, float* w);
// Any thread: the same two transforms on tables already built for n (a whole
// transform of n first): they write nothing outside `a`. Powers of four up to
// 4096 points run level by level over the whole data in one call.
void cdftToBitReversedOnTables(std::int32_t n, std::int32_t isgn, float* a, const std::int32_t* ip,
                               const float* w);
void cdftFromBitReversedOnTables(std::int32_t n, std::int32_t isgn, float* a,
                                 const std::int32_t* ip, const float* w);
// Any thread: permutes n floats (n/2 complex values) into bit-reversed order.
void bitReverseOrder(std::int32_t n, float* a);

// The two bit-reversed transforms in parts, for callers that spread a
// transform over time: parts 0 .. cdftPassCount(n) - 1 in order give exactly
// the result of the whole call. A part costs at most one radix-4 pass over
// the data (for N >= 64, in frequency: the two largest levels in halves,
// then the remaining levels of a quarter of the data at a time, in cache; in
// time the same backwards). Only for N a power of four
// (cdftPassCount 0 otherwise), on tables already built for n (one whole
// transform of n first). Any thread; a part allocates nothing and reads the
// tables only.
std::int32_t cdftPassCount(std::int32_t n);
void cdftToBitReversedPass(std::int32_t n, std::int32_t isgn, float* a, const std::int32_t* ip,
                           const float* w, std::int32_t pass);
void cdftFromBitReversedPass(std::int32_t n, std::int32_t isgn, float* a, const std::int32_t* ip,
                             const float* w, std::int32_t pass);

// Any thread: builds the twiddle table for nw entries (and the bit-reversal
// seed table in ip when nw is large enough). cdft calls it when needed.
void makewt(std::int32_t nw, std::int32_t* ip, float* w);
// Any thread: the bit-reversal seed table for nw, in ip[2] onwards.
void makeipt(std::int32_t nw, std::int32_t* ip);
