#include "plugin/instance.h"

#include <climits>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "dsp/levels.h"
#include "dsp/wavfile.h"
#include "plugin/worker.h"
#include "wavio/fileplatform.h"
#include "wavio/response_search.h"

using namespace tarn;

// The predelay is a tap of the engine's delay line, whatever the engine's latency.
static_assert(kMaxDelaySamples == TConvolutionEngine::kMaxDelay);

namespace {

// A path that names its file wherever it is read: a POSIX absolute path, a Windows drive
// path or a network path. A project made on the other system still counts (its file is
// looked for by name); only paths relative to a working folder are refused.
bool isAbsolutePath(const std::string& p) {
  if (p.empty()) return false;
  if (p[0] == '/') return true;
  if (p.size() >= 2 && p[0] == '\\' && p[1] == '\\') return true;
  const auto letter = static_cast<unsigned char>(p[0]);
  return p.size() >= 3 && ((letter | 0x20) >= 'a' && (letter | 0x20) <= 'z') && p[1] == ':' &&
         (p[2] == '\\' || p[2] == '/');
}

}  // namespace

TPluginInstance::TPluginInstance(TInstanceHost& host, EngineKind kind, RateConversion conversion)
    : host_(host), kind_(kind), conversion_(conversion) {
  host_.served_ = this;
  // The engine's values live with the engine's inputs; every other value has a
  // cell of its own.
  for (std::int32_t i = 0; i < kNumParams; ++i) {
    const auto k = static_cast<std::size_t>(i);
    cells_[k] = hasValue(i) ? &ownCells_[k] : nullptr;
  }
  cells_[param::Dry] = &inputs_.dry;
  cells_[param::Wet] = &inputs_.wet;
  cells_[param::StereoRouting] = &inputs_.stereoRouting;
  cells_[param::Bypass] = &inputs_.bypass;
  cells_[param::MuteDry] = &inputs_.muteDry;
  for (std::int32_t i = 0; i < kNumParams; ++i)
    if (cells_[static_cast<std::size_t>(i)])
      cells_[static_cast<std::size_t>(i)]->store(parameterInfo(i).defaultValue);

  store_ = std::make_unique<TWAVfile>(kind);
  engine_ = std::make_unique<TConvolutionEngine>(inputs_, *store_, 44100, kind);
  engine_->resetGainsNow();
  // Autogain reads 1, but the factor stays at the manual gain until a file is loaded.
  inputs_.autogainFactor.store(kManualGain);
  suspend();
  worker_ = std::make_unique<TWorker>([this](std::uint32_t work) { runWork(work); });
}

TPluginInstance::~TPluginInstance() {
  // The worker ends first, after the work it is doing: nothing runs on the
  // instance while it is taken apart.
  worker_.reset();
  engine_.reset();
  store_.reset();
}

// --- values -----------------------------------------------------------------------

std::atomic<float>* TPluginInstance::cell(std::int32_t index) {
  return (index >= 0 && index < kNumParams) ? cells_[static_cast<std::size_t>(index)] : nullptr;
}

const std::atomic<float>* TPluginInstance::cell(std::int32_t index) const {
  return (index >= 0 && index < kNumParams) ? cells_[static_cast<std::size_t>(index)] : nullptr;
}

float TPluginInstance::value(std::int32_t index) const {
  const std::atomic<float>* c = cell(index);
  return c ? c->load(std::memory_order_relaxed) : 0.0f;
}

void TPluginInstance::storeOnly(std::int32_t index, float value) {
  if (std::atomic<float>* c = cell(index)) c->store(value, std::memory_order_relaxed);
}

void TPluginInstance::updateDelaySamples(bool rewriteCell) {
  const double rate = static_cast<double>(samplerate_.load());
  const double delay = static_cast<double>(value(param::Delay));
  auto samples = static_cast<std::int32_t>(roundHalfEven(delay * kDelayRangeMs * (rate / 1000.0)));
  if (samples > kMaxDelaySamples) {
    samples = kMaxDelaySamples;
    // Report the value that is in effect; the host is not told.
    if (rewriteCell)
      storeOnly(param::Delay,
                static_cast<float>(kMaxDelaySamples / ((rate / 1000.0) * kDelayRangeMs)));
  }
  inputs_.delaySamples.store(samples, std::memory_order_relaxed);
}

void TPluginInstance::applyAutogainFactor() {
  // Only the switch's two ends choose the factor; a value between keeps it.
  const float autogain = value(param::Autogain);
  if (autogain == 0.0f)
    inputs_.autogainFactor.store(kManualGain);
  else if (autogain == 1.0f)
    inputs_.autogainFactor.store(store_->autoGain.load());
}

