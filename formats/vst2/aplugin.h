// The plug-in object behind each instance: its parameter cells, the program
// record, the response store, the engine, the editor bridge and the worker.
//
// Every entry point carries one of these thread tags (grep for them):
// - "[audio thread]": the host's processing calls. No allocation, lock, wait or
//   system call.
// - "[any thread]": atomics only; no allocation, lock, wait or system call.
// - "[any thread; may lock and allocate]": short locks among non-audio threads.
// - "[any thread; may lock, allocate and read files]": may load and prepare a
//   response before it returns, serialised with every other load and
//   preparation by the work lock, which the audio path never takes.
// - "[any non-audio thread; may lock, allocate and read files]": the same,
//   for work that the audio thread hands to the worker instead.
// - "[any non-audio thread; may wait]": waits for the worker or the work lock.
// setParameter, setProgram and setSampleRate say what each may do on which
// thread: made on the thread that processes while the host plays in real
// time, they post the slow work to the worker; anywhere else they do it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "dsp/engine.h"
#include "formats/vst2/audioeffect.h"
#include "formats/vst2/filename_codec.h"
#include "plugin/parameters.h"
#include "plugin/worker.h"

class TWAVfile;
class APlugin;

// Makes an instance's editor bridge. The plug-in only knows the bridge's base:
// the entry hands every instance it makes the bridge's createEditorBridge
// (plugin_editor.h); an instance made without a factory has no editor.
using EditorFactory = std::function<AEffEditor*(APlugin& plugin)>;

// The single program: a slot for every named parameter and a name.
class APluginProgram {
 public:
  static constexpr std::size_t kNameCapacity = 51;

  APluginProgram();

  // [any thread] Reserved indices have no slot: 0 is read, writes are dropped.
  float slot(std::int32_t index) const;
  void setSlot(std::int32_t index, float value);

  // [any thread; may lock and allocate]
  std::string name() const;
  void setName(const char* text);

 private:
  std::array<std::atomic<float>, tarn::kNumParams> slots_{};
  mutable std::mutex nameMutex_;
  std::string name_ = "Init";
};

class APlugin final : public AudioEffectX {
 public:
  static constexpr std::int32_t kUniqueID = vst2::bigEndianFourCC('4', '5', '6', 'c');
  static constexpr float kManualGain = 0.1f;

  // [any thread; may lock, allocate and read files] Builds the whole instance
  // (every buffer), its editor bridge from makeEditor, and starts the worker.
  explicit APlugin(vst2::HostCallback host, const EditorFactory& makeEditor = {});
  // [user-interface thread; may wait] Stops the worker first, after the job it
  // is doing; requests it has not started are dropped.
  ~APlugin() override;

  // --- host calls -----------------------------------------------------------
  // [any thread; may lock, allocate and read files] Refuses a rate that is not
  // a number, below 1 or beyond 32 bits. A new rate reloads the response at it:
  // on the thread that processes, while the host plays in real time, the
  // worker does so ([audio thread] then: no allocation, lock or file; one wake
  // of the worker and one host call for the process level); elsewhere before
  // the call returns.
  void setSampleRate(float rate) override;
  // [any thread; may lock, allocate and read files] Clamps and stores the
  // value, starts ramps. A shaping value then prepares the response, a name or
  // checksum cell runs the file-name check (which may load a file): on the
  // thread that processes, while the host plays in real time, both go to the
  // worker ([audio thread] then: no allocation, lock or file; one wake of the
  // worker and one host call for the process level); from any other thread,
  // and while the host renders offline, before the call returns. Ends with the
  // editor bridge's update, which copies the cells into the editor's mirror.
  void setParameter(std::int32_t index, float value) override;
  // [any thread]
  float getParameter(std::int32_t index) override;
  // [audio thread] Nothing happens for null buffers or frames below 1.
  void process(float** inputs, float** outputs, std::int32_t frames) override;
  void processReplacing(float** inputs, float** outputs, std::int32_t frames) override;
  // [any thread; may lock, allocate and read files] Re-applies the program
  // through setParameter (so every set may do what a set does on this thread)
  // and prepares once at the end, on the worker when the caller is the thread
  // that processes while the host plays in real time.
  void setProgram(std::int32_t program) override;
  // [any thread; may lock and allocate]
  void setProgramName(char* name) override;
  void getProgramName(char* name) override;
  bool getProgramNameIndexed(std::int32_t category, std::int32_t index, char* text) override;
  // [any thread] Texts into host buffers of vst2::kParamTextBytes.
  void getParameterLabel(std::int32_t index, char* label) override;
  void getParameterDisplay(std::int32_t index, char* text) override;
  void getParameterName(std::int32_t index, char* text) override;
  // [any thread]
  float getVu() override { return 0.0f; }
  // [any thread] Posts the engine's suspend reset for its next processing call.
  void suspend() override;
  // [any thread] Asks the host for events (a host call).
  void resume() override;
  // [audio thread]
  std::int32_t processEvents(vst2::VstEvents*) override { return 1; }
  // [any thread] Identity answers.
  bool getOutputProperties(std::int32_t index, vst2::VstPinProperties* props) override;
  bool getEffectName(char* name) override;
  bool getVendorString(char* text) override;
  bool getProductString(char* text) override;
  std::int32_t getVendorVersion() override { return 1; }
  std::int32_t canDo(const char* text) override;

