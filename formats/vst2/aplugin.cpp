#include "formats/vst2/aplugin.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "dsp/user_locale.h"
#include "plugin/worker.h"

using namespace tarn;

namespace {

bool isNameCell(std::int32_t index) {
  return index >= param::CheckSum && index <= param::LastFileName;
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

APlugin::APlugin(vst2::HostCallback host, const EditorFactory& makeEditor,
                 const TVst2Product& product)
    : AudioEffectX(host, 1, kNumParams), product_(product) {
  instance_ = std::make_unique<TPluginInstance>(static_cast<TInstanceHost&>(*this), product.engine,
                                                product.conversion);
  if (makeEditor) setEditor(makeEditor(*this));
  hasVu(false);
  setNumInputs(2);
  setNumOutputs(2);
  canMono(true);
  canProcessReplacing(true);
  isSynth(false);
  setUniqueID(product_.uniqueID);
  setInitialDelay(instance_->latency());
  programs_ = std::make_unique<APluginProgram[]>(1);
  oldFilename_.assign(kFileNameLength, ' ');
  programs_[0].setName("Programm");
  curProgram = 0;
  setProgram(0);
  // The program's sets started ramps; an instance starts at its gains.
  instance_->engine().resetGainsNow();
}

APlugin::~APlugin() {
  // The worker ends first, after the work it is doing: nothing runs on the
  // instance while it is taken apart. Then the bridge (it may still copy
  // cells), the program and the instance.
  instance_->stopWork();
  delete editor;
  editor = nullptr;
  programs_.reset();
  instance_.reset();
}

// --- parameters -----------------------------------------------------------------

std::atomic<float>* APlugin::nameCell(std::int32_t index) {
  if (!isNameCell(index)) return nullptr;
  return &nameCells_[static_cast<std::size_t>(index - param::CheckSum)];
}

void APlugin::storeNameCell(std::int32_t index, float value) {
  nameCell(index)->store(value, std::memory_order_relaxed);
  programs_[0].setSlot(index, value);
  if (index != param::CheckSum) fileNameWrites_.fetch_add(1, std::memory_order_release);
}

void APlugin::setParameter(std::int32_t index, float value) {
  if (value > 1.0f) value = 1.0f;
  if (!(value >= 0.0f)) value = 0.0f;  // negative or not a number

  if (isNameCell(index)) {
    // The cells are the name: impulsFilename() reads it from them.
    storeNameCell(index, value);
    if (!writingOwnName_.load(std::memory_order_acquire)) instance_->requestWork(kWorkFileName);
  } else if (hasCell(index)) {
    instance_->setValue(index, value);
    // The value in force: the instance may have limited it (the predelay).
    programs_[0].setSlot(index, instance_->value(index));
  }
  updateEditor();
}

float APlugin::getParameter(std::int32_t index) {
  if (const std::atomic<float>* c = nameCell(index)) return c->load(std::memory_order_relaxed);
  return instance_->value(index);
}

bool APlugin::playsInRealTime() {
  // The thread that processes asks for slow work only while the host plays in
  // real time: a host that renders offline, or that calls from its
  // user-interface thread, gets the work done before the call returns.
  const vst2::intptr level = callHost(vst2::audioMasterGetCurrentProcessLevel);
  return level != vst2::kVstProcessLevelUser && level != vst2::kVstProcessLevelOffline;
}

void APlugin::runFormatWork(std::uint32_t bits) {
  if (bits & kWorkProgram) applyProgram();
  if (bits & kWorkFileName) fileNameCheck();
}

void APlugin::getParameterName(std::int32_t index, char* text) {
  copyHostText(text, parameterInfo(index).name, vst2::kParamTextBytes);
}

void APlugin::getParameterLabel(std::int32_t, char* label) {
  // VST 2 hosts have always been shown the stored 0..1 value with "%" beside it, for
  // every index; projects and the hosts' automation lanes were made with those texts.
  // The table's units serve the formats that show plain values.
  copyHostText(label, "%", vst2::kParamTextBytes);
}

void APlugin::getParameterDisplay(std::int32_t index, char* text) {
  // Two decimals with the decimal separator of the user's locale, on purpose:
  // this is the text the host shows its user.
  char buffer[64];
  formatUserDecimal(static_cast<double>(getParameter(index)), 2, buffer, sizeof buffer);
  copyHostText(text, buffer, vst2::kParamTextBytes);
}

// --- the response's name ---------------------------------------------------------

std::string APlugin::impulsFilename() const {
  // Each cell holds two characters; the second of the last cell lies past the
  // name's 253 characters.
  std::string name(kFileNameLength, ' ');
  for (std::size_t k = 0; k < kFileNameCells; ++k) {
    const float value = nameCells_[1 + k].load(std::memory_order_relaxed);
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
  const std::string name = impulsFilename();
  if (!fileNameChecksumMatches(name, getParameter(param::CheckSum))) return;
  instance_->loadResponse(trimFileName(name), false);
}

void APlugin::responseLoaded(const std::string& path, bool byUser) {
  // The cells take the path as it was loaded: a restored name as the whole
  // 253-character name; a pick in the editor as its path, with its checksum.
  // None of these writes checks the name again, not even a host's echo of them.
  // A pick is the user's change of the project: the host hears of every cell it
  // changes, as of a control moved by hand, or it would neither mark the project
  // changed nor keep the new name in its own copy of the values.
  writingOwnName_.store(true, std::memory_order_release);
  const auto cells = encodeFileName(byUser ? path : padFileName(path));
  const auto write = [&](std::int32_t index, float value) {
    const bool changed = nameCell(index)->load(std::memory_order_relaxed) != value;
    storeNameCell(index, value);
    if (byUser && changed) callHost(vst2::audioMasterAutomate, index, 0, nullptr, value);
  };
  if (byUser) write(param::CheckSum, fileNameChecksum(path));
  for (std::size_t k = 0; k < kFileNameCells; ++k)
    write(param::FirstFileName + static_cast<std::int32_t>(k), cells[k]);
  writingOwnName_.store(false, std::memory_order_release);
  newFileLoaded_.store(true);
  updateEditor();
}

// --- programs ------------------------------------------------------------------

void APlugin::setProgram(std::int32_t program) {
  if (editorClosed_.load()) return;
  if (program != 0) return;
  // The program's names and sets allocate: on the real-time thread the worker
  // applies it.
  instance_->requestWork(kWorkProgram);
}

void APlugin::applyProgram() {
  curProgram = 0;
  instance_->holdPreparation();
  {
    const std::string name = impulsFilename();
    std::lock_guard<std::mutex> lock(nameMutex_);
    oldFilename_ = name;
  }
  // In the table's program order: the values, the checksum among them, the EQ
  // points, then the path's cells.
  APluginProgram& prog = programs_[0];
  for (std::int32_t index : kProgramOrder) setParameter(index, prog.slot(index));
  instance_->releasePreparation();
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

void APlugin::setSampleRate(float rate) { instance_->setSampleRate(rate); }

void APlugin::suspend() { instance_->suspend(); }

void APlugin::resume() {
  instance_->resume();
  wantEvents(1);
}

void APlugin::process(float** inputs, float** outputs, std::int32_t frames) {
  instance_->process(inputs, outputs, frames, false);
}

void APlugin::processReplacing(float** inputs, float** outputs, std::int32_t frames) {
  instance_->process(inputs, outputs, frames, true);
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
  copyHostText(name, product_.effectName, vst2::kEffectNameBytes);
  return true;
}

bool APlugin::getVendorString(char* text) {
  copyHostText(text, "ZQRT", vst2::kVendorTextBytes);
  return true;
}

bool APlugin::getProductString(char* text) {
  copyHostText(text, product_.productString, vst2::kVendorTextBytes);
  return true;
}

std::int32_t APlugin::canDo(const char* text) {
  if (std::strcmp(text, "receiveVstEvents") == 0 || std::strcmp(text, "receiveVstMidiEvent") == 0)
    return 1;
  return -1;
}