void TPluginInstance::setValue(std::int32_t index, float v) {
  if (v > 1.0f) v = 1.0f;
  if (!(v >= 0.0f)) v = 0.0f;  // negative or not a number

  std::atomic<float>* c = cell(index);
  if (!c) return;
  switch (parameterInfo(index).action) {
    case ParamAction::DryRamp:
      c->store(v);
      engine_->startDryRamp();
      break;
    case ParamAction::WetRamp:
      c->store(v);
      engine_->startWetRamp();
      break;
    case ParamAction::Shaping:
    case ParamAction::Stored:
      c->store(v);
      break;
    case ParamAction::Delay:
      c->store(v);
      updateDelaySamples(true);
      break;
    case ParamAction::BypassSwitch:
      if (c->load() != v) {
        if (c->load() == 0.0f) engine_->requestClearBuffers();
        c->store(v);
        engine_->startWetRamp();
      }
      break;
    case ParamAction::MuteDrySwitch:
      if (c->load() != v) {
        c->store(v);
        engine_->startDryRamp();
      }
      break;
    case ParamAction::AutogainSwitch:
      if (c->load() != v) {
        c->store(v);
        engine_->startWetRamp();
        applyAutogainFactor();
      }
      break;
    default:
      break;
  }
  if (parameterInfo(index).action == ParamAction::Shaping) requestPreparation();
}

// --- work ---------------------------------------------------------------------------

void TPluginInstance::requestWork(std::uint32_t bits) {
  // Before the worker starts and after it stopped, and while suspended (nothing
  // processes then), everything is done at once.
  if (worker_ && !suspended_.load(std::memory_order_acquire) && host_.onRealtimeThread()) {
    if (!host_.postWork(bits)) worker_->Post(bits);
  } else {
    runWork(bits);
  }
}

void TPluginInstance::runWork(std::uint32_t bits) {
  if (bits & kWorkRate) reloadAtRate();
  if (bits & kFormatWork) host_.runFormatWork(bits & kFormatWork);
  if (bits & kWorkPrepare) prepareResponse();
}

void TPluginInstance::stopWork() { worker_.reset(); }

void TPluginInstance::finishPendingWork() {
  if (worker_) worker_->WaitIdle();
}

std::int64_t TPluginInstance::workerJobs() const { return worker_ ? worker_->JobsRun() : 0; }

// --- preparation ----------------------------------------------------------------------

void TPluginInstance::requestPreparation() { requestWork(kWorkPrepare); }

bool TPluginInstance::prepareResponse() {
  std::lock_guard<std::mutex> lock(workMutex_);
  return prepareLocked(false);
}

bool TPluginInstance::prepareLocked(bool evenWhenHeld) {
  // The store reads its hold flag; the instance is its one writer, under the work lock.
  store_->holdPreparation.store(!evenWhenHeld && holds_.load(std::memory_order_acquire) > 0);
  float eq[param::NumEQ];
  for (std::int32_t i = 0; i < param::NumEQ; ++i) eq[i] = value(param::FirstEQ + i);
  return store_->Prepare(eq, value(param::AttackLevel), value(param::AttackTime),
                         value(param::Envelope), value(param::Length), value(param::Stereo));
}

void TPluginInstance::holdPreparation() { holds_.fetch_add(1, std::memory_order_acq_rel); }

void TPluginInstance::releasePreparation() {
  // Whoever releases the last hold prepares; an unbalanced release changes nothing.
  std::int32_t held = holds_.load(std::memory_order_acquire);
  while (held > 0 && !holds_.compare_exchange_weak(held, held - 1, std::memory_order_acq_rel)) {
  }
  if (held == 1) requestPreparation();
}

// --- the response ------------------------------------------------------------------

LoadOutcome TPluginInstance::loadResponse(const std::string& path, bool byUser,
                                          LoadReport* report) {
  LoadOutcome outcome;
  {
    std::lock_guard<std::mutex> work(workMutex_);
    outcome = loadLocked(path, byUser, report);
  }
  noteOutcome(outcome, path, byUser);
  // The format records the path it named, not where the file was found: a
  // project saved again on its own machine keeps naming its own path.
  if (outcome == LoadOutcome::Loaded) host_.responseLoaded(path, byUser);
  return outcome;
}

