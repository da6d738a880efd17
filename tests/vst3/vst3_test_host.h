// The VST 3 suite's host, of our own: it loads the bundle of the build folder
// (TARN_VST3_BUNDLE) as hosts do (the binary in Contents/<arch>/, the module's entry
// first), walks its factory and drives a processor and its controller with the host
// objects they meet: the application (which makes messages), streams, parameter change
// queues, a component handler that records what it is told, a plug-in frame and a run
// loop that the test steps by hand. The VST 2 build (TARN_PLUGIN, TARN_ZERO_PLUGIN)
// renders the same settings for the comparisons.
//
// Threads: one test thread drives everything, unless a test says otherwise. The host
// objects count their references but live as long as the test that made them (only a
// message is freed at its last release, as the plug-in releases it).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "formats/vst2/filename_codec.h"
#include "formats/vst3/vst3.h"
#include "plugin/parameters.h"
#include "tools/vsthost.h"

namespace vst3test {

using namespace ::vst3;

inline std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

inline std::string bundlePath() {
  const std::string named = env("TARN_VST3_BUNDLE");
  return named.empty() ? std::string(TARN_VST3_BUNDLE_DIR) : named;
}

// The binary's folder in the bundle, for this build's platform.
inline std::string architectureFolder() {
#if defined(_WIN32)
  return sizeof(void*) == 8 ? "x86_64-win" : "x86-win";
#else
  return "x86_64-linux";
#endif
}
inline std::string binaryPath() {
#if defined(_WIN32)
  return bundlePath() + "/Contents/" + architectureFolder() + "/TARN.vst3";
#else
  return bundlePath() + "/Contents/" + architectureFolder() + "/TARN.so";
#endif
}

inline std::u16string u16(const char* text) {
  std::u16string s;
  for (const char* p = text; *p; ++p) s += static_cast<char16_t>(static_cast<unsigned char>(*p));
  return s;
}
inline std::string narrow(const char16_t* text, std::size_t max = 128) {
  std::string s;
  for (std::size_t i = 0; i < max && text[i]; ++i) s += static_cast<char>(text[i]);
  return s;
}

// FUnknown for a host object that the test owns: counted, never freed by a release.
#define VST3TEST_COUNTED                                                      \
  uint32 TARN_VST3_API addRef() override { return ++refs; }                   \
  uint32 TARN_VST3_API release() override { return --refs; }                  \
  std::atomic<uint32> refs{1};

template <typename T>
T* query(FUnknown* from, const Uid& iid) {
  void* obj = nullptr;
  if (!from || from->queryInterface(iid.bytes().data(), &obj) != kResultOk) return nullptr;
  return static_cast<T*>(obj);
}

// --- the module ------------------------------------------------------------------------

class Module {
 public:
  Module() {
#if defined(_WIN32)
    HMODULE h = LoadLibraryA(binaryPath().c_str());
    handle_ = h;
    if (!h) return;
    auto init = reinterpret_cast<bool (*)()>(symbol("InitDll"));
    exit_ = reinterpret_cast<bool (*)()>(symbol("ExitDll"));
    get_ = reinterpret_cast<IPluginFactory*(TARN_VST3_API*)()>(symbol("GetPluginFactory"));
    entered_ = init && init();
#else
    handle_ = dlopen(binaryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) return;
    auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(handle_, "ModuleEntry"));
    exit_ = reinterpret_cast<bool (*)()>(dlsym(handle_, "ModuleExit"));
    get_ = reinterpret_cast<IPluginFactory* (*)()>(dlsym(handle_, "GetPluginFactory"));
    entered_ = entry && entry(handle_);
#endif
    if (entered_ && get_) factory_ = get_();
  }
  ~Module() {
    if (factory_) factory_->release();
    if (entered_ && exit_) exit_();
#if defined(_WIN32)
    if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
#else
    if (handle_) dlclose(handle_);
#endif
  }
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  bool ok() const { return factory_ != nullptr; }
  IPluginFactory* factory() const { return factory_; }
  IPluginFactory3* factory3() const { return static_cast<IPluginFactory3*>(factory_); }
  // Another entry point the binary exports, or null.
  void* symbol(const char* name) const {
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
    return handle_ ? dlsym(handle_, name) : nullptr;
#endif
  }
  IPluginFactory* getFactory() const { return get_ ? get_() : nullptr; }

