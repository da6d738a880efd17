/*
 * Converts a program to and from preset bytes at fixed header offsets; the file functions wrap
 * that in-memory pair and put the path into their error texts. Decoding finishes its checks before
 * it assigns to the result, so a refused preset leaves the caller's program as it was.
 */
#include "tools/fxp.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "formats/vst2/vst2.h"

namespace tools {

namespace {

// Preset files larger than this are not presets.
constexpr std::size_t kMaxFxpBytes = 16u << 20;
constexpr std::int32_t kProgramChunkMagic = vst2::bigEndianFourCC('F', 'P', 'C', 'h');
constexpr std::int32_t kBankChunkMagic = vst2::bigEndianFourCC('F', 'B', 'C', 'h');

// Shifting instead of copying memory gives the same byte order on every host.
void putBE32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<std::uint8_t>((v >> shift) & 0xFF));
  }
}

std::uint32_t getBE32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

std::int32_t getInt(const std::uint8_t* p) { return static_cast<std::int32_t>(getBE32(p)); }

}  // namespace

std::vector<std::uint8_t> encodeFxp(const FxProgram& program) {
  const std::size_t count = program.params.size();
  std::vector<std::uint8_t> out;
  out.reserve(kFxpHeaderBytes + 4 * count);
  putBE32(out, static_cast<std::uint32_t>(vst2::kPresetMagic));
  // The size field leaves out the magic and itself, 8 bytes together: three values give 56 - 8 +
  // 12 = 60.
  putBE32(out, static_cast<std::uint32_t>(kFxpHeaderBytes - 8 + 4 * count));
  putBE32(out, static_cast<std::uint32_t>(vst2::kProgramParamsMagic));
  putBE32(out, 1);
  putBE32(out, static_cast<std::uint32_t>(program.fxID));
  putBE32(out, static_cast<std::uint32_t>(program.fxVersion));
  putBE32(out, static_cast<std::uint32_t>(count));
  char name[kFxpNameBytes] = {};
  // At most 27 bytes are copied into the zeroed array, so the stored name ends in a zero; a longer
  // one is cut.
  std::strncpy(name, program.name.c_str(), kFxpNameBytes - 1);
  out.insert(out.end(), name, name + kFxpNameBytes);
  for (float v : program.params) {
    std::uint32_t u = 0;
    // Copies the bit pattern, not the numeric value, so a float comes back exactly as it was.
    std::memcpy(&u, &v, 4);
    putBE32(out, u);
  }
  return out;
}

bool decodeFxp(const std::uint8_t* bytes, std::size_t size, FxProgram& program,
               std::string& error) {
  // The size test comes first: it is what makes the fixed header offsets below readable.
  if (size < kFxpHeaderBytes || getInt(bytes) != vst2::kPresetMagic) {
    error = "not a VST 2 preset file";
    return false;
  }
  const std::int32_t kind = getInt(bytes + 8);
  if (kind == vst2::kBankParamsMagic || kind == kBankChunkMagic) {
    error = "a bank file, not a single program";
    return false;
  }
  if (kind == kProgramChunkMagic) {
    error = "a preset in chunk form; only the parameter form is supported";
    return false;
  }
  if (kind != vst2::kProgramParamsMagic) {
    error = "unknown preset kind";
    return false;
  }
  const std::size_t byteSize = getBE32(bytes + 4);
  const std::size_t count = getBE32(bytes + 24);
  const std::size_t available = size - kFxpHeaderBytes;
  // Dividing the space avoids multiplying an unchecked count, which could wrap where size_t has 32
  // bits. With 14 bytes left, at most 3 values are accepted; surplus bytes are ignored.
  if (count > available / 4) {
    error = "preset holds fewer values than its header says";
    return false;
  }
  if (byteSize < kFxpHeaderBytes - 8 + 4 * count) {
    error = "preset size field too small for its values";
    return false;
  }
  program.fxID = getInt(bytes + 16);
  program.fxVersion = getInt(bytes + 20);
  // One byte longer than the field, so a name that fills all 28 bytes still ends in a zero.
  char name[kFxpNameBytes + 1] = {};
  std::memcpy(name, bytes + 28, kFxpNameBytes);
  program.name = name;
  program.params.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t u = getBE32(bytes + kFxpHeaderBytes + 4 * i);
    std::memcpy(&program.params[i], &u, 4);
  }
  return true;
}

bool readFxpFile(const std::string& path, FxProgram& program, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open preset " + path;
    return false;
  }
  std::vector<std::uint8_t> bytes;
  char buffer[4096];
  while (in && bytes.size() <= kMaxFxpBytes) {
    in.read(buffer, sizeof buffer);
    // The last read usually fails at the end of the file but still delivers bytes, which gcount()
    // reports.
    bytes.insert(bytes.end(), buffer, buffer + in.gcount());
  }
  if (bytes.size() > kMaxFxpBytes) {
    error = "preset " + path + ": file too large";
    return false;
  }
  std::string why;
  if (!decodeFxp(bytes.data(), bytes.size(), program, why)) {
    error = "preset " + path + ": " + why;
    return false;
  }
  return true;
}

bool writeFxpFile(const std::string& path, const FxProgram& program, std::string& error) {
  const std::vector<std::uint8_t> bytes = encodeFxp(program);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    error = "cannot create preset " + path;
    return false;
  }
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a late write error shows in the test that follows.
  out.close();
  if (!out) {
    error = "cannot write preset " + path;
    return false;
  }
  return true;
}

}  // namespace tools