LoadOutcome TPluginInstance::restoreResponse(const std::string& path) {
  if (path.empty()) {
    clearResponse();
    return LoadOutcome::Loaded;
  }
  LoadOutcome outcome;
  {
    std::lock_guard<std::mutex> work(workMutex_);
    outcome = loadLocked(path, false, nullptr);
    if (outcome == LoadOutcome::Missing || outcome == LoadOutcome::Refused) clearLocked();
  }
  noteOutcome(outcome, path, false);
  {
    // The state's path is the project's, whatever its file held.
    std::lock_guard<std::mutex> lock(pathMutex_);
    projectPath_ = path;
  }
  if (outcome == LoadOutcome::Loaded) host_.responseLoaded(path, false);
  return outcome;
}

void TPluginInstance::clearResponse() {
  {
    std::lock_guard<std::mutex> work(workMutex_);
    clearLocked();
  }
  std::lock_guard<std::mutex> lock(pathMutex_);
  projectPath_.clear();
  problem_ = {};
  outcomeCount_.fetch_add(1, std::memory_order_acq_rel);
}

void TPluginInstance::clearLocked() {
  refusedPath_.clear();
  loadedStamp_ = {};
  if (store_->loaded.load()) {
    inputs_.loading.store(true, std::memory_order_release);
    store_->Reset();
    // The views show the empty store: their count tells the editor to redraw.
    store_->preparationCount.fetch_add(1, std::memory_order_acq_rel);
    // As in a new instance: the manual gain until a file is loaded.
    inputs_.autogainFactor.store(kManualGain);
    inputs_.loading.store(false, std::memory_order_release);
    loadCount_.fetch_add(1, std::memory_order_acq_rel);
  }
  std::lock_guard<std::mutex> lock(pathMutex_);
  path_.clear();
  namedPath_.clear();
}

void TPluginInstance::noteOutcome(LoadOutcome outcome, const std::string& path, bool byUser) {
  std::lock_guard<std::mutex> lock(pathMutex_);
  switch (outcome) {
    case LoadOutcome::Loaded:
    case LoadOutcome::Unchanged:
      projectPath_ = path;
      problem_ = {};
      break;
    case LoadOutcome::Missing:
      // A host's path whose file is away becomes the project's while no response is in
      // force (a save then keeps it); with one in force the project names that one. A
      // pick that is not there changes nothing (the editor says so at once).
      if (!byUser) {
        if (path_.empty()) projectPath_ = path;
        problem_ = {outcome, path};
      }
      break;
    case LoadOutcome::Refused:
      if (!byUser) problem_ = {outcome, path};
      break;
  }
  outcomeCount_.fetch_add(1, std::memory_order_acq_rel);
}

TPluginInstance::FileStamp TPluginInstance::stampOf(const std::string& file) {
  std::error_code error;
  const std::filesystem::path p(file);
  FileStamp stamp;
  const std::uintmax_t size = std::filesystem::file_size(p, error);
  if (error) return stamp;
  const auto modified = std::filesystem::last_write_time(p, error);
  if (error) return stamp;
  stamp.size = static_cast<std::int64_t>(size);
  stamp.modified = static_cast<std::int64_t>(modified.time_since_epoch().count());
  return stamp;
}

LoadOutcome TPluginInstance::loadLocked(const std::string& path, bool byUser, LoadReport* report) {
  if (!isAbsolutePath(path)) return LoadOutcome::Refused;
  if (!byUser) {
    // The same path never loads twice while its file is as it was read, and a path
    // whose file was refused is not tried again until the path or the rate changes.
    if (store_->loaded.load() && path == namedPath()) {
      const FileStamp now = stampOf(responsePath());
      if (now.size < 0 || now == loadedStamp_) return LoadOutcome::Unchanged;
    }
    if (path == refusedPath_) return LoadOutcome::Refused;
  }
  std::string file = path;
  // A path the host names that is not there: the same file name in the
  // response folders. A missing file is tried again at the next request.
  if (!fileExists(file) && !byUser) file = wavio::findResponse(path);
  if (file.empty() || !fileExists(file)) return LoadOutcome::Missing;

  LoadReport found;
  const FileStamp stamp = stampOf(file);
  // A response in force plays on while its successor is read and prepared, and
  // the engine cross-fades to it with the input's history kept.
  if (store_->loaded.load()) {
    inputs_.replacements.fetch_add(1, std::memory_order_acq_rel);
    inputs_.replacing.store(true, std::memory_order_release);
  }
  inputs_.loading.store(true, std::memory_order_release);
  const bool ok =
      store_->LoadFromFile(file, samplerate_.load(), found.cut, found.clip, conversion_);
  if (ok) {
    prepareLocked(true);
    applyAutogainFactor();
    updateDelaySamples(false);
    refusedPath_.clear();
    loadedStamp_ = stamp;
    {
      std::lock_guard<std::mutex> lock(pathMutex_);
      path_ = file;
      namedPath_ = path;
    }
    wavio::responseFolderHistory().add(file);
    loadCount_.fetch_add(1, std::memory_order_acq_rel);
  } else if (!byUser) {
    refusedPath_ = path;
  }
  inputs_.loading.store(false, std::memory_order_release);
  inputs_.replacing.store(false, std::memory_order_release);
  if (report) *report = found;
  return ok ? LoadOutcome::Loaded : LoadOutcome::Refused;
}

