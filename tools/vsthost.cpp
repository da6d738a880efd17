/*
 * Loads a VST 2 plug-in from a shared library, drives it through its effect record and answers the
 * calls it makes back to the host. A successful load leaves both the library handle and the record
 * in place, and the processing, parameter and text methods go through that record, doing nothing
 * or returning an empty result while there is none. Calls from the plug-in arrive at a static
 * callback, which finds the owning host, logs the call under a mutex and answers from values the
 * host has stored. Closing runs in the opposite order to loading: the effect first, then the
 * library that holds its code.
 */
#include "tools/vsthost.h"

#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace vsthost {

namespace {

// The host whose plug-in is inside its entry point on this thread: the entry
// point calls back with a null effect (or with a record whose `user` is not set
// yet), so the callback cannot find its host through the record then.
thread_local VstHost* hostInEntryPoint = nullptr;

// Process levels of the host interface: a call from the host's own thread, or
// from inside a processing call.
constexpr vst2::intptr kProcessLevelUser = 1;
constexpr vst2::intptr kProcessLevelOffline = 4;
// Set per thread, so a callback made from another thread while audio is being processed still gets
// the user level.
thread_local bool insideProcessing = false;

constexpr std::size_t kTextBuffer = 512;

// Platform layer: opening a binary and finding a symbol in it.
void* openLibrary(const std::string& path, std::string& error) {
#if defined(_WIN32)
  HMODULE module = LoadLibraryA(path.c_str());
  if (!module) {
    error = "cannot open plug-in " + path + " (error " + std::to_string(GetLastError()) + ")";
  }
  return reinterpret_cast<void*>(module);
#else
  // RTLD_NOW resolves the plug-in's symbols here, so a missing one fails the load instead of a
  // later call. RTLD_LOCAL keeps its symbols out of the lookups of libraries opened afterwards.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // dlerror may return null, and a std::string must not be built from null, hence the path as a
    // fallback.
    const char* why = dlerror();
    error = std::string("cannot open plug-in: ") + (why ? why : path.c_str());
  }
  return handle;
#endif
}

// Null means the symbol is absent; load relies on that to try the second name.
vst2::EntryProc findEntry(void* library, const char* name) {
#if defined(_WIN32)
  FARPROC proc = GetProcAddress(reinterpret_cast<HMODULE>(library), name);
  return reinterpret_cast<vst2::EntryProc>(reinterpret_cast<void*>(proc));
#else
  return reinterpret_cast<vst2::EntryProc>(dlsym(library, name));
#endif
}

void closeLibrary(void* library) {
#if defined(_WIN32)
  FreeLibrary(reinterpret_cast<HMODULE>(library));
#else
  dlclose(library);
#endif
}

// Writes exactly `size` bytes, since strncpy pads short text with zeros, so the destination must
// have room for all of them and `size` must be at least 1. Longer text is cut: "tarn-render" with
// a size of 8 becomes "tarn-re" and a terminator.
void copyText(void* ptr, const char* text, std::size_t size) {
  if (!ptr) return;
  auto* dst = static_cast<char*>(ptr);
  std::strncpy(dst, text, size - 1);
  dst[size - 1] = 0;
}

}  // namespace

VstHost::VstHost() = default;

VstHost::~VstHost() { close(); }

bool VstHost::load(const std::string& path, std::string& error) {
  // The previous plug-in goes first, so a failed load leaves the host empty rather than with the
  // old plug-in.
  close();
  library_ = openLibrary(path, error);
  if (!library_) return false;
  vst2::EntryProc entry = findEntry(library_, "VSTPluginMain");
  if (!entry) entry = findEntry(library_, "main");
  if (!entry) {
    error = "no VST 2 entry point (VSTPluginMain or main) in " + path;
    release();
    return false;
  }
  // Covers only the entry call, where the plug-in may already ask for the host version or sample
  // rate before its record exists.
  hostInEntryPoint = this;
  vst2::AEffect* effect = entry(&VstHost::hostCallback);
  hostInEntryPoint = nullptr;
  if (!effect) {
    error = "entry point returned no effect";
    release();
    return false;
  }
  if (effect->magic != vst2::kEffectMagic) {
    error = "not a VST 2 effect (bad magic) in " + path;
    // The record is not trustworthy enough to close through it.
    release();
    return false;
  }
  // From here callbacks find this host through the record, on whichever thread they arrive. The
  // record holds a plain pointer, so the host must stay alive as long as the plug-in can call
  // back.
  effect->user = this;
  effect_ = effect;
  return true;
}

