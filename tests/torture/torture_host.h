// The torture suite's host: it loads the built plug-in binary (TARN_PLUGIN)
// once, through its entry point, and drives instances the way hosts and strict
// plug-in validators do: raw record calls, any block size, any thread. The host
// callback answers without locks or allocation, so that it may be called from
// the audio thread; it reports the real-time process level to threads marked
// as audio threads and the user-interface level to every other thread.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <dlfcn.h>

#include "formats/vst2/filename_codec.h"
#include "plugin/parameters.h"
#include "formats/vst2/vst2.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wav_builder.h"

namespace torture {

// Set on the threads that play the host's audio thread.
inline thread_local bool audioThread = false;
// While set, every thread hears that the host renders offline.
inline std::atomic<bool> offline{false};

inline vst2::intptr VST2_CALL hostCallback(vst2::AEffect*, vst2::int32 opcode, vst2::int32,
                                           vst2::intptr, void*, float) {
  switch (opcode) {
    case vst2::audioMasterVersion:
      return 2400;
    case vst2::audioMasterGetCurrentProcessLevel:
      if (offline.load(std::memory_order_relaxed)) return vst2::kVstProcessLevelOffline;
      return audioThread ? vst2::kVstProcessLevelRealtime : vst2::kVstProcessLevelUser;
    case vst2::audioMasterGetSampleRate:
      return 44100;
    case vst2::audioMasterGetBlockSize:
      return 512;
    default:
      return 0;
  }
}

// The plug-in binary, opened once for the whole suite.
class Library {
 public:
  static Library& get() {
    static Library library;
    return library;
  }
  bool ok() const { return entry_ != nullptr; }
  const std::string& error() const { return error_; }
  vst2::AEffect* create() const { return entry_ ? entry_(hostCallback) : nullptr; }

 private:
  Library() {
    const char* path = std::getenv("TARN_PLUGIN");
    if (!path || !*path) {
      error_ = "TARN_PLUGIN names no plug-in";
      return;
    }
    handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
      const char* why = dlerror();
      error_ = why ? why : "dlopen failed";
      return;
    }
    entry_ = reinterpret_cast<vst2::EntryProc>(dlsym(handle_, "VSTPluginMain"));
    if (!entry_) error_ = "no VSTPluginMain";
  }
  // The library stays open until the process ends: instances of other tests
  // may still be closing on other threads.
  void* handle_ = nullptr;
  vst2::EntryProc entry_ = nullptr;
  std::string error_;
};

// One instance, driven through its record.
class Instance {
 public:
  Instance() : e_(Library::get().create()) {}
  ~Instance() { close(); }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  bool ok() const { return e_ != nullptr; }
  vst2::AEffect* effect() const { return e_; }
  vst2::intptr dispatch(vst2::int32 opcode, vst2::int32 index = 0, vst2::intptr value = 0,
                        void* ptr = nullptr, float opt = 0.0f) {
    return e_->dispatcher(e_, opcode, index, value, ptr, opt);
  }
  void set(vst2::int32 index, float value) { e_->setParameter(e_, index, value); }
  float get(vst2::int32 index) { return e_->getParameter(e_, index); }
  void setRate(float rate) { dispatch(vst2::effSetSampleRate, 0, 0, nullptr, rate); }
  void resume() { dispatch(vst2::effMainsChanged, 0, 1); }
  void suspend() { dispatch(vst2::effMainsChanged, 0, 0); }
  void process(float** in, float** out, vst2::int32 frames, bool replacing) {
    if (replacing)
      e_->processReplacing(e_, in, out, frames);
    else
      e_->process(e_, in, out, frames);
  }
  // Writes the response's path the way a host restores a project.
  void restorePath(const std::string& path) {
    set(tarn::param::CheckSum, tarn::fileNameChecksum(tarn::padFileName(path)));
    const auto cells = tarn::encodeFileName(path);
    for (std::size_t k = 0; k < tarn::kFileNameCells; ++k)
      set(tarn::param::FirstFileName + static_cast<vst2::int32>(k), cells[k]);
  }
  void close() {
    if (e_) dispatch(vst2::effClose);
    e_ = nullptr;
  }

 private:
  vst2::AEffect* e_;
};

// Stereo buffers of one block.
struct Block {
  std::vector<float> l, r, ol, orr;
  explicit Block(std::size_t frames) : l(frames), r(frames), ol(frames), orr(frames) {}
  float* in[2];
  float* out[2];
  void point(bool inPlace) {
    in[0] = l.data();
    in[1] = r.data();
    out[0] = inPlace ? l.data() : ol.data();
    out[1] = inPlace ? r.data() : orr.data();
  }
};

// Every sample a number within +-limit.
inline bool sane(const float* x, std::size_t n, float limit = 1.0f) {
  for (std::size_t i = 0; i < n; ++i)
    if (!(x[i] >= -limit && x[i] <= limit)) return false;
  return true;
}

// One processing call on the block's first `frames` samples: replacing or
// adding, in place or into separate outputs (cleared first when adding). True
// when the output is sane: within +-1, or, added in place onto an input within
// +-1, within +-2. A count of 0 or less writes nothing and is always sane.
inline bool run(Instance& p, Block& b, vst2::int32 frames, bool replacing, bool inPlace) {
  b.point(inPlace);
  const std::size_t n = frames > 0 ? static_cast<std::size_t>(frames) : 0;
  if (!replacing && !inPlace) {
    std::fill(b.ol.begin(), b.ol.begin() + static_cast<std::ptrdiff_t>(n), 0.0f);
    std::fill(b.orr.begin(), b.orr.begin() + static_cast<std::ptrdiff_t>(n), 0.0f);
  }
  p.process(b.in, b.out, frames, replacing);
  const float limit = !replacing && inPlace ? 2.0f : 1.0f;
  return sane(b.out[0], n, limit) && sane(b.out[1], n, limit);
}

// Parameter values of every kind a fuzzing host sends, and indices beyond the
// table on both sides.
inline const float kBadValues[] = {std::numeric_limits<float>::quiet_NaN(),
                            -std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::signaling_NaN(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::max(),
                            -std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::denorm_min(),
                            -std::numeric_limits<float>::denorm_min(),
                            -0.0f, 0.0f, 1.0f, 1.0000001f, -1.0f, 2.0f, 1e30f, 0.9999999f};

inline float fuzzValue(std::mt19937& rng) {
  if (rng() % 3 == 0) return std::uniform_real_distribution<float>(0.0f, 1.0f)(rng);
  return kBadValues[rng() % std::size(kBadValues)];
}

inline vst2::int32 fuzzIndex(std::mt19937& rng) {
  // Every index, those beyond the table and below it included.
  return static_cast<vst2::int32>(rng() % 186) - 5;
}

// A folder of its own for each test, removed afterwards.
using Folder = testsupport::TempDir;

// A stereo response of decaying noise, 32-bit float.
inline bool writeResponse(const std::string& path, std::size_t frames = 6000,
                          std::uint32_t rate = 44100, unsigned seed = 1) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
  std::vector<float> s(2 * frames);
  for (std::size_t i = 0; i < s.size(); ++i)
    s[i] = noise(rng) * std::exp(-static_cast<float>(i / 2) / (static_cast<float>(frames) / 4.0f));
  return wavtest::writeFile(path, wavtest::float32(s, 2, rate));
}

#define TORTURE_REQUIRE_PLUGIN() \
  ASSERT_TRUE(::torture::Library::get().ok()) << ::torture::Library::get().error()

}  // namespace torture
