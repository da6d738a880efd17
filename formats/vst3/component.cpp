#include "formats/vst3/component.h"

#include <array>
#include <climits>
#include <cstring>
#include <exception>
#include <vector>

#include "dsp/layout.h"
#include "dsp/wavfile.h"
#include "formats/vst3/parameters.h"
#include "formats/vst3/state.h"

namespace tarn::vst3 {

using namespace ::vst3;

namespace {

const char kModuleTag = 0;

bool isMainAudioBus(int32 type, int32 dir, int32 index) {
  return type == kAudio && (dir == kInput || dir == kOutput) && index == 0;
}

// The most parameter queues one block's changes are merged from; a host sends one per
// parameter that changed, and TARN has fewer.
constexpr int kMaxQueues = 64;

}  // namespace

const void* moduleTag() { return &kModuleTag; }

TVst3Component::TVst3Component(const TVst3Product& product) : product_(product) {}

TVst3Component::~TVst3Component() {
  if (peer_) peer_->release();
  if (hostApplication_) hostApplication_->release();
}

tresult TVst3Component::queryInterface(const TUID iid, void** obj) {
  if (!obj) return kInvalidArgument;
  if (kFUnknownIid.is(iid) || kIPluginBaseIid.is(iid) || kIComponentIid.is(iid))
    return giveInterface<IComponent>(this, obj);
  if (kIAudioProcessorIid.is(iid)) return giveInterface<IAudioProcessor>(this, obj);
  if (kIProcessContextRequirementsIid.is(iid))
    return giveInterface<IProcessContextRequirements>(this, obj);
  if (kIConnectionPointIid.is(iid)) return giveInterface<IConnectionPoint>(this, obj);
  return noInterface(obj);
}

uint32 TVst3Component::release() {
  const uint32 left = refs_.drop();
  if (left == 0) delete this;
  return left;
}

// --- IPluginBase -----------------------------------------------------------------------

tresult TVst3Component::initialize(FUnknown* context) {
  if (hostApplication_) return kResultFalse;  // initialized twice without a terminate
  if (context) {
    void* app = nullptr;
    if (context->queryInterface(kIHostApplicationIid.bytes().data(), &app) == kResultOk && app)
      hostApplication_ = static_cast<IHostApplication*>(app);
  }
  if (!instance_) {
    try {
      instance_ = std::make_unique<TPluginInstance>(host_, product_.engine);
    } catch (const std::exception&) {
      return kOutOfMemory;
    }
  }
  return kResultOk;
}

tresult TVst3Component::terminate() {
  if (instance_) instance_->suspend();
  active_ = false;
  if (peer_) {
    peer_->release();
    peer_ = nullptr;
  }
  if (hostApplication_) {
    hostApplication_->release();
    hostApplication_ = nullptr;
  }
  return kResultOk;
}

// --- IComponent --------------------------------------------------------------------------

tresult TVst3Component::getControllerClassId(TUID classId) {
  if (!classId) return kInvalidArgument;
  product_.controller.copyTo(classId);
  return kResultOk;
}

int32 TVst3Component::getBusCount(int32 type, int32 dir) {
  return type == kAudio && (dir == kInput || dir == kOutput) ? 1 : 0;
}

tresult TVst3Component::getBusInfo(int32 type, int32 dir, int32 index, BusInfo* bus) {
  if (!bus || !isMainAudioBus(type, dir, index)) return kInvalidArgument;
  *bus = {};
  bus->mediaType = kAudio;
  bus->direction = dir;
  bus->channelCount = 2;
  copyText16(bus->name, 128, dir == kInput ? "Stereo In" : "Stereo Out");
  bus->busType = kMain;
  bus->flags = kDefaultActive;
  return kResultOk;
}

tresult TVst3Component::activateBus(int32 type, int32 dir, int32 index, TBool) {
  return isMainAudioBus(type, dir, index) ? kResultOk : kInvalidArgument;
}

tresult TVst3Component::setActive(TBool state) {
  if (!instance_) return kNotInitialized;
  if (state) {
    instance_->resume();
  } else {
    instance_->suspend();
  }
  active_ = state != 0;
  return kResultOk;
}

tresult TVst3Component::setState(IBStream* stream) {
  if (!stream || !instance_) return kInvalidArgument;
  TVst3State state;
  try {
    const StateError error = decodeState(
        [stream](void* into, int32 count) {
          int32 got = 0;
          if (stream->read(into, count, &got) != kResultOk) return 0;
          return got;
        },
        keepsValue, state);
    if (error != StateError::None) return kResultFalse;
    // The values in the program's order, then the response, which prepares with them;
    // the hold makes the values prepare once. What plays is what the state holds: its
    // response, or none when it names none or its file cannot be had here.
    std::array<const float*, kNumParams> byIndex{};
    for (const auto& [index, value] : state.values)
      byIndex[static_cast<std::size_t>(index)] = &value;
    instance_->holdPreparation();
    for (const std::int32_t index : kProgramOrder)
      if (const float* value = byIndex[static_cast<std::size_t>(index)])
        instance_->setValue(index, *value);
    instance_->restoreResponse(state.path);
    instance_->releasePreparation();
  } catch (const std::exception&) {
    return kInternalError;
  }
  return kResultOk;
}

tresult TVst3Component::getState(IBStream* stream) {
  if (!stream || !instance_) return kInvalidArgument;
  std::vector<std::uint8_t> bytes;
  try {
    TVst3State state;
    for (std::int32_t i = 0; i < kNumParams; ++i)
      if (keepsValue(i)) state.values.emplace_back(i, instance_->value(i));
    // The path the project named: on its own machine it keeps naming it, even when the
    // response was found elsewhere here.
    state.path = instance_->projectPath();
    bytes = encodeState(state);
  } catch (const std::exception&) {
    return kInternalError;
  }
  // Written in order from where the stream stands: it may hold the host's data before ours.
  std::size_t done = 0;
  while (done < bytes.size()) {
    int32 written = 0;
    const auto left = static_cast<int32>(bytes.size() - done);
    if (stream->write(bytes.data() + done, left, &written) != kResultOk || written <= 0)
      return kResultFalse;
    done += static_cast<std::size_t>(written);
  }
  return kResultOk;
}

// --- IAudioProcessor ----------------------------------------------------------------------

tresult TVst3Component::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                           SpeakerArrangement* outputs, int32 numOuts) {
  // Stereo in and out is the only arrangement, and it stays in force whatever is asked.
  const bool stereo = numIns == 1 && numOuts == 1 && inputs && outputs &&
                      inputs[0] == kStereo && outputs[0] == kStereo;
  return stereo ? kResultTrue : kResultFalse;
}

