// The plug-in binary as a host of its own architecture sees it: the entry point it
// exports, and a response restored through the file-name parameters from a path in
// the platform's own form, rendered through the convolution.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

#include "host/filename_codec.h"
#include "host/vst2.h"
#include "tests/host/test_wav.h"
#include "tools/vsthost.h"

namespace fs = std::filesystem;

namespace {

constexpr int kLatency = 16384;
constexpr int kFileNameCheckSum = 45;
constexpr int kFirstFileNameCell = 46;
constexpr int kDry = 0;

std::string pluginPath() {
  const char* p = std::getenv("TARN_PLUGIN");
  return p ? p : "";
}

// A folder of the test's own, with a blank in its name as response folders often
// have; removed at the end.
class ResponseFolder {
 public:
  ResponseFolder() {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("tarn plugin " + std::to_string(rd())) / "Impulse Responses";
    fs::create_directories(dir_);
  }
  ~ResponseFolder() {
    std::error_code ec;
    fs::remove_all(dir_.parent_path(), ec);
  }
  // The path of `name` in the platform's preferred form.
  std::string path(const std::string& name) const { return (dir_ / name).make_preferred().string(); }

 private:
  fs::path dir_;
};

// A stereo response of `frames` frames at 44100 Hz: one tap in each channel.
bool writeTwoTapResponse(const std::string& path, int frames, int tapLeft, float left, int tapRight,
                         float right) {
  std::vector<float> samples(static_cast<std::size_t>(frames) * 2, 0.0f);
  samples[static_cast<std::size_t>(tapLeft) * 2] = left;
  samples[static_cast<std::size_t>(tapRight) * 2 + 1] = right;
  return testwav::writeFloat(path, samples, 2, 44100);
}

// What a host does when it restores a project: the checksum, then the 127 cells.
void restoreFileName(vsthost::VstHost& host, const std::string& path) {
  host.setParameter(kFileNameCheckSum, tarn::fileNameChecksum(path));
  const auto cells = tarn::encodeFileName(path);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    host.setParameter(kFirstFileNameCell + static_cast<vst2::int32>(i), cells[i]);
  }
}

std::vector<std::vector<float>> renderImpulse(vsthost::VstHost& host, std::size_t frames,
                                              std::size_t block) {
  std::vector<float> left(frames, 0.0f), right(frames, 0.0f);
  left[0] = 1.0f;
  right[0] = 1.0f;
  std::vector<std::vector<float>> out(2, std::vector<float>(frames, 0.0f));
  for (std::size_t pos = 0; pos < frames; pos += block) {
    const std::size_t n = std::min(block, frames - pos);
    float* in[2] = {left.data() + pos, right.data() + pos};
    float* o[2] = {out[0].data() + pos, out[1].data() + pos};
    host.processReplacing(in, o, static_cast<vst2::int32>(n));
  }
  return out;
}

std::size_t peakIndex(const std::vector<float>& v) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < v.size(); ++i) {
    if (std::fabs(v[i]) > std::fabs(v[best])) best = i;
  }
  return best;
}

double energy(const std::vector<float>& v) {
  double e = 0.0;
  for (float s : v) e += static_cast<double>(s) * s;
  return e;
}

#if defined(_WIN32)
TEST(PluginBinaryWindows, ExportsMainOnly) {
  HMODULE dll = LoadLibraryA(pluginPath().c_str());
  ASSERT_NE(dll, nullptr) << pluginPath();
  EXPECT_NE(GetProcAddress(dll, "main"), nullptr);
  EXPECT_EQ(GetProcAddress(dll, "VSTPluginMain"), nullptr);
  EXPECT_EQ(GetProcAddress(dll, "_main"), nullptr);
  EXPECT_EQ(GetProcAddress(dll, "pluginMain"), nullptr);
  FreeLibrary(dll);
}
#endif

// Paths as the platform's hosts and file dialogs hand them over.
std::vector<std::string> pathForms(const std::string& preferred) {
  std::vector<std::string> forms = {preferred};
#if defined(_WIN32)
  std::string forward = preferred;
  std::replace(forward.begin(), forward.end(), '\\', '/');
  forms.push_back(forward);
#endif
  return forms;
}

TEST(PluginBinaryResponse, RestoredPathLoadsAndRenders) {
  ResponseFolder folder;
  const std::string preferred = folder.path("Two Taps.wav");
  ASSERT_TRUE(writeTwoTapResponse(preferred, 4000, 100, 0.5f, 1500, 0.5f));
#if defined(_WIN32)
  ASSERT_GE(preferred.size(), 3u);
  ASSERT_EQ(preferred.substr(1, 2), ":\\") << "a drive-letter path: " << preferred;
#endif
  for (const std::string& path : pathForms(preferred)) {
    SCOPED_TRACE(path);
    ASSERT_LE(path.size(), tarn::kFileNameLength);
    vsthost::VstHost host;
    std::string error;
    ASSERT_TRUE(host.load(pluginPath(), error)) << pluginPath() << ": " << error;
    host.open();
    host.setSampleRate(44100.0f);
    host.setBlockSize(512);
    host.resume();
    host.setParameter(kDry, 0.0f);
    restoreFileName(host, path);

    const std::size_t frames = kLatency + 8192 * 2 + 2048;
    const auto out = renderImpulse(host, frames, 512);
    EXPECT_EQ(peakIndex(out[0]), static_cast<std::size_t>(kLatency + 100));
    EXPECT_EQ(peakIndex(out[1]), static_cast<std::size_t>(kLatency + 1500));
    // Each channel is one tap: nearly all of its energy sits in the peak sample.
    for (int ch = 0; ch < 2; ++ch) {
      const float peak = out[ch][peakIndex(out[ch])];
      EXPECT_GT(peak, 0.0f);
      EXPECT_GT(static_cast<double>(peak) * peak, 0.99 * energy(out[ch])) << "channel " << ch;
    }
    EXPECT_NEAR(out[0][kLatency + 100], out[1][kLatency + 1500], 1e-4);
    host.close();
  }
}

TEST(PluginBinaryResponse, MissingFileLoadsNothing) {
  ResponseFolder folder;
  vsthost::VstHost host;
  std::string error;
  ASSERT_TRUE(host.load(pluginPath(), error)) << error;
  host.open();
  host.setSampleRate(44100.0f);
  host.resume();
  host.setParameter(kDry, 0.0f);
  restoreFileName(host, folder.path("absent.wav"));
  const auto out = renderImpulse(host, kLatency + 8192 * 2, 1024);
  EXPECT_EQ(energy(out[0]) + energy(out[1]), 0.0);
  host.close();
}

}  // namespace
