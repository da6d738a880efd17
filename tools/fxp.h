// VST 2 preset files, program in parameter form: 'CcnK', the byte count that
// follows, 'FxCk', version 1, the plug-in's ID and version, the parameter count,
// a 28-byte name and the values, all big-endian. Any thread; no shared state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct FxProgram {
  std::int32_t fxID = 0;
  std::int32_t fxVersion = 0;
  std::string name;  // at most 27 characters are stored
  std::vector<float> params;
};

constexpr std::size_t kFxpNameBytes = 28;
constexpr std::size_t kFxpHeaderBytes = 56;  // everything before the values

std::vector<std::uint8_t> encodeFxp(const FxProgram& program);

// False with a one-line reason for anything but a well-formed program in
// parameter form; every size is checked against the bytes that exist.
bool decodeFxp(const std::uint8_t* bytes, std::size_t size, FxProgram& program,
               std::string& error);

bool readFxpFile(const std::string& path, FxProgram& program, std::string& error);
bool writeFxpFile(const std::string& path, const FxProgram& program, std::string& error);

}  // namespace tools