tresult TVst3Component::getBusArrangement(int32 dir, int32 index, SpeakerArrangement* arr) {
  if (!arr || !isMainAudioBus(kAudio, dir, index)) return kInvalidArgument;
  *arr = kStereo;
  return kResultOk;
}

tresult TVst3Component::canProcessSampleSize(int32 size) {
  return size == kSample32 ? kResultTrue : kResultFalse;
}

uint32 TVst3Component::getLatencySamples() {
  if (instance_) return static_cast<uint32>(instance_->latency());
  return product_.engine == EngineKind::Zero ? 0u : static_cast<uint32>(layout::kLatency);
}

tresult TVst3Component::setupProcessing(ProcessSetup* setup) {
  if (!setup || !instance_) return kInvalidArgument;
  if (setup->symbolicSampleSize != kSample32) return kResultFalse;
  const double rate = setup->sampleRate;
  if (!(rate >= 1.0 && rate <= static_cast<double>(INT32_MAX)) || setup->maxSamplesPerBlock < 0)
    return kResultFalse;
  processMode_.store(setup->processMode, std::memory_order_relaxed);
  try {
    instance_->setSampleRate(static_cast<float>(rate));
  } catch (const std::exception&) {
    return kInternalError;
  }
  return kResultOk;
}

tresult TVst3Component::setProcessing(TBool state) {
  // A stop clears what the engine holds, as a suspend does; it is atomics only, for
  // hosts that call it from the audio thread.
  if (instance_ && !state) instance_->suspend();
  return kResultOk;
}

bool TVst3Component::THost::playsInRealTime() {
  return owner_.processMode_.load(std::memory_order_relaxed) == kRealtime;
}

void TVst3Component::applyChange(std::int32_t index, double normalized) {
  // A host may repeat a value in every block; only a change reaches the instance, or an
  // unchanged gain would restart its ramp.
  const float v = storedValue(index, normalized);
  if (instance_->value(index) != v) instance_->setValue(index, v);
}

void TVst3Component::processRun(ProcessData& data, std::int32_t offset, std::int32_t frames) {
  if (frames <= 0) return;
  const AudioBusBuffers& in = data.inputs[0];
  const AudioBusBuffers& out = data.outputs[0];
  const float* i[2] = {in.channelBuffers32[0] + offset, in.channelBuffers32[1] + offset};
  float* o[2] = {out.channelBuffers32[0] + offset, out.channelBuffers32[1] + offset};
  instance_->process(i, o, frames, true);
}