  // --- for the editor and tests ---------------------------------------------
  // [any thread]
  std::int32_t samplerate() const { return samplerate_.load(std::memory_order_relaxed); }
  std::int32_t delaySamples() const {
    return inputs_.delaySamples.load(std::memory_order_relaxed);
  }
  float autogainFactor() const { return inputs_.autogainFactor.load(std::memory_order_relaxed); }
  bool loading() const { return inputs_.loading.load(std::memory_order_acquire); }
  bool fileNameResolved() const { return fileNameResolved_.load(); }
  void setFileNameResolved(bool v) { fileNameResolved_.store(v); }
  bool newFileLoaded() const { return newFileLoaded_.load(); }
  void clearNewFileLoaded() { newFileLoaded_.store(false); }
  bool editorClosed() const { return editorClosed_.load(); }
  void setEditorClosed(bool closed) { editorClosed_.store(closed); }
  // [user-interface thread] For the editor's own load of a response: while `loading`
  // is set the engine plays the dry path only; the factor is the gain in force.
  void setLoading(bool v) { inputs_.loading.store(v, std::memory_order_release); }
  void setAutogainFactor(float v) { inputs_.autogainFactor.store(v, std::memory_order_relaxed); }
  // [any thread; may lock and allocate] The 253-character name the cells hold,
  // and the name setProgram kept.
  std::string impulsFilename() const;
  // [any thread] How many file-name cells were written: an unchanged count means an
  // unchanged name, so a poller need not read the name to find out.
  std::uint32_t fileNameWrites() const { return fileNameWrites_.load(std::memory_order_acquire); }
  std::string oldFilename() const;

  // [any thread] The parts; each says what its operations may do.
  TConvolutionEngine& engine() { return *engine_; }
  TWAVfile& wavFile() { return *wavFile_; }
  APluginProgram& program() { return programs_[0]; }

  // [any non-audio thread; may lock, allocate and read files] Runs the store's
  // preparation with the current values before it returns.
  bool prepareResponse();
  // [any non-audio thread; may wait] Holds every load and preparation off (the
  // worker's and any other thread's) while the lock is held, so that the store
  // can be read as a whole.
  std::unique_lock<std::mutex> holdWork() { return std::unique_lock<std::mutex>(workMutex_); }
  // [any non-audio thread; may wait] Returns once the worker has carried out
  // every request handed to it before the call.
  void finishPendingWork() { worker_->WaitIdle(); }
  // [any thread] How many times the worker has carried out requests.
  std::int64_t workerJobs() const { return worker_->JobsRun(); }

 private:
  // [any thread]
  std::atomic<float>* cell(std::int32_t index);
  void storeValue(std::int32_t index, float value);
  void updateDelaySamples(bool rewriteCell);
  // Slow work that a set may ask for, as request bits for the worker.
  static constexpr std::uint32_t kWorkFileName = 1;  // the file-name check (it may load)
  static constexpr std::uint32_t kWorkPrepare = 2;   // the preparation
  static constexpr std::uint32_t kWorkRate = 4;      // the reload at a new sample rate
  // [any thread] Whether the caller is the thread that processes while the
  // host plays in real time (one host call for the process level).
  bool onAudioThread();
  // [any thread; may lock, allocate and read files] Posts the work to the
  // worker from the audio thread, runs it anywhere else.
  void requestWork(std::uint32_t work);
  // [any non-audio thread; may lock, allocate and read files] Each takes the
  // work lock (prepareLocked expects it held).
  void runWork(std::uint32_t work);
  void fileNameCheck();
  void reloadAtRate();
  bool prepareLocked();
  // [any thread; may lock] The editor bridge's copy of the cells.
  void updateEditor();

  // [any thread] The engine's inputs and every parameter cell (atomics); the
  // cells are set up at construction and never move.
  EngineInputs inputs_;
  std::array<std::atomic<float>, tarn::kNumParams> ownCells_{};
  std::array<std::atomic<float>*, tarn::kNumParams> cells_{};
  std::atomic<std::int32_t> samplerate_{44100};

  // Made at construction, released at destruction, after the worker stopped.
  std::unique_ptr<TWAVfile> wavFile_;
  std::unique_ptr<TConvolutionEngine> engine_;
  std::unique_ptr<APluginProgram[]> programs_;

  // [any thread; may lock and allocate] The name accepted before, written by
  // setProgram, under nameMutex_.
  mutable std::mutex nameMutex_;
  std::string oldFilename_;

  // [any thread] The thread that called process or processReplacing last
  // (currentThreadTag), written by the audio thread.
  std::atomic<std::uint64_t> processingThread_{0};

  // The work lock: serialises loads and preparations; never taken on the audio
  // thread.
  std::mutex workMutex_;
  // [any non-audio thread; may lock, allocate and read files] The last name
  // whose file was found but refused; under workMutex_.
  std::string failedName_;

  // [any thread]
  std::atomic<bool> fileNameResolved_{false};
  std::atomic<bool> newFileLoaded_{false};
  std::atomic<bool> editorClosed_{false};
  std::atomic<std::uint32_t> fileNameWrites_{0};

  // Declared last: started when everything it works on exists, stopped first.
  std::unique_ptr<TWorker> worker_;
};
