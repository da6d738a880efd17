// What the plug-in object's tests share: a host callback, instances, a
// temporary folder, a small response file and a host-style path restore.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "formats/vst2/aplugin.h"
#include "formats/vst2/filename_codec.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wav_builder.h"

namespace hosttest {

inline vst2::intptr VST2_CALL quietHost(vst2::AEffect*, vst2::int32 opcode, vst2::int32,
                                        vst2::intptr, void*, float) {
  return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

inline std::unique_ptr<APlugin> makePlugin() { return std::make_unique<APlugin>(quietHost); }

using testsupport::TempDir;

// A short stereo response: a tap at 0 on the left, at 10 on the right.
inline bool writeResponse(const std::filesystem::path& file) {
  std::vector<float> s(2 * 100, 0.0f);
  s[0] = 0.5f;
  s[2 * 10 + 1] = 0.25f;
  return wavtest::writeFile(file.string(), wavtest::float32(s, 2, 44100));
}

// A file that holds only the text: no response the loader can take.
inline void writeText(const std::filesystem::path& file, const char* text) {
  std::FILE* f = std::fopen(file.string().c_str(), "wb");
  ASSERT_NE(f, nullptr) << file;
  std::fputs(text, f);
  std::fclose(f);
}

// Sets the file-name parameters the way a host restores a project.
inline void setPathParameters(APlugin& p, const std::string& path) {
  p.setParameter(tarn::param::CheckSum, tarn::fileNameChecksum(tarn::padFileName(path)));
  const auto cells = tarn::encodeFileName(path);
  for (std::size_t k = 0; k < tarn::kFileNameCells; ++k)
    p.setParameter(tarn::param::FirstFileName + static_cast<std::int32_t>(k), cells[k]);
}

}  // namespace hosttest
