#include "formats/vst2/aplugin.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "dsp/levels.h"
#include "dsp/user_locale.h"
#include "dsp/wavfile.h"
#include "wavio/fileplatform.h"

using namespace tarn;

// The predelay is a tap of the engine's dry delay line.
static_assert(kMaxDelaySamples == TConvolutionEngine::kLatency - 1);

namespace {

bool isShaping(std::int32_t index) {
  return parameterInfo(index).action == ParamAction::Shaping;
}

}  // namespace

// --- program ------------------------------------------------------------------

APluginProgram::APluginProgram() {
  for (std::int32_t i = 0; i < kNumParams; ++i)
    slots_[static_cast<std::size_t>(i)].store(parameterInfo(i).defaultValue);
}

float APluginProgram::slot(std::int32_t index) const {
  if (!hasCell(index)) return 0.0f;
  return slots_[static_cast<std::size_t>(index)].load(std::memory_order_relaxed);
}

void APluginProgram::setSlot(std::int32_t index, float value) {
  if (hasCell(index)) slots_[static_cast<std::size_t>(index)].store(value, std::memory_order_relaxed);
}

std::string APluginProgram::name() const {
  std::lock_guard<std::mutex> lock(nameMutex_);
  return name_;
}

void APluginProgram::setName(const char* text) {
  std::lock_guard<std::mutex> lock(nameMutex_);
  name_.assign(text ? text : "");
  if (name_.size() > kNameCapacity) name_.resize(kNameCapacity);
}

// --- construction ---------------------------------------------------------------

APlugin::APlugin(vst2::HostCallback host, const EditorFactory& makeEditor)
    : AudioEffectX(host, 1, kNumParams) {
  // The engine's parameters live with the engine's inputs; every other named
  // parameter has a cell of its own.
  for (std::int32_t i = 0; i < kNumParams; ++i)
    cells_[static_cast<std::size_t>(i)] = hasCell(i) ? &ownCells_[static_cast<std::size_t>(i)] : nullptr;
  cells_[param::Dry] = &inputs_.dry;
  cells_[param::Wet] = &inputs_.wet;
  cells_[param::StereoRouting] = &inputs_.stereoRouting;
  cells_[param::Bypass] = &inputs_.bypass;
  cells_[param::MuteDry] = &inputs_.muteDry;

  wavFile_ = std::make_unique<TWAVfile>();
  if (makeEditor) setEditor(makeEditor(*this));
  hasVu(false);
  setNumInputs(2);
  setNumOutputs(2);
  canMono(true);
  canProcessReplacing(true);
  isSynth(false);
  setUniqueID(kUniqueID);
  setInitialDelay(TConvolutionEngine::kLatency);
  programs_ = std::make_unique<APluginProgram[]>(1);
  engine_ = std::make_unique<TConvolutionEngine>(inputs_, *wavFile_, 44100);
  samplerate_.store(44100);
  oldFilename_.assign(kFileNameLength, ' ');
  suspend();
  programs_[0].setName("Programm");
  curProgram = 0;
  setProgram(0);
  // The program's sets started ramps; an instance starts at its gains.
  engine_->resetGainsNow();
  // Autogain reads 1, but the factor stays at the manual gain until a file is loaded.
  inputs_.autogainFactor.store(kManualGain);
  worker_ = std::make_unique<TWorker>([this](std::uint32_t work) { runWork(work); });
}

APlugin::~APlugin() {
  // The worker ends first, after the work it is doing: nothing runs on the
  // instance while it is taken apart. Then the bridge (it may still copy
  // cells), the program and the store.
  worker_.reset();
  delete editor;
  editor = nullptr;
  engine_.reset();
  programs_.reset();
  wavFile_.reset();
}

// --- parameters -----------------------------------------------------------------

std::atomic<float>* APlugin::cell(std::int32_t index) {
  return (index >= 0 && index < kNumParams) ? cells_[static_cast<std::size_t>(index)] : nullptr;
}

void APlugin::storeValue(std::int32_t index, float value) {
  cell(index)->store(value, std::memory_order_relaxed);
  programs_[0].setSlot(index, value);
}