  // The suite's one module, loaded once.
  static Module& get() {
    static Module module;
    return module;
  }

 private:
  void* handle_ = nullptr;
  bool entered_ = false;
  bool (*exit_)() = nullptr;
#if defined(_WIN32)
  IPluginFactory*(TARN_VST3_API* get_)() = nullptr;
#else
  IPluginFactory* (*get_)() = nullptr;
#endif
  IPluginFactory* factory_ = nullptr;
};

// --- host objects ----------------------------------------------------------------------

class AttributeList final : public IAttributeList {
 public:
  tresult TARN_VST3_API queryInterface(const TUID iid, void** obj) override {
    if (kFUnknownIid.is(iid) || kIAttributeListIid.is(iid)) {
      *obj = this;
      addRef();
      return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
  }
  VST3TEST_COUNTED
  tresult TARN_VST3_API setInt(const char* id, int64 v) override {
    ints[id] = v;
    return kResultOk;
  }
  tresult TARN_VST3_API getInt(const char* id, int64* v) override {
    auto it = ints.find(id);
    if (it == ints.end()) return kResultFalse;
    *v = it->second;
    return kResultOk;
  }
  tresult TARN_VST3_API setFloat(const char*, double) override { return kResultFalse; }
  tresult TARN_VST3_API getFloat(const char*, double*) override { return kResultFalse; }
  tresult TARN_VST3_API setString(const char*, const char16*) override { return kResultFalse; }
  tresult TARN_VST3_API getString(const char*, char16*, uint32) override { return kResultFalse; }
  tresult TARN_VST3_API setBinary(const char* id, const void* data, uint32 size) override {
    binaries[id].assign(static_cast<const char*>(data), static_cast<const char*>(data) + size);
    return kResultOk;
  }
  tresult TARN_VST3_API getBinary(const char* id, const void** data, uint32* size) override {
    auto it = binaries.find(id);
    if (it == binaries.end()) return kResultFalse;
    *data = it->second.data();
    *size = static_cast<uint32>(it->second.size());
    return kResultOk;
  }
  std::map<std::string, int64> ints;
  std::map<std::string, std::vector<char>> binaries;
};

class Message final : public IMessage {
 public:
  tresult TARN_VST3_API queryInterface(const TUID iid, void** obj) override {
    if (kFUnknownIid.is(iid) || kIMessageIid.is(iid)) {
      *obj = this;
      addRef();
      return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 TARN_VST3_API addRef() override { return ++refs_; }
  uint32 TARN_VST3_API release() override {
    const uint32 left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  FIDString TARN_VST3_API getMessageID() override { return id_.c_str(); }
  void TARN_VST3_API setMessageID(FIDString id) override { id_ = id ? id : ""; }
  IAttributeList* TARN_VST3_API getAttributes() override { return &attributes_; }

 private:
  std::atomic<uint32> refs_{1};
  std::string id_;
  AttributeList attributes_;
};

// The initialize context: makes messages; `messages` counts those made.
class HostApplication final : public IHostApplication {
 public:
  tresult TARN_VST3_API queryInterface(const TUID iid, void** obj) override {
    if (kFUnknownIid.is(iid) || kIHostApplicationIid.is(iid)) {
      *obj = this;
      addRef();
      return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
  }
  VST3TEST_COUNTED
  tresult TARN_VST3_API getName(String128 name) override {
    const std::u16string n = u16("tarn vst3 test host");
    std::fill(name, name + 128, u'\0');
    std::copy(n.begin(), n.end(), name);
    return kResultOk;
  }
  tresult TARN_VST3_API createInstance(TUID cid, TUID iid, void** obj) override {
    if (kIMessageIid.is(cid) && kIMessageIid.is(iid)) {
      *obj = static_cast<IMessage*>(new Message);
      ++messages;
      return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
  }
  int messages = 0;
};

// A stream over bytes; `window` makes it a window into a larger file as preset files
// are: reading past its end gives kResultOk with no bytes.
class Stream final : public IBStream {
 public:
  Stream() = default;
  explicit Stream(std::vector<std::uint8_t> bytes) : data(std::move(bytes)) {}
  tresult TARN_VST3_API queryInterface(const TUID iid, void** obj) override {
    if (kFUnknownIid.is(iid) || kIBStreamIid.is(iid)) {
      *obj = this;
      addRef();
      return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
  }
  VST3TEST_COUNTED
  tresult TARN_VST3_API read(void* buffer, int32 n, int32* got) override {
    const auto left = static_cast<int64>(data.size()) - pos;
    int32 take = static_cast<int32>(std::max<int64>(0, std::min<int64>(n, left)));
    // A host's stream may hand out fewer bytes than asked.
    if (chunk > 0) take = std::min(take, chunk);
    if (take > 0) std::memcpy(buffer, data.data() + pos, static_cast<std::size_t>(take));
    pos += take;
    if (got) *got = take;
    return kResultOk;
  }
  tresult TARN_VST3_API write(void* buffer, int32 n, int32* done) override {
    if (n < 0) return kInvalidArgument;
    const auto at = static_cast<std::size_t>(pos);
    const std::size_t end = at + static_cast<std::size_t>(n);
    if (data.size() < end) data.resize(end);
    std::memcpy(data.data() + at, buffer, static_cast<std::size_t>(n));
    pos += n;
    if (done) *done = n;
    return kResultOk;
  }
  tresult TARN_VST3_API seek(int64 to, int32 mode, int64* result) override {
    const int64 base = mode == kIBSeekSet   ? 0
                       : mode == kIBSeekCur ? pos
                                            : static_cast<int64>(data.size());
    if (base + to < 0) return kInvalidArgument;
    pos = base + to;
    if (result) *result = pos;
    return kResultOk;
  }
  tresult TARN_VST3_API tell(int64* at) override {
    if (!at) return kInvalidArgument;
    *at = pos;
    return kResultOk;
  }
  void rewind() { pos = 0; }

  std::vector<std::uint8_t> data;
  int64 pos = 0;
  int32 chunk = 0;
};

class ParamQueue final : public IParamValueQueue {
 public:
  explicit ParamQueue(ParamID id) : id_(id) {}
  tresult TARN_VST3_API queryInterface(const TUID iid, void** obj) override {
    if (kFUnknownIid.is(iid) || kIParamValueQueueIid.is(iid)) {
      *obj = this;
      addRef();
      return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
  }
  VST3TEST_COUNTED
  ParamID TARN_VST3_API getParameterId() override { return id_; }
  int32 TARN_VST3_API getPointCount() override { return static_cast<int32>(points.size()); }
  tresult TARN_VST3_API getPoint(int32 index, int32* offset, ParamValue* value) override {
    ++reads;
    if (index < 0 || index >= getPointCount()) return kResultFalse;
    *offset = points[static_cast<std::size_t>(index)].first;
    *value = points[static_cast<std::size_t>(index)].second;
    return kResultOk;
  }
  // As the validator's queues: the plug-in has no business adding points.
  tresult TARN_VST3_API addPoint(int32, ParamValue, int32*) override { return kResultFalse; }

  std::vector<std::pair<int32, ParamValue>> points;
  int reads = 0;

 private:
  ParamID id_;
};

class ParamChanges final : public IParameterChanges {
 public:
  tresult TARN_VST3_API queryInterface(const TUID iid, void** obj) override {
    if (kFUnknownIid.is(iid) || kIParameterChangesIid.is(iid)) {
      *obj = this;
      addRef();
      return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
  }
  VST3TEST_COUNTED
  int32 TARN_VST3_API getParameterCount() override { return static_cast<int32>(queues.size()); }
  IParamValueQueue* TARN_VST3_API getParameterData(int32 index) override {
    return index >= 0 && index < getParameterCount() ? queues[static_cast<std::size_t>(index)].get()
                                                     : nullptr;
  }
  IParamValueQueue* TARN_VST3_API addParameterData(const ParamID*, int32*) override {
    return nullptr;
  }
  // A point for `id` (its queue made on first use).
  void add(ParamID id, int32 offset, ParamValue value) {
    for (auto& q : queues)
      if (q->getParameterId() == id) {
        q->points.emplace_back(offset, value);
        return;
      }
    queues.push_back(std::make_unique<ParamQueue>(id));
    queues.back()->points.emplace_back(offset, value);
  }
  void clear() { queues.clear(); }
  std::vector<std::unique_ptr<ParamQueue>> queues;
};

class ComponentHandler final : public IComponentHandler, public IComponentHandler2 {
 public:
  tresult TARN_VST3_API queryInterface(const TUID iid, void** obj) override {
    if (kFUnknownIid.is(iid) || kIComponentHandlerIid.is(iid)) {
      *obj = static_cast<IComponentHandler*>(this);
      addRef();
      return kResultOk;
    }
    if (kIComponentHandler2Iid.is(iid)) {
      *obj = static_cast<IComponentHandler2*>(this);
      addRef();
      return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
  }
  VST3TEST_COUNTED
  tresult TARN_VST3_API beginEdit(ParamID id) override {
    log.push_back("begin " + std::to_string(id));
    return kResultOk;
  }
  tresult TARN_VST3_API performEdit(ParamID id, ParamValue v) override {
    log.push_back("perform " + std::to_string(id));
    edits.emplace_back(id, v);
    return kResultOk;
  }
  tresult TARN_VST3_API endEdit(ParamID id) override {
    log.push_back("end " + std::to_string(id));
    return kResultOk;
  }
  tresult TARN_VST3_API restartComponent(int32 flags) override {
    restarts.push_back(flags);
    return kResultOk;
  }
  tresult TARN_VST3_API setDirty(TBool state) override {
    dirty += state ? 1 : 0;
    return kResultOk;
  }
  tresult TARN_VST3_API requestOpenEditor(FIDString) override { return kResultFalse; }
  tresult TARN_VST3_API startGroupEdit() override { return kResultOk; }
  tresult TARN_VST3_API finishGroupEdit() override { return kResultOk; }

  std::vector<std::string> log;
  std::vector<std::pair<ParamID, ParamValue>> edits;
  std::vector<int32> restarts;
  int dirty = 0;
};

#if !defined(_WIN32)
// A run loop the test steps: what the view registered, and calls of its handlers.
class RunLoop final : public IRunLoop {
 public:
  tresult TARN_VST3_API queryInterface(const TUID iid, void** obj) override {
    if (kFUnknownIid.is(iid) || kIRunLoopIid.is(iid)) {
      *obj = this;
      addRef();
      return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
  }
  VST3TEST_COUNTED
  tresult TARN_VST3_API registerEventHandler(IEventHandler* h, int fd) override {
    if (!h) return kInvalidArgument;
    h->addRef();
    handlers.emplace_back(h, fd);
    return kResultOk;
  }
  tresult TARN_VST3_API unregisterEventHandler(IEventHandler* h) override {
    for (auto it = handlers.begin(); it != handlers.end(); ++it)
      if (it->first == h) {
        h->release();
        handlers.erase(it);
        return kResultOk;
      }
    return kInvalidArgument;
  }
  tresult TARN_VST3_API registerTimer(ITimerHandler* h, uint64 ms) override {
    if (!h) return kInvalidArgument;
    h->addRef();
    timers.emplace_back(h, ms);
    return kResultOk;
  }
  tresult TARN_VST3_API unregisterTimer(ITimerHandler* h) override {
    for (auto it = timers.begin(); it != timers.end(); ++it)
      if (it->first == h) {
        h->release();
        timers.erase(it);
        return kResultOk;
      }
    return kInvalidArgument;
  }
  // One turn of the loop: every event handler told of its descriptor, every timer fired.
  void turn() {
    for (auto& [h, fd] : std::vector(handlers)) h->onFDIsSet(fd);
    for (auto& [h, ms] : std::vector(timers)) h->onTimer();
  }
  std::vector<std::pair<IEventHandler*, int>> handlers;
  std::vector<std::pair<ITimerHandler*, uint64>> timers;
};
#endif

class PlugFrame final : public IPlugFrame {
 public:
  tresult TARN_VST3_API queryInterface(const TUID iid, void** obj) override {
    if (kFUnknownIid.is(iid) || kIPlugFrameIid.is(iid)) {
      *obj = this;
      addRef();
      return kResultOk;
    }
#if !defined(_WIN32)
    if (runLoop && kIRunLoopIid.is(iid)) return runLoop->queryInterface(iid, obj);
#endif
    *obj = nullptr;
    return kNoInterface;
  }
  VST3TEST_COUNTED
  tresult TARN_VST3_API resizeView(IPlugView*, ViewRect*) override {
    ++resizes;
    return kResultFalse;
  }
  int resizes = 0;
#if !defined(_WIN32)
  RunLoop* runLoop = nullptr;
#endif
};

// --- TARN Zero's instances, counted -------------------------------------------------------

// Every TARN Zero instance that a module makes starts its convolver's levels at an offset
// of its own, the n-th instance of a module the n-th offset, and the offset decides the
// last bits of the output. So two instances sound alike sample for sample when each is the
// same n-th of its module: the suite counts the instances it makes in each module (the
// VST 2 one stays loaded for that, see Vst2Reference) and evens the counts before it
// compares them.
struct ZeroInstances {
  int vst3 = 0;
  int vst2 = 0;
  static ZeroInstances& made() {
    static ZeroInstances counts;
    return counts;
  }
};

// --- one plug-in: a processor and its controller ---------------------------------------

using Channels = std::vector<std::vector<float>>;

struct Block {
  explicit Block(std::size_t frames)
      : in(2, std::vector<float>(frames)), out(2, std::vector<float>(frames)) {}
  Channels in, out;
};

class Plugin {
 public:
  // Product 0 is TARN, 1 TARN Zero. `connect`: the host connects the two sides directly.
  explicit Plugin(int product, bool connect = true) {
    IPluginFactory* f = Module::get().factory();
    if (!f) return;
    PClassInfo processor{}, controller{};
    if (f->getClassInfo(2 * product, &processor) != kResultOk ||
        f->getClassInfo(2 * product + 1, &controller) != kResultOk)
      return;
    void* obj = nullptr;
    if (f->createInstance(processor.cid, kIComponentIid.bytes().data(), &obj) != kResultOk) return;
    component = static_cast<IComponent*>(obj);
    if (component->initialize(&app) != kResultOk) return;
    if (product == 1) ++ZeroInstances::made().vst3;
    processorSide = query<IAudioProcessor>(component, kIAudioProcessorIid);
    TUID controllerId;
    if (component->getControllerClassId(controllerId) != kResultOk) return;
    if (f->createInstance(controllerId, kIEditControllerIid.bytes().data(), &obj) != kResultOk)
      return;
    controller_ = static_cast<IEditController*>(obj);
    if (controller_->initialize(&app) != kResultOk) return;
    if (connect) {
      componentPoint = query<IConnectionPoint>(component, kIConnectionPointIid);
      controllerPoint = query<IConnectionPoint>(controller_, kIConnectionPointIid);
      if (!componentPoint || !controllerPoint) return;
      componentPoint->connect(controllerPoint);
      controllerPoint->connect(componentPoint);
    }
    controller_->setComponentHandler(&handler);
    ok_ = processorSide != nullptr;
  }
  ~Plugin() {
    if (processorSide && active_) {
      processorSide->setProcessing(0);
      component->setActive(0);
    }
    if (componentPoint && controllerPoint) {
      componentPoint->disconnect(controllerPoint);
      controllerPoint->disconnect(componentPoint);
    }
    if (componentPoint) componentPoint->release();
    if (controllerPoint) controllerPoint->release();
    if (controller_) {
      controller_->setComponentHandler(nullptr);
      controller_->terminate();
      controller_->release();
    }
    if (processorSide) processorSide->release();
    if (component) {
      component->terminate();
      component->release();
    }
  }
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  bool ok() const { return ok_; }
  IEditController* controller() const { return controller_; }

  tresult setup(double rate, int32 maxBlock = 8192, int32 mode = kRealtime,
                int32 sampleSize = kSample32) {
    ProcessSetup s{mode, sampleSize, maxBlock, rate};
    mode_ = mode;
    return processorSide->setupProcessing(&s);
  }
  void activate() {
    component->setActive(1);
    processorSide->setProcessing(1);
    active_ = true;
  }
  void deactivate() {
    processorSide->setProcessing(0);
    component->setActive(0);
    active_ = false;
  }

  // One process call over `frames` frames of the block's buffers from `offset`.
  tresult process(Block& b, std::size_t offset, int32 frames, ParamChanges* changes = nullptr,
                  bool inPlace = false) {
    float* in[2] = {b.in[0].data() + offset, b.in[1].data() + offset};
    float* out[2] = {b.out[0].data() + offset, b.out[1].data() + offset};
    if (inPlace) {
      std::copy_n(in[0], frames, out[0]);
      std::copy_n(in[1], frames, out[1]);
    }
    AudioBusBuffers inputs{}, outputs{};
    inputs.numChannels = 2;
    inputs.channelBuffers32 = inPlace ? out : in;
    outputs.numChannels = 2;
    outputs.channelBuffers32 = out;
    ProcessData d{};
    d.processMode = mode_;
    d.symbolicSampleSize = kSample32;
    d.numSamples = frames;
    d.numInputs = 1;
    d.numOutputs = 1;
    d.inputs = &inputs;
    d.outputs = &outputs;
    d.inputParameterChanges = changes;
    return processorSide->process(&d);
  }
  // A call with no audio: the parameters only.
  tresult flush(ParamChanges* changes) {
    ProcessData d{};
    d.processMode = mode_;
    d.symbolicSampleSize = kSample32;
    d.inputParameterChanges = changes;
    return processorSide->process(&d);
  }

  // The input through the processor in blocks of the given sizes (repeated), with the
  // changes of block k given by `changesAt(k)` (null: none).
  template <typename Changes>
  Channels render(const Channels& input, const std::vector<std::uint32_t>& blocks,
                  Changes&& changesAt, bool inPlace = false) {
    const std::size_t frames = input[0].size();
    Block b(frames);
    b.in = input;
    std::size_t pos = 0, k = 0;
    while (pos < frames) {
      const std::size_t n = std::min<std::size_t>(blocks[k % blocks.size()], frames - pos);
      process(b, pos, static_cast<int32>(n), changesAt(k), inPlace);
      pos += n;
      ++k;
    }
    return b.out;
  }
  Channels render(const Channels& input, const std::vector<std::uint32_t>& blocks) {
    return render(input, blocks, [](std::size_t) -> ParamChanges* { return nullptr; });
  }

  // The processor's state, and a state set on both sides as a host loads a project.
  std::vector<std::uint8_t> state() {
    Stream s;
    component->getState(&s);
    return s.data;
  }
  tresult setState(const std::vector<std::uint8_t>& bytes) {
    Stream s(bytes);
    const tresult r = component->setState(&s);
    if (r != kResultOk) return r;
    Stream c(bytes);
    return controller_->setComponentState(&c);
  }

  HostApplication app;
  ComponentHandler handler;
  IComponent* component = nullptr;
  IAudioProcessor* processorSide = nullptr;
  IConnectionPoint* componentPoint = nullptr;
  IConnectionPoint* controllerPoint = nullptr;

 private:
  IEditController* controller_ = nullptr;
  bool ok_ = false;
  bool active_ = false;
  int32 mode_ = kRealtime;
};

// A state as TARN writes it, made by the test: the values given and a path.
inline std::vector<std::uint8_t> makeState(
    const std::vector<std::pair<std::int32_t, float>>& values, const std::string& path,
    std::uint32_t version = 1) {
  std::vector<std::uint8_t> b{'T', 'A', 'R', 'N'};
  auto put = [&b](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  put(version);
  put(static_cast<std::uint32_t>(values.size()));
  for (const auto& [index, value] : values) {
    put(static_cast<std::uint32_t>(index));
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    put(bits);
  }
  put(static_cast<std::uint32_t>(path.size()));
  b.insert(b.end(), path.begin(), path.end());
  return b;
}

// --- the VST 2 build, for the comparisons ----------------------------------------------

class Vst2Reference {
 public:
  explicit Vst2Reference(float rate, bool zero = false) {
    if (zero) keepZeroLoaded();
    std::string error;
    loaded_ = host_.load(binary(zero), error);
    if (!loaded_) return;
    if (zero) ++ZeroInstances::made().vst2;
    host_.open();
    host_.setSampleRate(rate);
    host_.setBlockSize(512);
    host_.resume();
  }
  bool ok() const { return loaded_; }
  void setValue(std::int32_t index, float v) { host_.setParameter(index, v); }
  // The response as a host restores it: the checksum, then the path's cells.
  void setResponse(const std::string& path) {
    host_.setParameter(tarn::param::CheckSum, tarn::fileNameChecksum(path));
    const auto cells = tarn::encodeFileName(path);
    for (std::size_t k = 0; k < cells.size(); ++k)
      host_.setParameter(tarn::param::FirstFileName + static_cast<std::int32_t>(k), cells[k]);
  }
  void process(Block& b, std::size_t offset, std::int32_t frames) {
    float* in[2] = {b.in[0].data() + offset, b.in[1].data() + offset};
    float* out[2] = {b.out[0].data() + offset, b.out[1].data() + offset};
    host_.processReplacing(in, out, frames);
  }
  vsthost::VstHost& host() { return host_; }
  // The VST 2 binary the environment names (as ctest does), else the build folder's.
  static std::string binary(bool zero) {
    const std::string named = env(zero ? "TARN_ZERO_PLUGIN" : "TARN_PLUGIN");
    return named.empty() ? std::string(zero ? TARN_VST2_ZERO_BINARY : TARN_VST2_BINARY) : named;
  }

  // An instance of the VST 2 TARN Zero open for the whole suite keeps its binary, and
  // with it the count of its instances, loaded.
  static void keepZeroLoaded() {
    static vsthost::VstHost* keeper = [] {
      auto* host = new vsthost::VstHost;
      std::string error;
      if (host->load(binary(true), error)) ++ZeroInstances::made().vst2;
      return host;
    }();
    (void)keeper;
  }

 private:
  vsthost::VstHost host_;
  bool loaded_ = false;
};

// Makes and drops instances of whichever TARN Zero is behind, so that the next of each
// module is the same n-th.
inline void evenZeroInstances() {
  Vst2Reference::keepZeroLoaded();
  ZeroInstances& made = ZeroInstances::made();
  while (made.vst2 < made.vst3) Vst2Reference(44100.0f, true);
  while (made.vst3 < made.vst2) Plugin(1);
}

}  // namespace vst3test
