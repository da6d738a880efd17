// The one scratch folder of the tests: made fresh under the system's temporary folder
// and removed with everything in it at the end of its scope. Its name holds the
// process id and a count, so that suites running at the same time, on one machine or
// in one process, never share a file.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

namespace testsupport {

class TempDir {
 public:
  // `prefix` starts the folder's name ("tarn plugin", say, for a name with a blank).
  explicit TempDir(const std::string& prefix = "tarn-test") {
    static std::atomic<int> counter{0};
#if defined(_WIN32)
    const int pid = _getpid();
#else
    const int pid = static_cast<int>(getpid());
#endif
    path_ = std::filesystem::temp_directory_path() /
            (prefix + "-" + std::to_string(pid) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of `name` inside the folder.
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace testsupport
