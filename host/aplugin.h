// The plug-in object behind each instance: its parameter cells, the program
// record, the response store, the engine and the editor bridge.
//
// Threads:
// - audio thread: process, processReplacing (never allocate, lock or wait);
// - user-interface thread: the dispatcher's operations, the editor;
// - any host thread: setParameter, getParameter (a set may load and prepare a
//   response; loads and preparations are serialised among themselves by a mutex
//   that the audio thread never touches).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "dsp/engine.h"
#include "host/audioeffect.h"
#include "host/filename_codec.h"
#include "host/parameters.h"
#include "host/worker.h"

class TWAVfile;
class APlugin;

// The editor bridge is made by the editor library; the plug-in only knows its base.
AEffEditor* createEditorBridge(APlugin& plugin);

// The single program: a slot for every named parameter and a name.
class APluginProgram {
 public:
  static constexpr std::size_t kNameCapacity = 51;

  APluginProgram();

  // Any thread. Reserved indices have no slot: 0 is read, writes are dropped.
  float slot(std::int32_t index) const;
  void setSlot(std::int32_t index, float value);

  // User-interface thread.
  std::string name() const;
  void setName(const char* text);

 private:
  std::array<std::atomic<float>, tarn::kNumParams> slots_{};
  mutable std::mutex nameMutex_;
  std::string name_ = "Init";
};

class APlugin final : public AudioEffectX {
 public:
  static constexpr std::int32_t kUniqueID = vst2::fourCC('4', '5', '6', 'c');
  static constexpr float kManualGain = 0.1f;

  explicit APlugin(vst2::HostCallback host);
  ~APlugin() override;

  // --- host calls -----------------------------------------------------------
  void setSampleRate(float rate) override;                  // user-interface thread
  void setParameter(std::int32_t index, float value) override;  // any thread
  float getParameter(std::int32_t index) override;              // any thread
  void process(float** inputs, float** outputs, std::int32_t frames) override;  // audio
  void processReplacing(float** inputs, float** outputs, std::int32_t frames) override;  // audio
  void setProgram(std::int32_t program) override;           // user-interface thread
  void setProgramName(char* name) override;                 // user-interface thread
  void getProgramName(char* name) override;
  void getParameterLabel(std::int32_t index, char* label) override;
  void getParameterDisplay(std::int32_t index, char* text) override;
  void getParameterName(std::int32_t index, char* text) override;
  float getVu() override { return 0.0f; }
  void suspend() override;
  void resume() override;
  std::int32_t processEvents(vst2::VstEvents*) override { return 1; }
  bool getProgramNameIndexed(std::int32_t category, std::int32_t index, char* text) override;
  bool getOutputProperties(std::int32_t index, vst2::VstPinProperties* props) override;
  bool getEffectName(char* name) override;
  bool getVendorString(char* text) override;
  bool getProductString(char* text) override;
  std::int32_t getVendorVersion() override { return 1; }
  std::int32_t canDo(const char* text) override;

  // --- for the editor and tests ---------------------------------------------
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
  // User-interface thread, for the editor's own load of a response: while `loading` is
  // set the engine plays the dry path only; the factor is the gain in force.
  void setLoading(bool v) { inputs_.loading.store(v, std::memory_order_release); }
  void setAutogainFactor(float v) { inputs_.autogainFactor.store(v, std::memory_order_relaxed); }
  std::string impulsFilename() const;  // the 253-character name assembled from the cells
  // Any thread: how many file-name cells were written; an unchanged count means an
  // unchanged name, so a poller need not copy the name to find out.
  std::uint32_t fileNameWrites() const { return fileNameWrites_.load(std::memory_order_acquire); }
  std::string oldFilename() const;

  TConvolutionEngine& engine() { return *engine_; }
  TWAVfile& wavFile() { return *wavFile_; }
  APluginProgram& program() { return programs_[0]; }

  // Any non-audio thread: runs the store's preparation with the current values.
  bool prepareResponse();
  // Any non-audio thread; may wait: holds every load and preparation off (the
  // worker's and any other thread's) while the lock is held, so that the store
  // can be read as a whole.
  std::unique_lock<std::mutex> holdWork() { return std::unique_lock<std::mutex>(workMutex_); }
  // Any non-audio thread; may wait: returns once the worker has carried out
  // every request handed to it before the call.
  void finishPendingWork() { worker_->WaitIdle(); }
  // Any thread: how many times the worker has carried out requests.
  std::int64_t workerJobs() const { return worker_->JobsRun(); }

 private:
  std::atomic<float>* cell(std::int32_t index);
  void storeValue(std::int32_t index, float value);
  void updateDelaySamples(bool rewriteCell);
  // Slow work that a set may ask for, as request bits for the worker.
  static constexpr std::uint32_t kWorkFileName = 1;  // the file-name check (it may load)
  static constexpr std::uint32_t kWorkPrepare = 2;   // the preparation
  static constexpr std::uint32_t kWorkRate = 4;      // the reload at a new sample rate
  bool onAudioThread();
  void requestWork(std::uint32_t work);
  void runWork(std::uint32_t work);
  void fileNameCheck();
  void reloadAtRate();
  bool prepareLocked();
  void updateEditor();

  EngineInputs inputs_;
  std::array<std::atomic<float>, tarn::kNumParams> ownCells_{};
  std::array<std::atomic<float>*, tarn::kNumParams> cells_{};
  std::atomic<std::int32_t> samplerate_{44100};

  std::unique_ptr<TWAVfile> wavFile_;
  std::unique_ptr<TConvolutionEngine> engine_;
  std::unique_ptr<APluginProgram[]> programs_;

  // The name accepted before, written by setProgram; non-audio threads.
  mutable std::mutex nameMutex_;
  std::string oldFilename_;

  // The thread that called process or processReplacing last (currentThreadTag).
  std::atomic<std::uint64_t> processingThread_{0};

  // Serialises loads and preparations; never taken on the audio thread.
  std::mutex workMutex_;
  // The last name whose file was found but refused; guarded by workMutex_.
  std::string failedName_;

  std::atomic<bool> fileNameResolved_{false};
  std::atomic<bool> newFileLoaded_{false};
  std::atomic<bool> editorClosed_{false};
  std::atomic<std::uint32_t> fileNameWrites_{0};

  // Declared last: started when everything it works on exists, stopped first.
  std::unique_ptr<TWorker> worker_;
};
