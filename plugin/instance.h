// The format-neutral instance: the parameter values of the one table, the
// response store and the engine, when a response is loaded and prepared, and
// the worker that does slow work asked for on the real-time thread. A format
// adapter (VST 2, LV2) owns one, translates its host's calls into these
// operations and answers the few questions the instance asks (TInstanceHost).
// Rules that every format needs live here, not in an adapter: what a set
// prepares, when a named response loads, what a suspend clears, which thread
// may load.
//
// Every operation carries one of these thread tags (grep for them):
// - "[audio thread]": the host's processing calls. No allocation, lock, wait or
//   system call.
// - "[any thread]": atomics only; no allocation, lock, wait or system call.
// - "[any thread; may lock and allocate]": short locks among non-audio threads.
// - "[any thread; may lock, allocate and read files]": loads or prepares before
//   it returns, unless the caller is the real-time thread (the host's answer),
//   where it only posts the work ([audio thread] then: no allocation, lock or
//   file; one wake of a worker). Loads and preparations are serialised by the
//   work lock, which the audio path never takes.
// - "[any non-audio thread; may lock, allocate and read files]": always does the
//   work in the call.
// - "[any non-audio thread; may wait]": waits for the worker or the work lock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "dsp/engine.h"
#include "dsp/layout.h"
#include "dsp/resampler.h"
#include "plugin/parameters.h"

class TWAVfile;
class TWorker;
class TPluginInstance;

// What the instance asks of its format. A host serves one instance.
class TInstanceHost {
 public:
  virtual ~TInstanceHost() = default;

  // [any thread] Whether the caller is the thread that processes while the host
  // plays in real time: slow work asked for there is posted, not done. The
  // instance's own rule unless a format's host names its audio thread itself: the
  // thread of the last processing call (TPluginInstance::onProcessingThread), while
  // the host plays in real time (playsInRealTime).
  virtual bool onRealtimeThread();
  // [any thread] Whether the host plays in real time now rather than rendering
  // offline (a host call for VST 2's process level); asked only on the processing
  // thread. Yes unless the format can tell otherwise.
  virtual bool playsInRealTime() { return true; }
  // [audio thread] Hands work bits to the host's own worker, which calls
  // TPluginInstance::runWork with them; false when the format has none, and the
  // instance's worker thread takes them.
  virtual bool postWork(std::uint32_t) { return false; }
  // [the thread that runs the work] Work bits of the format's own
  // (TPluginInstance::kFormatWork), run in order with the instance's.
  virtual void runFormatWork(std::uint32_t) {}
  // [the loading thread; may lock and allocate] A response was loaded from
  // `path` (`byUser`: the editor's pick): the format records the path in its
  // state. Called after the work lock is released, so that the format may call
  // its host, and the host the instance.
  virtual void responseLoaded(const std::string& /*path*/, bool /*byUser*/) {}

 private:
  friend class TPluginInstance;
  // The instance this host serves, set when the instance is made.
  const TPluginInstance* served_ = nullptr;
};

// How a load ended.
enum class LoadOutcome {
  Loaded,     // read and prepared
  Unchanged,  // the response in force has this path: nothing done
  Missing,    // no such file; a later request tries again
  Refused,    // the file exists but cannot be used; the response in force stays
};

// What the editor shows of the audio: the engine's level meters (0 left, 1
// right), whether the output clipped since the last reading, and the wet path's
// make-up gain in force.
struct TInstanceMeters {
  float dry[2] = {0.0f, 0.0f};
  float wet[2] = {0.0f, 0.0f};
  bool clipped = false;
  float autogainFactor = 0.1f;
};

class TPluginInstance {
 public:
  static constexpr float kManualGain = 0.1f;
  // Work bits of the instance; the format's own bits lie in kFormatWork.
  static constexpr std::uint32_t kWorkRate = 1;     // the reload at a new sample rate
  static constexpr std::uint32_t kWorkPrepare = 2;  // the preparation
  static constexpr std::uint32_t kFormatWork = 0xFFFF0000u;

  // [any thread; may lock, allocate and read files] The whole instance: every
  // buffer, the values at the table's defaults, no response, suspended; its
  // engine of the given kind (the fixed 16384-sample latency, or none), and how
  // its loads bring a response at another rate to the host's. Every product
  // converts band-limited, except the VST 2 TARN, which passes NearestSample
  // so that its projects sound as they were made.
  explicit TPluginInstance(TInstanceHost& host, EngineKind kind = EngineKind::Uniform,
                           RateConversion conversion = RateConversion::BandLimited);
  // [user-interface thread; may wait] Stops the worker first, after the job it
  // is doing; requests it has not started are dropped.
  ~TPluginInstance();
  TPluginInstance(const TPluginInstance&) = delete;
  TPluginInstance& operator=(const TPluginInstance&) = delete;