void APlugin::updateDelaySamples(bool rewriteCell) {
  const double rate = static_cast<double>(samplerate_.load());
  const double delay = static_cast<double>(cell(param::Delay)->load());
  auto samples = static_cast<std::int32_t>(roundHalfEven(delay * kDelayRangeMs * (rate / 1000.0)));
  if (samples > kMaxDelaySamples) {
    samples = kMaxDelaySamples;
    // Report the value that is in effect; the host is not told.
    if (rewriteCell)
      storeValue(param::Delay,
                 static_cast<float>(kMaxDelaySamples / ((rate / 1000.0) * kDelayRangeMs)));
  }
  inputs_.delaySamples.store(samples, std::memory_order_relaxed);
}

void APlugin::setParameter(std::int32_t index, float value) {
  if (value > 1.0f) value = 1.0f;
  if (!(value >= 0.0f)) value = 0.0f;  // negative or not a number

  std::atomic<float>* c = cell(index);
  switch (parameterInfo(index).action) {
    case ParamAction::Reserved:
      break;
    case ParamAction::DryRamp:
      storeValue(index, value);
      engine_->startDryRamp();
      break;
    case ParamAction::WetRamp:
      storeValue(index, value);
      engine_->startWetRamp();
      break;
    case ParamAction::Shaping:
    case ParamAction::Stored:
    case ParamAction::CheckSum:
      storeValue(index, value);
      break;
    case ParamAction::Delay:
      storeValue(index, value);
      updateDelaySamples(true);
      break;
    case ParamAction::BypassSwitch:
      if (c->load() != value) {
        if (c->load() == 0.0f) engine_->requestClearBuffers();
        storeValue(index, value);
        engine_->startWetRamp();
      }
      break;
    case ParamAction::MuteDrySwitch:
      if (c->load() != value) {
        storeValue(index, value);
        engine_->startDryRamp();
      }
      break;
    case ParamAction::AutogainSwitch:
      if (c->load() != value) {
        storeValue(index, value);
        engine_->startWetRamp();
        if (value == 0.0f)
          inputs_.autogainFactor.store(kManualGain);
        else if (value == 1.0f)
          inputs_.autogainFactor.store(wavFile_->autoGain.load());
      }
      break;
    case ParamAction::FileName:
      // The cells are the name: impulsFilename() reads it from them.
      storeValue(index, value);
      fileNameWrites_.fetch_add(1, std::memory_order_release);
      break;
  }

  std::uint32_t work = 0;
  if (isShaping(index)) work |= kWorkPrepare;
  if (index >= param::CheckSum && index <= param::LastFileName) work |= kWorkFileName;
  if (work != 0) requestWork(work);
  updateEditor();
}

bool APlugin::onAudioThread() {
  // The thread that processes asks for slow work only while the host plays in
  // real time: a host that renders offline, or that calls from its
  // user-interface thread, gets the work done before the call returns.
  if (currentThreadTag() != processingThread_.load(std::memory_order_relaxed)) return false;
  const vst2::intptr level = callHost(vst2::audioMasterGetCurrentProcessLevel);
  return level != vst2::kVstProcessLevelUser && level != vst2::kVstProcessLevelOffline;
}

void APlugin::requestWork(std::uint32_t work) {
  // Before the worker starts and after it stopped, everything is done at once.
  if (worker_ && onAudioThread())
    worker_->Post(work);
  else
    runWork(work);
}

void APlugin::runWork(std::uint32_t work) {
  if (work & kWorkRate) reloadAtRate();
  if (work & kWorkFileName) fileNameCheck();
  if (work & kWorkPrepare) prepareResponse();
}

float APlugin::getParameter(std::int32_t index) {
  const std::atomic<float>* c = cell(index);
  return c ? c->load(std::memory_order_relaxed) : 0.0f;
}

void APlugin::getParameterName(std::int32_t index, char* text) {
  copyHostText(text, parameterInfo(index).name, vst2::kParamTextBytes);
}

void APlugin::getParameterLabel(std::int32_t, char* label) {
  copyHostText(label, "%", vst2::kParamTextBytes);
}

