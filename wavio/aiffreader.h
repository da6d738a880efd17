// Our reader of AIFF and AIFF-C files: a FORM chunk of form type 'AIFF' or
// 'AIFC' whose chunks (a 4-character identifier, a 32-bit big-endian size, the
// contents padded to an even length) hold the 'COMM' chunk (channels, frames,
// sample size, the rate as an 80-bit extended float and, in AIFF-C, the
// compression type) and the 'SSND' chunk (an offset and a block size, then the
// samples, frames one after the other). As in the WAV import, the chunks are
// searched to the end of the file whatever the FORM chunk's size says, and only
// the frames the file really holds are read.
//
// Sample codings, by the compression type ('NONE' for plain AIFF):
//   'NONE', 'twos'  signed integers of 1 to 32 bits, big-endian, in the fewest
//                   whole bytes, left-justified
//   'sowt'          the same, little-endian
//   'in24', 'in32'  24- and 32-bit signed integers, big-endian
//   '23ni'          24-bit signed integers, little-endian
//   'raw '          8-bit unsigned integers
//   'fl32', 'FL32'  32-bit IEEE floats, big-endian
//   'fl64', 'FL64'  64-bit IEEE floats, big-endian, rounded to 32 bits
//   'ulaw', 'ULAW', 'alaw', 'ALAW'  G.711 bytes, expanded to 16 bits
// Integers are scaled as the WAV import scales its containers of the same width
// (8-bit samples as the unsigned bytes of a WAV file); floats pass unchanged.
//
// Failures raise TWaveError with these messages (open and read errors as in the
// WAV import, "Error 26" for a coding this reader does not take):
//   "Error 12: Invalid multimedia file!"   fewer than 12 bytes
//   "Error 40: Not an AIFF file!"          no FORM chunk of type AIFF or AIFC
//   "Error 41: Cannot find 'COMM' chunk!"
//   "Error 42: Abnormal 'COMM' size!"
//   "Error 43: Cannot read 'COMM' chunk!"
//   "Error 44: Cannot find 'SSND' chunk!"  (a file of 0 frames needs none)
//   "Error 45: Cannot read 'SSND' chunk!"
//   "Error 46: Abnormal sample rate!"      not a number from 0 to 2^32 - 1
//
// All of it runs on the thread that loads a response; it allocates and reads
// the file system, so none of it may run on the audio path.
#pragma once

#include <cstdint>
#include <vector>

#include "wavio/waveerror.h"
#include "wavio/wavestream.h"

namespace wavio {

// Any thread: an 80-bit extended float (sign, 15-bit exponent, 64-bit mantissa
// with its integer bit) as the nearest 32-bit rate; false for a negative value,
// infinity, NaN or a value that rounds beyond 2^32 - 1.
bool extendedToRate(const std::uint8_t (&bytes)[10], std::uint32_t& rate);

// Loading thread: the whole AIFF or AIFF-C file on an open byte source of `size`
// bytes as interleaved floats, at most maxFrames frames (only those are read).
// sampleCount is the number of floats returned.
std::vector<float> ReadAiffBytes(TByteSource& source, std::int64_t size, std::uint32_t& sampleRate,
                                 std::int32_t& channels, std::int32_t& sampleCount,
                                 std::int32_t maxFrames);

}  // namespace wavio