tresult TVst3Component::process(ProcessData* data) {
  if (!data || !instance_) return kInvalidArgument;
  if (data->symbolicSampleSize != kSample32) return kResultFalse;
  processMode_.store(data->processMode, std::memory_order_relaxed);
  // Inside this call, and only here, the caller is the processing thread: the changes
  // below may ask for slow work.
  instance_->enterProcessing();
  // A host that processes has resumed: from here on, slow work that a change asks for
  // on this thread is posted, not done.
  instance_->process(nullptr, nullptr, 0, true);

  const std::int32_t frames = data->numSamples > 0 ? data->numSamples : 0;
  const bool haveIn = data->numInputs > 0 && data->inputs && data->inputs[0].numChannels >= 2 &&
                      data->inputs[0].channelBuffers32 &&
                      data->inputs[0].channelBuffers32[0] && data->inputs[0].channelBuffers32[1];
  const bool haveOut = data->numOutputs > 0 && data->outputs &&
                       data->outputs[0].numChannels >= 2 && data->outputs[0].channelBuffers32 &&
                       data->outputs[0].channelBuffers32[0] &&
                       data->outputs[0].channelBuffers32[1];
  const bool audio = frames > 0 && haveIn && haveOut;

  // The block's changes, merged by sample offset from the queues (each in order).
  struct Cursor {
    IParamValueQueue* queue;
    std::int32_t index;  // the table index
    int32 count;
    int32 next;
    int32 offset;
    ParamValue value;
  };
  Cursor cursors[kMaxQueues];
  int queues = 0;
  auto load = [](Cursor& c) {
    while (c.next < c.count) {
      if (c.queue->getPoint(c.next, &c.offset, &c.value) == kResultOk) return true;
      ++c.next;
    }
    return false;
  };
  if (IParameterChanges* changes = data->inputParameterChanges) {
    const int32 n = changes->getParameterCount();
    for (int32 q = 0; q < n && queues < kMaxQueues; ++q) {
      IParamValueQueue* queue = changes->getParameterData(q);
      if (!queue || !isParameter(queue->getParameterId())) continue;
      Cursor c{queue, static_cast<std::int32_t>(queue->getParameterId()), queue->getPointCount(),
               0, 0, 0.0};
      if (load(c)) cursors[queues++] = c;
    }
  }

  std::int32_t done = 0;
  for (;;) {
    Cursor* first = nullptr;
    for (int q = 0; q < queues; ++q)
      if (cursors[q].next < cursors[q].count && (!first || cursors[q].offset < first->offset))
        first = &cursors[q];
    if (!first) break;
    std::int32_t at = first->offset < 0 ? 0 : first->offset;
    if (at > frames) at = frames;
    if (audio && at > done) {
      processRun(*data, done, at - done);
      done = at;
    }
    applyChange(first->index, first->value);
    ++first->next;
    load(*first);
  }
  if (audio) {
    processRun(*data, done, frames - done);
  } else if (haveOut && frames > 0) {
    // No input to process: the outputs are silence.
    for (int c = 0; c < 2; ++c)
      std::memset(data->outputs[0].channelBuffers32[c], 0,
                  sizeof(float) * static_cast<std::size_t>(frames));
  }
  if (haveOut) data->outputs[0].silenceFlags = 0;
  instance_->leaveProcessing();
  return kResultOk;
}

uint32 TVst3Component::getTailSamples() {
  if (!instance_) return 0;
  // The response's length and the predelay; the store's record is read under the work
  // lock, which a load holds while it rewrites it.
  auto hold = instance_->holdWork();
  const TWAVfile& store = instance_->store();
  if (!store.loaded.load()) return 0;
  const std::int64_t frames = static_cast<std::int64_t>(store.number_of_Stereo_Samples) + 1;
  return static_cast<uint32>(frames + instance_->delaySamples());
}

// --- IConnectionPoint -----------------------------------------------------------------------

tresult TVst3Component::connect(IConnectionPoint* other) {
  if (!other) return kInvalidArgument;
  if (peer_) return kResultFalse;
  peer_ = other;
  peer_->addRef();
  // Tell the peer where this object is; a controller of this module in this process
  // uses it, any other reader finds the module tag not its own.
  if (hostApplication_) {
    void* created = nullptr;
    TUID cid, iid;
    kIMessageIid.copyTo(cid);
    kIMessageIid.copyTo(iid);
    if (hostApplication_->createInstance(cid, iid, &created) == kResultOk && created) {
      auto* message = static_cast<IMessage*>(created);
      message->setMessageID(kComponentMessage);
      const TComponentAddress address{moduleTag(), this};
      if (IAttributeList* attributes = message->getAttributes())
        attributes->setBinary(kComponentAttribute, &address, sizeof address);
      peer_->notify(message);
      message->release();
    }
  }
  return kResultOk;
}

tresult TVst3Component::disconnect(IConnectionPoint* other) {
  if (!peer_ || other != peer_) return kResultFalse;
  peer_->release();
  peer_ = nullptr;
  return kResultOk;
}

tresult TVst3Component::notify(IMessage* message) {
  if (!message || !instance_) return kInvalidArgument;
  const char* id = message->getMessageID();
  if (!id || std::strcmp(id, kLoadMessage) != 0) return kResultFalse;
  IAttributeList* attributes = message->getAttributes();
  const void* data = nullptr;
  uint32 size = 0;
  if (!attributes || attributes->getBinary(kPathAttribute, &data, &size) != kResultOk || !data ||
      size == 0 || size > kMaxPathBytes)
    return kInvalidArgument;
  try {
    instance_->loadResponse(std::string(static_cast<const char*>(data), size), true);
  } catch (const std::exception&) {
    return kInternalError;
  }
  return kResultOk;
}

}  // namespace tarn::vst3