// Returns the plug-in's answer to effClose, or 0 when no effect was loaded; calling it again is
// harmless because both pointers are null by then.
vst2::intptr VstHost::close() {
  vst2::intptr result = 0;
  if (effect_) {
    vst2::AEffect* effect = effect_;
    // Cleared before effClose is sent, so that a dispatch arriving from inside that call finds no
    // effect and returns 0.
    effect_ = nullptr;
    // The record belongs to the plug-in object, which effClose destroys.
    result = effect->dispatcher(effect, vst2::effClose, 0, 0, nullptr, 0.0f);
  }
  // Must follow effClose, because the dispatcher's code lives in the library being unloaded.
  release();
  return result;
}

void VstHost::release() {
  if (library_) closeLibrary(library_);
  library_ = nullptr;
  effect_ = nullptr;
}

vst2::intptr VstHost::dispatch(vst2::int32 opcode, vst2::int32 index, vst2::intptr value, void* ptr,
                               float opt) {
  if (!effect_) return 0;
  // Sent straight to the plug-in, effClose would leave effect_ pointing at a destroyed record and
  // the library open.
  if (opcode == vst2::effClose) return close();
  return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

void VstHost::setParameter(vst2::int32 index, float value) {
  if (effect_ && effect_->setParameter) effect_->setParameter(effect_, index, value);
}

float VstHost::getParameter(vst2::int32 index) {
  if (!effect_ || !effect_->getParameter) return 0.0f;
  return effect_->getParameter(effect_, index);
}

void VstHost::process(float** inputs, float** outputs, vst2::int32 frames) {
  if (!effect_ || !effect_->process) return;
  insideProcessing = true;
  effect_->process(effect_, inputs, outputs, frames);
  insideProcessing = false;
}

void VstHost::processReplacing(float** inputs, float** outputs, vst2::int32 frames) {
  if (!effect_ || !effect_->processReplacing) return;
  insideProcessing = true;
  effect_->processReplacing(effect_, inputs, outputs, frames);
  insideProcessing = false;
}

void VstHost::setSampleRate(float rate) {
  // Stored before the dispatch, so a plug-in that asks for the rate while handling
  // effSetSampleRate gets the new one. It is kept even with nothing loaded, ready for the next
  // plug-in's entry point.
  reportedRate_ = rate;
  dispatch(vst2::effSetSampleRate, 0, 0, nullptr, rate);
}

void VstHost::setBlockSize(vst2::int32 size) {
  reportedBlock_ = size;
  dispatch(vst2::effSetBlockSize, 0, size, nullptr, 0.0f);
}

std::string VstHost::readText(vst2::int32 opcode, vst2::int32 index) {
  // Zeroed so that an opcode the plug-in ignores, or a host with no plug-in, yields an empty
  // string.
  char buffer[kTextBuffer] = {};
  dispatch(opcode, index, 0, buffer, 0.0f);
  buffer[kTextBuffer - 1] = 0;
  return buffer;
}

std::string VstHost::paramName(vst2::int32 index) { return readText(vst2::effGetParamName, index); }
std::string VstHost::paramLabel(vst2::int32 index) {
  return readText(vst2::effGetParamLabel, index);
}
std::string VstHost::paramDisplay(vst2::int32 index) {
  return readText(vst2::effGetParamDisplay, index);
}
std::string VstHost::programName() { return readText(vst2::effGetProgramName, 0); }
std::string VstHost::effectName() { return readText(vst2::effGetEffectName, 0); }
std::string VstHost::vendorString() { return readText(vst2::effGetVendorString, 0); }
std::string VstHost::productString() { return readText(vst2::effGetProductString, 0); }

// Hands out a copy taken under the lock, so the caller can walk it while callbacks keep appending.
std::vector<HostCall> VstHost::calls() const {
  std::lock_guard<std::mutex> lock(callsMutex_);
  return calls_;
}

std::vector<HostCall> VstHost::callsWithOpcode(vst2::int32 opcode) const {
  std::lock_guard<std::mutex> lock(callsMutex_);
  std::vector<HostCall> out;
  for (const HostCall& c : calls_) {
    if (c.opcode == opcode) out.push_back(c);
  }
  return out;
}

void VstHost::clearCalls() {
  std::lock_guard<std::mutex> lock(callsMutex_);
  calls_.clear();
}

vst2::intptr VST2_CALL VstHost::hostCallback(vst2::AEffect* effect, vst2::int32 opcode,
                                             vst2::int32 index, vst2::intptr value, void* ptr,
                                             float opt) {
  // An exception, such as a failed allocation while logging, must not unwind into the plug-in's
  // code, so it ends here as an answer of 0.
  try {
    VstHost* host = nullptr;
    if (effect && effect->user) host = static_cast<VstHost*>(effect->user);
    if (!host) host = hostInEntryPoint;
    if (!host) {
      // A call that belongs to no host of ours: answer as a plain host would.
      return opcode == vst2::audioMasterVersion ? 2400 : 0;
    }
    return host->answer(effect, opcode, index, value, ptr, opt);
  } catch (...) {
    return 0;
  }
}

vst2::intptr VstHost::answer(vst2::AEffect* effect, vst2::int32 opcode, vst2::int32 index,
                             vst2::intptr value, void* ptr, float opt) {
  {
    std::lock_guard<std::mutex> lock(callsMutex_);
    // Logged before the switch, so opcodes that fall to the default are recorded too. The last
    // field is false for calls with a null effect, as during the entry point.
    calls_.push_back(HostCall{opcode, index, value, opt, effect != nullptr});
  }
  switch (opcode) {
    case vst2::audioMasterAutomate:
      return 0;
    case vst2::audioMasterVersion:
      return versionAnswer_.load();
    case vst2::audioMasterCurrentId:
    case vst2::audioMasterIdle:
    case vst2::audioMasterWantMidi:
    case vst2::audioMasterGetTime:  // no transport: a null time record
    case vst2::audioMasterProcessEvents:
    case vst2::audioMasterSizeWindow:
      return 0;
    case vst2::audioMasterIOChanged:
      return 1;
    case vst2::audioMasterGetSampleRate:
      // The cast drops any fraction: a rate of 44100.5 is reported as 44100.
      return static_cast<vst2::intptr>(reportedRate_.load());
    case vst2::audioMasterGetBlockSize:
      return reportedBlock_.load();
    case vst2::audioMasterGetCurrentProcessLevel:
      return insideProcessing ? kProcessLevelOffline : kProcessLevelUser;
    case vst2::audioMasterGetAutomationState:
      return 1;  // automation off
    case vst2::audioMasterGetVendorString:
      copyText(ptr, "ZQRT", vst2::kVendorTextBytes);
      return 1;
    case vst2::audioMasterGetProductString:
      copyText(ptr, "tarn-render", vst2::kVendorTextBytes);
      return 1;
    case vst2::audioMasterGetVendorVersion:
      return 1;
    case vst2::audioMasterCanDo:
      return 0;  // no optional host features
    case vst2::audioMasterGetLanguage:
      return 1;  // English
    case vst2::audioMasterUpdateDisplay:
    case vst2::audioMasterBeginEdit:
    case vst2::audioMasterEndEdit:
      return 1;
    default:
      return 0;
  }
}

}  // namespace vsthost
