// Helpers for the tools' tests: WAV fixtures made in code, and
// running tarn-render as a subprocess.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tools/audiofile.h"

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

namespace testsupport {

inline tools::AudioData stereo(const std::vector<float>& left, const std::vector<float>& right,
                               std::int32_t rate) {
  tools::AudioData data;
  data.sampleRate = rate;
  data.channels = 2;
  data.samples.resize(2 * left.size());
  for (std::size_t i = 0; i < left.size(); ++i) {
    data.samples[2 * i] = left[i];
    data.samples[2 * i + 1] = i < right.size() ? right[i] : 0.0f;
  }
  return data;
}

inline void writeWav(const std::string& path, const tools::AudioData& data,
                     tools::SampleFormat format = tools::SampleFormat::f32) {
  std::string error;
  if (!tools::writeWavFile(path, data, format, error)) throw std::runtime_error(error);
}

inline tools::AudioData readWav(const std::string& path) {
  tools::AudioData data;
  std::string error;
  if (!tools::readAudioFile(path, data, error)) throw std::runtime_error(path + ": " + error);
  return data;
}

inline void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string quote(const std::string& arg) {
#if defined(_WIN32)
  std::string q(1, '"');
  q += arg;
  q += '"';
  return q;
#else
  std::string q = "'";
  for (char c : arg) {
    if (c == '\'') {
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
#endif
}

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs tarn-render with these arguments; output and errors are captured in files
// of `dir`.
inline RunResult runRender(const std::vector<std::string>& args, const TempDir& dir) {
  std::string command = quote(TARN_RENDER_PATH);
  for (const std::string& a : args) {
    command += ' ';
    command += quote(a);
  }
  // Files of their own for every run: on some systems a finished run's files stay
  // locked for a moment.
  static int runs = 0;
  const std::string run = std::to_string(runs++);
  const std::string outFile = dir.file("stdout" + run + ".txt");
  const std::string errFile = dir.file("stderr" + run + ".txt");
  command += " >";
  command += quote(outFile);
  command += " 2>";
  command += quote(errFile);
#if defined(_WIN32)
  command = quote(command);  // cmd strips one pair of quotes
#endif
  // -1: no command processor could be started, so the program never ran (wine has been
  // seen to fail that, rarely); it is started once more. A run that fails is not.
  int status = std::system(command.c_str());
  if (status == -1) status = std::system(command.c_str());
  RunResult r;
#if defined(_WIN32)
  r.exitCode = status;
#else
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
  // Text as the program meant it, whatever line ends the system's console adds.
  r.out = readText(outFile);
  r.err = readText(errFile);
  for (std::string* text : {&r.out, &r.err}) std::erase(*text, '\r');
  return r;
}

// Sets an environment variable for the life of the object (for the programs the test
// runs, and the plug-ins it loads); the value before it comes back at the end.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    set(value);
  }
  ~ScopedEnvironment() { set(saved_); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  void set(const std::string& value) {
#if defined(_WIN32)
    _putenv_s(name_, value.c_str());
#else
    if (value.empty()) {
      unsetenv(name_);
    } else {
      setenv(name_, value.c_str(), 1);
    }
#endif
  }
  const char* name_;
  std::string saved_;
};

inline std::string pluginPath() {
  const char* p = std::getenv("TARN_PLUGIN");
  return p ? p : "";
}

}  // namespace testsupport