void APlugin::getParameterDisplay(std::int32_t index, char* text) {
  // Two decimals with the decimal separator of the user's locale, on purpose:
  // this is the text the host shows its user.
  char buffer[64];
  formatUserDecimal(static_cast<double>(getParameter(index)), 2, buffer, sizeof buffer);
  copyHostText(text, buffer, vst2::kParamTextBytes);
}

// --- response loading and preparation --------------------------------------------

bool APlugin::prepareResponse() {
  std::lock_guard<std::mutex> lock(workMutex_);
  return prepareLocked();
}

bool APlugin::prepareLocked() {
  float eq[param::NumEQ];
  for (std::int32_t i = 0; i < param::NumEQ; ++i) eq[i] = getParameter(param::FirstEQ + i);
  return wavFile_->Prepare(eq, getParameter(param::AttackLevel), getParameter(param::AttackTime),
                           getParameter(param::Envelope), getParameter(param::Length),
                           getParameter(param::Stereo));
}

std::string APlugin::impulsFilename() const {
  // Each cell holds two characters; the second of the last cell lies past the
  // name's 253 characters.
  std::string name(kFileNameLength, ' ');
  for (std::size_t k = 0; k < kFileNameCells; ++k) {
    const float value = cells_[param::FirstFileName + k]->load(std::memory_order_relaxed);
    const auto [first, second] = decodeFileNameCell(value);
    name[2 * k] = first;
    if (2 * k + 1 < kFileNameLength) name[2 * k + 1] = second;
  }
  return name;
}

std::string APlugin::oldFilename() const {
  std::lock_guard<std::mutex> lock(nameMutex_);
  return oldFilename_;
}

void APlugin::fileNameCheck() {
  // A complete name that differs from the response in force loads it, whenever
  // it arrives (a preset or an undo step restored later included): the sound
  // follows the name that the cells, and so the host's project, hold.
  std::lock_guard<std::mutex> work(workMutex_);
  const std::string name = impulsFilename();
  if (!fileNameChecksumMatches(name, getParameter(param::CheckSum))) return;
  const std::string path = trimFileName(name);
  // The same name never loads twice, and a name whose file was refused is not
  // tried again until the name changes.
  if (wavFile_->loaded.load() && path == wavFile_->fileName) return;
  if (name == failedName_) return;
  // A missing file is tried again at every later set of the name or checksum.
  if (!fileExists(path)) return;

  inputs_.loading.store(true, std::memory_order_release);
  if (wavFile_->LoadFromFile(path, samplerate_.load())) {
    prepareLocked();
    const float autogain = getParameter(param::Autogain);
    if (autogain == 0.0f)
      inputs_.autogainFactor.store(kManualGain);
    else if (autogain == 1.0f)
      inputs_.autogainFactor.store(wavFile_->autoGain.load());
    updateDelaySamples(false);
    const auto values = encodeFileName(name);
    for (std::size_t k = 0; k < kFileNameCells; ++k)
      storeValue(param::FirstFileName + static_cast<std::int32_t>(k), values[k]);
    failedName_.clear();
    fileNameResolved_.store(true);
    newFileLoaded_.store(true);
  } else {
    failedName_ = name;
    fileNameResolved_.store(true);
  }
  inputs_.loading.store(false, std::memory_order_release);
}

// --- programs ------------------------------------------------------------------

void APlugin::setProgram(std::int32_t program) {
  if (editorClosed_.load()) return;
  if (program != 0) return;
  curProgram = 0;
  wavFile_->holdPreparation.store(true);
  {
    const std::string name = impulsFilename();
    std::lock_guard<std::mutex> lock(nameMutex_);
    oldFilename_ = name;
  }
  static constexpr std::int32_t kOrder[] = {
      param::Wet,    param::StereoRouting, param::Delay,      param::CheckSum,  param::Bypass,
      param::MuteDry, param::Dry,          param::Envelope,   param::Stereo,    param::Length,
      param::AttackTime, param::AttackLevel, param::Autogain};
  APluginProgram& prog = programs_[0];
  for (std::int32_t index : kOrder) setParameter(index, prog.slot(index));
  fileNameResolved_.store(false);
  for (std::int32_t i = 0; i < param::NumEQ; ++i)
    setParameter(param::FirstEQ + i, prog.slot(param::FirstEQ + i));
  for (std::int32_t i = param::FirstFileName; i <= param::LastFileName; ++i)
    setParameter(i, prog.slot(i));
  wavFile_->holdPreparation.store(false);
  requestWork(kWorkPrepare);
  updateEditor();
}

