// AIFF and AIFF-C images for the tests: a FORM chunk with a COMM and an SSND chunk,
// any field as the test wants it.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace wavtest {

inline void putBE(std::vector<std::uint8_t>& b, std::uint64_t v, unsigned bytes) {
  for (unsigned i = bytes; i-- > 0;) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

struct Aiff {
  const char* form = "AIFF";
  std::int32_t channels = 2;
  std::uint32_t frames = 0;
  std::int32_t sampleSize = 16;
  std::uint64_t rateHigh = 0x400EAC44;  // sign, exponent and the mantissa's top 16 bits: 44100
  const char* compression = nullptr;    // AIFF-C only
  std::vector<std::uint8_t> samples;
  std::uint32_t offset = 0;
};

inline std::vector<std::uint8_t> aiffOf(const Aiff& a) {
  std::vector<std::uint8_t> comm;
  putBE(comm, static_cast<std::uint32_t>(a.channels), 2);
  putBE(comm, a.frames, 4);
  putBE(comm, static_cast<std::uint32_t>(a.sampleSize), 2);
  putBE(comm, a.rateHigh, 4);
  putBE(comm, 0, 6);
  if (a.compression) {
    comm.insert(comm.end(), a.compression, a.compression + 4);
    comm.insert(comm.end(), {0, 0});  // an empty name, padded
  }
  std::vector<std::uint8_t> ssnd;
  putBE(ssnd, a.offset, 4);
  putBE(ssnd, 0, 4);
  ssnd.insert(ssnd.end(), a.offset, 0xEE);
  ssnd.insert(ssnd.end(), a.samples.begin(), a.samples.end());
  std::vector<std::uint8_t> body(a.form, a.form + 4);
  for (const auto& [id, chunk] :
       {std::pair<const char*, const std::vector<std::uint8_t>&>{"COMM", comm}, {"SSND", ssnd}}) {
    body.insert(body.end(), id, id + 4);
    putBE(body, chunk.size(), 4);
    body.insert(body.end(), chunk.begin(), chunk.end());
    if (chunk.size() & 1) body.push_back(0);
  }
  std::vector<std::uint8_t> out = {'F', 'O', 'R', 'M'};
  putBE(out, body.size(), 4);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace wavtest