  // --- values -------------------------------------------------------------------
  // [any thread; may lock, allocate and read files] Clamps and stores the value
  // of a value index (every named index but the response's name), starts the
  // ramps and switches it asks for; a shaping value then prepares.
  void setValue(std::int32_t index, float value);
  // [any thread] 0 for indices without a value.
  float value(std::int32_t index) const;
  // [any thread] Stores a value without any of its effects (the program's
  // record and a format's own cells use it for values that are only kept).
  void storeOnly(std::int32_t index, float value);

  // --- the response -------------------------------------------------------------
  // What a load found besides its outcome.
  struct LoadReport {
    bool cut = false;   // the response was longer than the store holds
    bool clip = false;  // a raw sample beyond +-1
  };
  // [any non-audio thread; may lock, allocate and read files] The one load:
  // reads the file once and prepares once, before it returns; while it runs the
  // engine plays the dry path only. A path the host names (`byUser` false: a
  // restore, a path set by the host) that equals the response in force, or that
  // was refused before at this rate, does nothing; a missing file is tried again
  // at the next request. A host's path that does not exist is looked for by its
  // file name in the response folders (wavio/response_search.h): a project moved
  // to another machine finds its response there, and the format keeps the path
  // it named. A user's pick (`byUser`) always reads the file, and its refusal
  // blocks nothing.
  //
  // Every format's rules for a path: a relative path (neither a POSIX nor a Windows
  // absolute one) is refused, whoever names it, since it would depend on the host's
  // working folder. The same path named again loads again when its file's size or
  // modification time changed since it was read.
  LoadOutcome loadResponse(const std::string& path, bool byUser, LoadReport* report = nullptr);
  // [any non-audio thread; may lock, allocate and read files] A saved state restored:
  // its path becomes what the project names, and its file the response in force. A file
  // that is missing or cannot be used leaves no response in force (what plays is what
  // the state holds), and the project still names the path, so that a later save keeps
  // it; an empty path is a state without a response (clearResponse).
  LoadOutcome restoreResponse(const std::string& path);
  // [any non-audio thread; may lock and allocate] No response: the engine plays the dry
  // path only, and the project names none.
  void clearResponse();
  // [any thread; may lock and allocate] The path of the response in force, ""
  // when none is, and the path the host named for it (they differ when the
  // response was found elsewhere).
  std::string responsePath() const;
  std::string namedPath() const;
  bool foundElsewhere() const;
  // [any thread; may lock and allocate] The path an editor's file list shows when the
  // format names `named`: where the response in force was found when that was
  // elsewhere, `named` itself otherwise.
  std::string listedPath(const std::string& named) const;
  // [any thread; may lock and allocate] The path a save names: the path named for the
  // response in force when there is one (a file found elsewhere keeps the project's own
  // path), else the path the project asked for last (a restore's, or a host's whose file
  // is missing), until the user picks another file; a refused file changes nothing; ""
  // for none.
  std::string projectPath() const;
  // [any thread; may lock and allocate] What the last request found when it did not
  // load (Missing or Refused, with the path asked for), so that the editor and the
  // host's log can tell it; Loaded once a response is loaded or cleared.
  struct LoadProblem {
    LoadOutcome outcome = LoadOutcome::Loaded;
    std::string path;
  };
  LoadProblem lastProblem() const;
  // [any thread] Changes with every request's outcome, the problems included.
  std::uint32_t outcomeCount() const { return outcomeCount_.load(std::memory_order_acquire); }
  // [any thread] Changes whenever a response is loaded.
  std::uint32_t loadCount() const { return loadCount_.load(std::memory_order_acquire); }

  // --- preparation --------------------------------------------------------------
  // [any thread; may lock, allocate and read files] Prepares with the values in
  // force (posted on the real-time thread).
  void requestPreparation();
  // [any non-audio thread; may lock, allocate and read files]
  bool prepareResponse();
  // [any thread] Holds preparations off until every hold has been released:
  // bulk updates (a program, the EQ editor's drag, a reset) prepare once at the
  // end. The release of the last hold asks for a preparation (posted on the
  // real-time thread).
  void holdPreparation();
  void releasePreparation();
  // [any non-audio thread; may wait] Holds every load and preparation off (the
  // worker's and any other thread's) while the lock is held.
  std::unique_lock<std::mutex> holdWork() { return std::unique_lock<std::mutex>(workMutex_); }

