// What the import's tests share beyond the WAV builder: reading an image or a file
// into one result, a scratch folder for the program's run, the error's number, and
// folders of files laid out for a test.
#pragma once

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/wav_builder.h"
#include "wavio/wavereader.h"

namespace wavtest {

struct ReadResult {
  bool ok = false;
  std::string error;
  std::uint32_t rate = 0;
  std::int32_t channels = 0;
  std::int32_t count = 0;
  std::vector<float> samples;
};

inline ReadResult readMemory(const Bytes& image) {
  ReadResult r;
  try {
    r.samples = ReadWaveMemory(image.data(), image.size(), r.rate, r.channels, r.count);
    r.ok = true;
  } catch (const std::exception& e) {
    r.error = e.what();
  }
  return r;
}

inline ReadResult readFile(const std::string& path) {
  ReadResult r;
  try {
    r.samples = ReadWaveFile(path, r.rate, r.channels, r.count);
    r.ok = true;
  } catch (const std::exception& e) {
    r.error = e.what();
  }
  return r;
}

// One scratch folder for the whole test program, removed at exit.
inline const std::filesystem::path& tempDir() {
  static const testsupport::TempDir dir("tarn-wavio");
  return dir.path();
}

inline std::string writeTemp(const std::string& name, const Bytes& image) {
  const std::string path = (tempDir() / name).string();
  writeFile(path, image);
  return path;
}

inline Bytes readBytes(const std::string& path) {
  Bytes b;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return b;
  std::uint8_t buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
  std::fclose(f);
  return b;
}

// The numbered prefix of a message ("Error 13").
inline std::string errorNumber(const std::string& message) { return message.substr(0, 8); }

// A scratch folder of the test's own for tests that lay out folders of files; path()
// ends with a separator so that names can be appended.
class TempFolder {
 public:
  std::string path() const {
    return dir_.path().string() + static_cast<char>(std::filesystem::path::preferred_separator);
  }
  std::string file(const std::string& name, const std::string& content = "RIFF") const {
    std::string p = path() + name;
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  void folder(const std::string& name) const {
    std::filesystem::create_directory(dir_.path() / name);
  }

 private:
  testsupport::TempDir dir_{"tarn-folder-list"};
};

}  // namespace wavtest