std::string TPluginInstance::responsePath() const {
  std::lock_guard<std::mutex> lock(pathMutex_);
  return path_;
}

std::string TPluginInstance::namedPath() const {
  std::lock_guard<std::mutex> lock(pathMutex_);
  return namedPath_;
}

std::string TPluginInstance::projectPath() const {
  std::lock_guard<std::mutex> lock(pathMutex_);
  return projectPath_;
}

TPluginInstance::LoadProblem TPluginInstance::lastProblem() const {
  std::lock_guard<std::mutex> lock(pathMutex_);
  return problem_;
}

bool TPluginInstance::foundElsewhere() const {
  std::lock_guard<std::mutex> lock(pathMutex_);
  return !path_.empty() && path_ != namedPath_;
}

std::string TPluginInstance::listedPath(const std::string& named) const {
  // The list shows the folder the response was found in, not the one the project
  // names (which may not exist on this machine).
  std::lock_guard<std::mutex> lock(pathMutex_);
  if (!path_.empty() && path_ != namedPath_) return path_;
  return named;
}

TInstanceMeters TPluginInstance::takeMeters() {
  TInstanceMeters m;
  for (int c = 0; c < 2; ++c) {
    m.dry[c] = engine_->dryPeak(c);
    m.wet[c] = engine_->wetPeak(c);
  }
  m.clipped = engine_->clipped();
  if (m.clipped) engine_->clearClipped();
  m.autogainFactor = autogainFactor();
  return m;
}

// --- lifecycle -----------------------------------------------------------------------

void TPluginInstance::setSampleRate(float rate) {
  // A rate that is not a number, below 1 or beyond what 32 bits hold is
  // refused before anything is stored: the rate and the response stay in force.
  const double requested = static_cast<double>(rate);
  if (!(requested >= 1.0 && requested <= static_cast<double>(INT32_MAX))) return;
  const auto newRate = static_cast<std::int32_t>(roundHalfEven(requested));
  const std::int32_t oldRate = samplerate_.exchange(newRate);
  if (newRate != oldRate) requestWork(kWorkRate);
}

void TPluginInstance::reloadAtRate() {
  // A loaded response must follow the host's rate, or the reverb would play too
  // fast or too slow. It is read again from its file at the new rate, as a
  // fresh instance at that rate would read it; a file that can no longer be
  // used is refused, and the response in force stays. A path refused at the
  // old rate may be taken at the new one.
  std::lock_guard<std::mutex> work(workMutex_);
  refusedPath_.clear();
  const std::int32_t rate = samplerate_.load();
  if (!store_->loaded.load() || store_->sampleRate == static_cast<float>(rate)) return;
  const std::string path = store_->fileName;
  // Nothing heard at the old rate plays again.
  engine_->requestClearBuffers();
  inputs_.loading.store(true, std::memory_order_release);
  if (store_->LoadFromFile(path, rate, conversion_)) {
    loadedStamp_ = stampOf(path);
    prepareLocked(true);
    applyAutogainFactor();
    updateDelaySamples(false);
  }
  inputs_.loading.store(false, std::memory_order_release);
}

void TPluginInstance::suspend() {
  suspended_.store(true, std::memory_order_release);
  engine_->requestSuspendReset();
}

void TPluginInstance::resume() {
  finishPendingWork();
  suspended_.store(false, std::memory_order_release);
}

bool TInstanceHost::onRealtimeThread() {
  return served_ && served_->onProcessingThread() && playsInRealTime();
}

void TPluginInstance::enterProcessing() {
  processingThread_.store(currentThreadTag(), std::memory_order_relaxed);
}

void TPluginInstance::leaveProcessing() {
  processingThread_.store(0, std::memory_order_relaxed);
}

bool TPluginInstance::onProcessingThread() const {
  return currentThreadTag() == processingThread_.load(std::memory_order_relaxed);
}

void TPluginInstance::process(const float* const* inputs, float* const* outputs,
                              std::int32_t frames, bool replacing) {
  enterProcessing();
  if (suspended_.load(std::memory_order_relaxed))
    suspended_.store(false, std::memory_order_release);
  if (!inputs || !outputs || frames <= 0) return;
  engine_->process(inputs, outputs, frames, replacing);
}