  // --- lifecycle ----------------------------------------------------------------
  // [any thread; may lock, allocate and read files] Refuses a rate that is not a
  // number, below 1 or beyond 32 bits. A new rate reloads the response at it;
  // while the instance is suspended the reload is done before the call returns,
  // whichever thread calls.
  void setSampleRate(float rate);
  // [any thread] The engine clears everything (the dry line too) at its next
  // call; until resume or the next process call, slow work is done in the
  // calls that ask for it.
  void suspend();
  // [any non-audio thread; may wait] Returns once work handed to the worker
  // before it is done, so that a resumed instance plays what was set.
  void resume();
  bool suspended() const { return suspended_.load(std::memory_order_acquire); }
  // [audio thread] Marks the caller as the thread that processes (what
  // onProcessingThread compares with). process marks it too; a format whose
  // processing call does other work first (its controls, its events, which may set
  // values) marks it at the call's start. A format that counts only the time inside
  // its processing call as the processing thread's ends it with leaveProcessing.
  void enterProcessing();
  void leaveProcessing();
  // [any thread] Whether the caller is the thread of the last processing call.
  bool onProcessingThread() const;
  // [audio thread] Nothing happens for null buffers or frames below 1. A host
  // that processes has resumed, whether it said so or not.
  void process(const float* const* inputs, float* const* outputs, std::int32_t frames,
               bool replacing);
  // [any thread] The engine's latency, which the format reports to its host, and the
  // latency of an instance of a kind (for a format's part that has no instance at
  // hand, such as an editor in a process of its own).
  std::int32_t latency() const { return engine_->latency(); }
  static constexpr std::int32_t latencyOf(EngineKind kind) {
    return kind == EngineKind::Zero ? 0 : layout::kLatency;
  }
  EngineKind engineKind() const { return kind_; }
  RateConversion rateConversion() const { return conversion_; }

  // --- work -------------------------------------------------------------------
  // [any thread; may lock, allocate and read files] Posts the bits from the
  // real-time thread (to the host's worker or the instance's), runs them
  // anywhere else.
  void requestWork(std::uint32_t bits);
  // [any non-audio thread; may lock, allocate and read files] Carries out work
  // bits: the rate's reload, the format's work, the preparation, in that order.
  void runWork(std::uint32_t bits);
  // [user-interface thread; may wait] Stops the instance's worker after the job
  // it is doing; work asked for afterwards is done in the call. A format stops
  // it before it takes apart what the work reaches (its cells, its editor).
  void stopWork();
  // [any non-audio thread; may wait] Returns once the instance's worker has
  // carried out every request handed to it before the call.
  void finishPendingWork();
  // [any thread] How many times the instance's worker has carried out requests.
  std::int64_t workerJobs() const;

  // --- for formats, the editor and tests -------------------------------------
  // [any thread]
  std::int32_t samplerate() const { return samplerate_.load(std::memory_order_relaxed); }
  std::int32_t delaySamples() const {
    return inputs_.delaySamples.load(std::memory_order_relaxed);
  }
  float autogainFactor() const { return inputs_.autogainFactor.load(std::memory_order_relaxed); }
  // [any thread] The meters; the reading takes the clip signal.
  TInstanceMeters takeMeters();
  bool loading() const { return inputs_.loading.load(std::memory_order_acquire); }
  // [any thread] The parts; each says what its operations may do.
  TConvolutionEngine& engine() { return *engine_; }
  TWAVfile& store() { return *store_; }
  const TWAVfile& store() const { return *store_; }

 private:
  std::atomic<float>* cell(std::int32_t index);
  const std::atomic<float>* cell(std::int32_t index) const;
  void updateDelaySamples(bool rewriteCell);
  void applyAutogainFactor();
  void reloadAtRate();
  // With the work lock held.
  LoadOutcome loadLocked(const std::string& path, bool byUser, LoadReport* report);
  void clearLocked();
  void noteOutcome(LoadOutcome outcome, const std::string& path, bool byUser);
  bool prepareLocked(bool evenWhenHeld);

  TInstanceHost& host_;
  const EngineKind kind_;
  const RateConversion conversion_;

  // [any thread] The engine's inputs and every value cell (atomics); the cells
  // are set up at construction and never move.
  EngineInputs inputs_;
  std::array<std::atomic<float>, tarn::kNumParams> ownCells_{};
  std::array<std::atomic<float>*, tarn::kNumParams> cells_{};
  std::atomic<std::int32_t> samplerate_{44100};
  std::atomic<bool> suspended_{true};
  // The thread of the last processing call (currentThreadTag), written by it.
  std::atomic<std::uint64_t> processingThread_{0};
  std::atomic<std::int32_t> holds_{0};
  std::atomic<std::uint32_t> loadCount_{0};

  // Made at construction, released at destruction, after the worker stopped.
  std::unique_ptr<TWAVfile> store_;
  std::unique_ptr<TConvolutionEngine> engine_;

  // The work lock: serialises loads and preparations; never taken on the audio
  // thread. Under it: the path refused at this rate.
  mutable std::mutex workMutex_;
  std::string refusedPath_;
  // What the file in force was when read: its size and modification time, so that its
  // path named again after the file changed is read again.
  struct FileStamp {
    std::int64_t size = -1;
    std::int64_t modified = 0;
    bool operator==(const FileStamp&) const = default;
  };
  static FileStamp stampOf(const std::string& file);
  FileStamp loadedStamp_;
  // The path in force and the path named for it, under pathMutex_ (read by the
  // editor while a load runs).
  mutable std::mutex pathMutex_;
  std::string path_;
  std::string namedPath_;
  std::string projectPath_;
  LoadProblem problem_;
  std::atomic<std::uint32_t> outcomeCount_{0};

  // Declared last: started when everything it works on exists, stopped first.
  std::unique_ptr<TWorker> worker_;
};