void APlugin::setProgramName(char* name) {
  programs_[0].setName(name);
  if (!editorClosed_.load()) updateEditor();
}

void APlugin::getProgramName(char* name) {
  copyHostText(name, programs_[0].name().c_str(), vst2::kParamTextBytes);
}

bool APlugin::getProgramNameIndexed(std::int32_t, std::int32_t index, char* text) {
  if (index != 0) return false;
  copyHostText(text, programs_[0].name().c_str(), vst2::kParamTextBytes);
  return true;
}

// --- lifecycle -----------------------------------------------------------------

void APlugin::setSampleRate(float rate) {
  // A rate that is not a number, below 1 or beyond what 32 bits hold is
  // refused before anything is stored: the rate and the response stay in force.
  const double requested = static_cast<double>(rate);
  if (!(requested >= 1.0 && requested <= static_cast<double>(INT32_MAX))) return;
  const auto newRate = static_cast<std::int32_t>(roundHalfEven(requested));
  const std::int32_t oldRate = samplerate_.exchange(newRate);
  if (newRate != oldRate) requestWork(kWorkRate);
}

void APlugin::reloadAtRate() {
  // A loaded response must follow the host's rate, or the reverb would play too
  // fast or too slow. Reload it at the new rate; a file that can no longer be
  // used is refused by the load, and the response in force stays.
  std::lock_guard<std::mutex> work(workMutex_);
  const std::int32_t rate = samplerate_.load();
  if (!wavFile_->loaded.load() || wavFile_->sampleRate == static_cast<float>(rate)) return;
  const std::string path = wavFile_->fileName;
  inputs_.loading.store(true, std::memory_order_release);
  if (wavFile_->LoadFromFile(path, rate)) {
    prepareLocked();
    const float autogain = getParameter(param::Autogain);
    if (autogain == 1.0f) inputs_.autogainFactor.store(wavFile_->autoGain.load());
    updateDelaySamples(false);
  }
  inputs_.loading.store(false, std::memory_order_release);
}

void APlugin::suspend() { engine_->requestSuspendReset(); }

void APlugin::resume() { wantEvents(1); }

void APlugin::process(float** inputs, float** outputs, std::int32_t frames) {
  processingThread_.store(currentThreadTag(), std::memory_order_relaxed);
  if (!inputs || !outputs || frames <= 0) return;
  engine_->process(inputs, outputs, frames, false);
}

void APlugin::processReplacing(float** inputs, float** outputs, std::int32_t frames) {
  processingThread_.store(currentThreadTag(), std::memory_order_relaxed);
  if (!inputs || !outputs || frames <= 0) return;
  engine_->process(inputs, outputs, frames, true);
}

void APlugin::updateEditor() {
  if (editor) editor->update();
}

// --- identity ------------------------------------------------------------------

bool APlugin::getOutputProperties(std::int32_t index, vst2::VstPinProperties* props) {
  if (index < 0 || index > 1) return false;
  std::snprintf(props->label, sizeof props->label, "TARN  %d", static_cast<int>(index + 1));
  props->flags = vst2::kVstPinIsActive | vst2::kVstPinIsStereo;
  return true;
}

bool APlugin::getEffectName(char* name) {
  copyHostText(name, "TARN", vst2::kEffectNameBytes);
  return true;
}

bool APlugin::getVendorString(char* text) {
  copyHostText(text, "ZQRT", vst2::kVendorTextBytes);
  return true;
}

bool APlugin::getProductString(char* text) {
  copyHostText(text, "TARN Impulse Response Processor", vst2::kVendorTextBytes);
  return true;
}

std::int32_t APlugin::canDo(const char* text) {
  if (std::strcmp(text, "receiveVstEvents") == 0 || std::strcmp(text, "receiveVstMidiEvent") == 0)
    return 1;
  return -1;
}
