// The CLAP adapter: one plug-in instance as a CLAP host sees it. It translates the
// host's calls and events for the format-neutral instance (plugin/instance.h) and
// decides nothing of its own: values, loads, preparations and which work may run on
// which thread are the instance's rules.
//
// - Parameters: the table's (formats/clap/clap_params.h), as the stored 0..1 values;
//   events are applied at their frame offsets, the block split there, so that a gain
//   ramps from the frame its change names.
// - Every output sample of a block is written; subnormal results are written as zero
//   (CLAP hosts refuse them), every other sample is the engine's own.
// - The state holds every value and the path the project names (formats/clap/clap_state.h);
//   a load changes nothing until the whole stream has been read and understood, and then
//   restores as the instance restores (its response, or none).
// - Slow work asked for on the audio thread goes to the instance's worker; while the
//   host renders offline (the render extension) it is done in the call.
//
// Threads, as CLAP names them: "main" is the host's main thread; "audio" is whichever
// thread the host processes on (one at a time); "any" is any thread. Every operation
// below carries one of these, with what it may do where it does more than atomics.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dsp/engine.h"
#include "formats/clap/clap_abi.h"
#include "plugin/instance.h"

namespace tarn::clap {

// What tells the two plug-ins of the library apart.
struct TClapProduct {
  const clap_plugin_descriptor_t* descriptor;
  EngineKind engine;
};

class TClapEditor;

// A value the editor set, on its way to the host as an event of the next process or
// flush call: the gesture's begin, the value, the gesture's end.
struct TOutgoingValue {
  enum Kind : std::uint8_t { kBegin, kValue, kEnd };
  Kind kind;
  clap_id id;
  double value;
};

// A queue of one writer (the main thread) and one reader (process or flush, which
// never run at once): fixed storage, atomics only; a full queue drops the newest.
class TOutgoingQueue {
 public:
  static constexpr std::uint32_t kCapacity = 512;
  // [main] false when full.
  bool push(const TOutgoingValue& v);
  // [audio, or main while inactive] false when empty.
  bool peek(TOutgoingValue& v) const;
  void pop();

 private:
  std::array<TOutgoingValue, kCapacity> slots_{};
  std::atomic<std::uint32_t> head_{0};  // written by the reader
  std::atomic<std::uint32_t> tail_{0};  // written by the writer
};

class TClapPlugin final : private TInstanceHost {
 public:
  // [main] Asks nothing of the host yet (CLAP forbids it before init).
  TClapPlugin(const clap_host_t* host, const TClapProduct& product);
  // [main] Stops the worker first.
  ~TClapPlugin() override;
  TClapPlugin(const TClapPlugin&) = delete;
  TClapPlugin& operator=(const TClapPlugin&) = delete;

  const clap_plugin_t* plugin() const { return &plugin_; }
  static TClapPlugin* from(const clap_plugin_t* plugin) {
    return static_cast<TClapPlugin*>(plugin->plugin_data);
  }

  // --- clap_plugin_t ------------------------------------------------------------------
  // [main; may lock, allocate and read files] Makes the instance, finds the host's
  // extensions.
  bool init();
  // [main; may lock, allocate and read files] The rate's reload is done in the call.
  bool activate(double rate, std::uint32_t minFrames, std::uint32_t maxFrames);
  // [main]
  void deactivate();
  // [audio] Clears what the engine holds (the dry line and the reverb), keeps the values.
  void reset();
  // [audio]
  clap_process_status process(const clap_process_t& process);
  // [any]
  const void* extension(const char* id) const;
  // [main] The host's answer to request_callback, which the editor's ticker asks for.
  void onMainThread();

  // --- extensions -----------------------------------------------------------------------
  // [main]
  bool paramValue(clap_id id, double& value) const;
  // [audio while active, main otherwise]
  void flush(const clap_input_events_t* in, const clap_output_events_t* out);
  // [main; may lock, allocate and read files]
  bool saveState(const clap_ostream_t& stream);
  bool loadState(const clap_istream_t& stream);
  // [main, activating or active]
  std::uint32_t latency() const;
  // [main or audio] The response's length and the predelay, in samples.
  std::uint32_t tail() const;
  // [main]
  bool setRenderMode(std::int32_t mode);

  // --- for the editor and tests -------------------------------------------------------
  // [any]
  TPluginInstance& instance() { return *instance_; }
  const clap_host_t* host() const { return host_; }
  // [main] A value the user set in the editor: the instance takes it now and the host
  // hears of it in the next process or flush call (and is asked for one).
  void setValueByUser(std::int32_t index, float normalised, bool gestureBegin, bool gestureEnd);
  // [main] The project changed outside its parameters (a pick in the editor): the host
  // saves it again.
  void projectChanged();
  // [any] A note for the host's log, when it has one.
  void log(std::int32_t severity, const std::string& message) const;
  // [main]
  TClapEditor* editor() { return editor_.get(); }
  // [main] The editor, made once (by the gui's first create) for the instance's life.
  void setEditor(std::unique_ptr<TClapEditor> editor);

  // Host extensions, null where the host has none; found in init.
  struct HostExtensions {
    const clap_host_log_t* log = nullptr;
    const clap_host_thread_check_t* threadCheck = nullptr;
    const clap_host_params_t* params = nullptr;
    const clap_host_state_t* state = nullptr;
    const clap_host_latency_t* latency = nullptr;
    const clap_host_tail_t* tail = nullptr;
    const clap_host_gui_t* gui = nullptr;
    const clap_host_timer_support_t* timer = nullptr;
    const clap_host_posix_fd_support_t* posixFd = nullptr;
  };
  const HostExtensions& hostExtensions() const { return ext_; }

 private:
  // TInstanceHost.
  // [any] The host's answer where it gives one (thread-check), else the instance's rule;
  // never while rendering offline.
  bool onRealtimeThread() override;
  // [any] Not while the host renders offline (the render extension).
  bool playsInRealTime() override;
  // [the loading thread] The editor shows the response anew.
  void responseLoaded(const std::string& path, bool byUser) override;

  // [audio, or main while inactive]
  void applyEvent(const clap_event_header_t& event);
  void sendOutgoing(const clap_output_events_t* out);
  void run(const float* const* in, float* const* out, std::uint32_t offset, std::uint32_t frames);

  const clap_host_t* host_;
  const TClapProduct& product_;
  clap_plugin_t plugin_;
  HostExtensions ext_;

  // [main] Set by activate and deactivate.
  bool active_ = false;
  bool latencyTold_ = false;
  // [any] Set by the render extension.
  std::atomic<bool> offline_{false};
  // [audio] The tail told to the host last.
  std::uint32_t toldTail_ = 0;
  TOutgoingQueue outgoing_;
  // Silence for a host that connects no input, and its length.
  std::vector<float> silence_;

  std::unique_ptr<TClapEditor> editor_;
  // [any] The same, for the threads that pass values on to it.
  std::atomic<TClapEditor*> editorForAudio_{nullptr};
  // Declared last: made in init, when everything it calls back into exists.
  std::unique_ptr<TPluginInstance> instance_;
};

}  // namespace tarn::clap
