// The VST 2 adapter: the plug-in object the host talks to. It translates the
// host's calls for the format-neutral instance (plugin/instance.h), which holds
// the values, the response, the engine and the worker, and it keeps what only
// VST 2 has: the 127 file-name cells and their checksum (its way of naming the
// response's path), the program record, the editor bridge and the host's
// answer to whether a call comes from the real-time thread.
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
#include "plugin/instance.h"
#include "plugin/parameters.h"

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

// What tells the two VST 2 plug-ins apart: TARN, with the fixed-latency engine
// and the nearest-sample rate mapping that old projects were made with, and
// TARN Zero, with the zero-latency engine and the band-limited converter.
// Everything else, the 173 parameters and their state included, is the same,
// so that a project's or a preset's values move between them.
struct TVst2Product {
  std::int32_t uniqueID;
  const char* effectName;
  const char* productString;
  EngineKind engine;
  RateConversion conversion;
};
inline constexpr TVst2Product kTarnProduct{vst2::bigEndianFourCC('4', '5', '6', 'c'), "TARN",
                                           "TARN Impulse Response Processor", EngineKind::Uniform,
                                           RateConversion::NearestSample};
inline constexpr TVst2Product kTarnZeroProduct{vst2::bigEndianFourCC('4', '5', '6', 'z'),
                                               "TARN Zero", "TARN Zero Impulse Response Processor",
                                               EngineKind::Zero, RateConversion::BandLimited};

class APlugin final : public AudioEffectX, private TInstanceHost {
 public:
  static constexpr std::int32_t kUniqueID = kTarnProduct.uniqueID;
  static constexpr float kManualGain = TPluginInstance::kManualGain;

  // [any thread; may lock, allocate and read files] Builds the whole instance
  // (every buffer) with the product's engine, its editor bridge from
  // makeEditor, and starts the worker.
  explicit APlugin(vst2::HostCallback host, const EditorFactory& makeEditor = {},
                   const TVst2Product& product = kTarnProduct);
  // [user-interface thread; may wait] Stops the worker first, after the job it
  // is doing; requests it has not started are dropped.
  ~APlugin() override;

  // --- host calls -----------------------------------------------------------
  // [any thread; may lock, allocate and read files] The instance's setSampleRate.
  void setSampleRate(float rate) override;
  // [any thread; may lock, allocate and read files] Clamps and stores the value.
  // A value goes to the instance (which may prepare); a name or checksum cell
  // runs the file-name check (which may load a file). On the thread that
  // processes, while the host plays in real time, the slow part goes to the
  // worker ([audio thread] then: no allocation, lock or file; one wake of the
  // worker and one host call for the process level); from any other thread,
  // and while the host renders offline or the plug-in is suspended, it is done
  // before the call returns. Ends with the editor bridge's update, which
  // copies the cells into the editor's mirror.
  void setParameter(std::int32_t index, float value) override;
  // [any thread]
  float getParameter(std::int32_t index) override;
  // [audio thread] Nothing happens for null buffers or frames below 1.
  void process(float** inputs, float** outputs, std::int32_t frames) override;
  void processReplacing(float** inputs, float** outputs, std::int32_t frames) override;
  // [any thread; may lock, allocate and read files] Re-applies the program
  // through setParameter and prepares once at the end; on the thread that
  // processes while the host plays in real time the worker does all of it
  // ([audio thread] then: one wake of the worker).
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
  // [any thread] The instance's suspend: a reset of everything the engine holds.
  void suspend() override;
  // [any non-audio thread; may wait] Work handed to the worker while running is
  // done first; then asks the host for events (a host call).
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

  // --- for the editor bridge and tests -------------------------------------
  // [any thread]
  TPluginInstance& instance() { return *instance_; }
  std::int32_t samplerate() const { return instance_->samplerate(); }
  std::int32_t delaySamples() const { return instance_->delaySamples(); }
  float autogainFactor() const { return instance_->autogainFactor(); }
  bool loading() const { return instance_->loading(); }
  bool newFileLoaded() const { return newFileLoaded_.load(); }
  void clearNewFileLoaded() { newFileLoaded_.store(false); }
  bool editorClosed() const { return editorClosed_.load(); }
  void setEditorClosed(bool closed) { editorClosed_.store(closed); }
  // [any thread; may lock and allocate] The 253-character name the cells hold,
  // and the name setProgram kept.
  std::string impulsFilename() const;
  std::string oldFilename() const;
  // [any thread] How many file-name cells were written: an unchanged count means an
  // unchanged name, so a poller need not read the name to find out.
  std::uint32_t fileNameWrites() const { return fileNameWrites_.load(std::memory_order_acquire); }
  TConvolutionEngine& engine() { return instance_->engine(); }
  TWAVfile& wavFile() { return instance_->store(); }
  APluginProgram& program() { return programs_[0]; }
  // [any non-audio thread; may lock, allocate and read files]
  bool prepareResponse() { return instance_->prepareResponse(); }
  // [any non-audio thread; may wait]
  std::unique_lock<std::mutex> holdWork() { return instance_->holdWork(); }
  void finishPendingWork() { instance_->finishPendingWork(); }
  // [any thread]
  std::int64_t workerJobs() const { return instance_->workerJobs(); }

 private:
  // The adapter's own work bits, run by the instance's worker in turn.
  static constexpr std::uint32_t kWorkFileName = 1u << 16;  // the file-name check
  static constexpr std::uint32_t kWorkProgram = 1u << 17;   // setProgram's whole work
  static_assert(((kWorkFileName | kWorkProgram) & ~TPluginInstance::kFormatWork) == 0);

  // TInstanceHost.
  // [any thread] The host plays in real time unless its process level says it
  // renders offline or calls from its user-interface thread (one host call).
  bool playsInRealTime() override;
  void runFormatWork(std::uint32_t bits) override;
  void responseLoaded(const std::string& path, bool byUser) override;

  // [any thread] The checksum's and the name's cells.
  std::atomic<float>* nameCell(std::int32_t index);
  void storeNameCell(std::int32_t index, float value);
  // [any non-audio thread; may lock, allocate and read files]
  void fileNameCheck();
  void applyProgram();
  // [any thread; may lock] The editor bridge's copy of the cells.
  void updateEditor();

  // [any thread] CheckSum .. LastFileName.
  static constexpr std::size_t kNameCells = tarn::param::LastFileName - tarn::param::CheckSum + 1;
  std::array<std::atomic<float>, kNameCells> nameCells_{};
  std::unique_ptr<APluginProgram[]> programs_;

  // [any thread; may lock and allocate] The name accepted before, written by
  // setProgram, under nameMutex_.
  mutable std::mutex nameMutex_;
  std::string oldFilename_;

  // [any thread] Set while the adapter writes the name of a response it loaded
  // itself: those writes (and a host's echo of them) check nothing.
  std::atomic<bool> writingOwnName_{false};
  std::atomic<bool> newFileLoaded_{false};
  std::atomic<bool> editorClosed_{false};
  std::atomic<std::uint32_t> fileNameWrites_{0};

  const TVst2Product& product_;

  // Declared last: made when the adapter's own fields exist; its worker is
  // stopped first, in the destructor.
  std::unique_ptr<TPluginInstance> instance_;
};
