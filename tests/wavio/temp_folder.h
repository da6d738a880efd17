// A folder of the test's own (the shared scratch folder, removed again at the end) for tests that
// lay out folders of files; path() ends with a separator so that names can be
// appended.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace wavio_test {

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
  void folder(const std::string& name) const { std::filesystem::create_directory(dir_.path() / name); }

 private:
  testsupport::TempDir dir_{"tarn-folder-list"};
};

}  // namespace wavio_test
