// A folder of the test's own under the system's temporary folder, removed again at
// the end; path() ends with a separator so that names can be appended.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace wavio_test {

class TempFolder {
 public:
  TempFolder() {
    std::random_device rd;
    dir_ = std::filesystem::temp_directory_path() /
           ("tarn_folder_list_" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir_);
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  std::string path() const {
    return dir_.string() + static_cast<char>(std::filesystem::path::preferred_separator);
  }
  std::string file(const std::string& name, const std::string& content = "RIFF") const {
    std::string p = path() + name;
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  void folder(const std::string& name) const { std::filesystem::create_directory(dir_ / name); }

 private:
  std::filesystem::path dir_;
};

}  // namespace wavio_test
