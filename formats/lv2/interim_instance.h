// INTERIM, until plugin/instance.h lands on main: the instance's interface as the split
// describes it, over today's plug-in object. Everything runs synchronously (the object
// hears an offline host), so the adapter and its tests can be built and run meanwhile.
#pragma once

#include <cstdint>
#include <string>

#include "dsp/engine.h"
#include "dsp/wavfile.h"
#include "formats/vst2/aplugin.h"
#include "formats/vst2/filename_codec.h"

class TInstanceHost {
 public:
  virtual ~TInstanceHost() = default;
  virtual bool onRealtimeThread() = 0;
  virtual void postWork(std::uint32_t bits) = 0;
  // Called inside loadResponse, on the caller's thread and before it returns, and only when the
  // load succeeded.
  virtual void responseLoaded(const std::string& path) = 0;
};

class TPluginInstance {
 public:
  // The host is kept by reference and must outlive the instance.
  explicit TPluginInstance(TInstanceHost& host) : host_(host), plugin_(callback) {}
  void setValue(std::int32_t index, float v) { plugin_.setParameter(index, v); }
  float value(std::int32_t index) { return plugin_.getParameter(index); }
  void requestResponse(const std::string& path) { loadResponse(path); }
  // Hands the path over as parameters, the checksum first and then the encoded name cell by cell.
  // The outcome is read back by comparing the path now in force with the one asked for; on a
  // mismatch the host hears nothing and the result is false.
  bool loadResponse(const std::string& path) {
    plugin_.setParameter(tarn::param::CheckSum, tarn::fileNameChecksum(path));
    const auto cells = tarn::encodeFileName(path);
    for (std::size_t k = 0; k < cells.size(); ++k)
      plugin_.setParameter(tarn::param::FirstFileName + static_cast<std::int32_t>(k), cells[k]);
    const bool ok = responsePath() == path;
    if (ok) host_.responseLoaded(path);
    return ok;
  }
  // The name counts only while the loaded flag is set; otherwise the path is empty.
  std::string responsePath() const {
    return plugin_.wavFile().loaded.load() ? plugin_.wavFile().fileName : std::string();
  }
  void setSampleRate(float rate) { plugin_.setSampleRate(rate); }
  void suspend() { plugin_.suspend(); }
  void resume() { plugin_.resume(); }
  // By the VST2 convention, process adds to the output buffers and processReplacing overwrites
  // them.
  void process(float** in, float** out, std::int32_t frames, bool replacing) {
    if (replacing)
      plugin_.processReplacing(in, out, frames);
    else
      plugin_.process(in, out, frames);
  }
  std::int32_t latency() const { return TConvolutionEngine::kLatency; }
  void runWork(std::uint32_t) {}
  APlugin& plugin() { return plugin_; }

 private:
  // Static, as VST2 takes a plain function pointer; it uses no instance state, so it can answer
  // even while plugin_ is being constructed.
  static vst2::intptr VST2_CALL callback(vst2::AEffect*, vst2::int32 opcode, vst2::int32,
                                          vst2::intptr, void*, float) {
    if (opcode == vst2::audioMasterVersion) return 2400;
    if (opcode == vst2::audioMasterGetCurrentProcessLevel) return vst2::kVstProcessLevelOffline;
    return 0;
  }
  TInstanceHost& host_;
  // Mutable so that the const responsePath() can reach the plug-in's wavFile().
  mutable APlugin plugin_;
};
