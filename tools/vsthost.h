// A small VST 2 host: loads a plug-in binary, calls its entry point with a host
// callback that answers the host opcodes and records every call the plug-in
// makes, and wraps the effect record's entry points. tarn-render and the
// plug-in level tests drive plug-ins through it.
//
// Threads: one VstHost is driven by one thread at a time (the "host thread");
// the recorded calls are guarded by a mutex so that a plug-in may call back from
// any thread, and calls() may be read from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "formats/vst2/vst2.h"

namespace vsthost {

// One call the plug-in made into the host callback.
struct HostCall {
  vst2::int32 opcode = 0;
  vst2::int32 index = 0;
  vst2::intptr value = 0;
  float opt = 0.0f;
  bool hadEffect = false;  // the effect argument was non-null
};

class VstHost {
 public:
  VstHost();
  ~VstHost();  // closes the plug-in if it is still open
  VstHost(const VstHost&) = delete;
  VstHost& operator=(const VstHost&) = delete;

  // Host thread, before load(): what the callback answers to audioMasterVersion
  // (2400 unless changed; 0 tells the plug-in the host is too old).
  void setVersionAnswer(vst2::intptr answer) { versionAnswer_ = answer; }
  // Any thread: what audioMasterGetSampleRate and audioMasterGetBlockSize answer.
  // setSampleRate() and setBlockSize() below keep them current as well.
  void setReportedSampleRate(float rate) { reportedRate_ = rate; }
  void setReportedBlockSize(vst2::int32 size) { reportedBlock_ = size; }

  // Host thread. Opens the binary, looks up VSTPluginMain, then main, and calls
  // it. Returns false with a one-line reason in `error` when the binary cannot be
  // opened, has no entry point, the entry point returns null or the record's
  // magic is wrong; the binary is released again in that case. The entry point
  // returning null is reported as "entry point returned no effect".
  bool load(const std::string& path, std::string& error);
  // Host thread: whether load() succeeded and close() has not run.
  bool isLoaded() const { return effect_ != nullptr; }
  // Host thread: the record, null when nothing is loaded.
  vst2::AEffect* effect() const { return effect_; }

  // Host thread: effClose, then the binary is released. Safe to call twice.
  // Returns the dispatcher's answer to effClose (0 if nothing was loaded).
  vst2::intptr close();

  // Host thread (user-interface side of the plug-in): the record's dispatcher.
  vst2::intptr dispatch(vst2::int32 opcode, vst2::int32 index = 0, vst2::intptr value = 0,
                        void* ptr = nullptr, float opt = 0.0f);
  // Any host thread that sets parameters.
  void setParameter(vst2::int32 index, float value);
  float getParameter(vst2::int32 index);
  // Audio side: the record's accumulating and replacing processing calls.
  void process(float** inputs, float** outputs, vst2::int32 frames);
  void processReplacing(float** inputs, float** outputs, vst2::int32 frames);

  // Host thread: the common dispatcher calls, with the host's side of the bookkeeping.
  void open() { dispatch(vst2::effOpen); }
  void setSampleRate(float rate);
  void setBlockSize(vst2::int32 size);
  void resume() { dispatch(vst2::effMainsChanged, 0, 1); }
  void suspend() { dispatch(vst2::effMainsChanged, 0, 0); }

  // Host thread: texts from the plug-in, read into a generous zeroed buffer so a
  // plug-in that writes past the nominal size does not overrun the host.
  std::string paramName(vst2::int32 index);
  std::string paramLabel(vst2::int32 index);
  std::string paramDisplay(vst2::int32 index);
  std::string programName();
  std::string effectName();
  std::string vendorString();
  std::string productString();

  // Any thread: the calls the plug-in has made into the host so far, in order.
  std::vector<HostCall> calls() const;
  // Any thread: the recorded calls with this opcode.
  std::vector<HostCall> callsWithOpcode(vst2::int32 opcode) const;
  void clearCalls();

  // The C callback handed to the plug-in; public so a test can call it directly.
  static vst2::intptr VST2_CALL hostCallback(vst2::AEffect* effect, vst2::int32 opcode,
                                              vst2::int32 index, vst2::intptr value, void* ptr,
                                              float opt);

 private:
  vst2::intptr answer(vst2::AEffect* effect, vst2::int32 opcode, vst2::int32 index,
                      vst2::intptr value, void* ptr, float opt);
  std::string readText(vst2::int32 opcode, vst2::int32 index);
  void release();

  void* library_ = nullptr;
  vst2::AEffect* effect_ = nullptr;
  std::atomic<vst2::intptr> versionAnswer_{2400};
  std::atomic<float> reportedRate_{44100.0f};
  std::atomic<vst2::int32> reportedBlock_{512};
  mutable std::mutex callsMutex_;
  std::vector<HostCall> calls_;
};

}  // namespace vsthost
