/*
 * Keeps a normalised value for each table index and passes changes between the host, the open view
 * and the linked processor. Host calls and decoded states write the values and then tell the view;
 * a control the user moves writes the same array and goes to the host as a gesture. Once
 * connected, a message brings the processor's address, through which the editor reaches the
 * running instance; without it a picked path travels to the peer as a message. The interface
 * pointers held here are counted references, given back on replacement, on disconnect or in
 * terminate, which the destructor runs too.
 */
#include "formats/vst3/controller.h"

#include <cstring>
#include <exception>

#include "formats/vst3/component.h"
#include "formats/vst3/parameters.h"
#include "formats/vst3/plug_view.h"
#include "formats/vst3/state.h"
#include "wavio/fileplatform.h"

namespace tarn::vst3 {

using namespace ::vst3;

namespace {

// Asks an object for another of its interfaces. The result carries a reference that the caller
// must give back with releaseHeld; a null source or a refusal gives null, so an optional interface
// is simply absent.
template <typename T>
T* queryHeld(FUnknown* from, const Uid& iid) {
  void* obj = nullptr;
  if (!from || from->queryInterface(iid.bytes().data(), &obj) != kResultOk) return nullptr;
  // The cast from void is unchecked, so T and iid must name the same interface.
  return static_cast<T*>(obj);
}

// Clears the caller's pointer as well, so releasing it again does nothing. terminate relies on
// this, since the host may call it before the destructor does.
template <typename T>
void releaseHeld(T*& held) {
  if (held) held->release();
  held = nullptr;
}

}  // namespace

TVst3Controller::TVst3Controller(const TVst3Product& product) : product_(product) {
  // The table's defaults stand until the host, a state or the user sets something else.
  for (std::int32_t i = 0; i < kNumParams; ++i)
    values_[static_cast<std::size_t>(i)] = static_cast<double>(tarn::parameterInfo(i).defaultValue);
}

TVst3Controller::~TVst3Controller() { terminate(); }

tresult TVst3Controller::queryInterface(const TUID iid, void** obj) {
  if (!obj) return kInvalidArgument;
  // The class has two interface bases, so FUnknown is answered through the same one each time: COM
  // identity needs one pointer for one object.
  if (kFUnknownIid.is(iid) || kIPluginBaseIid.is(iid) || kIEditControllerIid.is(iid))
    return giveInterface<IEditController>(this, obj);
  if (kIConnectionPointIid.is(iid)) return giveInterface<IConnectionPoint>(this, obj);
  return noInterface(obj);
}

uint32 TVst3Controller::release() {
  const uint32 left = refs_.drop();
  if (left == 0) delete this;
  return left;
}

tresult TVst3Controller::initialize(FUnknown* context) {
  // The held context marks the controller as initialized: a second call is refused until terminate
  // clears it. A null context leaves no such mark.
  if (hostContext_) return kResultFalse;
  if (context) {
    context->addRef();
    hostContext_ = context;
    hostApplication_ = queryHeld<IHostApplication>(context, kIHostApplicationIid);
  }
  return kResultOk;
}

tresult TVst3Controller::terminate() {
  dropComponent();
  releaseHeld(peer_);
  releaseHeld(handler2_);
  releaseHeld(handler_);
  releaseHeld(hostApplication_);
  releaseHeld(hostContext_);
  return kResultOk;
}

void TVst3Controller::dropComponent() {
  if (component_) static_cast<IComponent*>(component_)->release();
  component_ = nullptr;
}

// --- state and values ---------------------------------------------------------------------

tresult TVst3Controller::setComponentState(IBStream* stream) {
  if (!stream) return kInvalidArgument;
  TVst3State state;
  try {
    // Decoding fills a local state first, so a refused stream leaves the controller's values as
    // they were. A failed read is handed to the decoder as zero bytes.
    const StateError error = decodeState(
        [stream](void* into, int32 count) {
          int32 got = 0;
          if (stream->read(into, count, &got) != kResultOk) return 0;
          return got;
        },
        keepsValue, state);
    if (error != StateError::None) return kResultFalse;
    for (const auto& [index, value] : state.values) {
      values_[static_cast<std::size_t>(index)] = static_cast<double>(value);
      if (view_) view_->valueChanged(index, value);
    }
    // The view shows this path when no instance is linked to ask.
    namedPath_ = state.path;
  } catch (const std::exception&) {
    return kInternalError;
  }
  // The tail this state brings is told from the view's next tick, not from here: a host
  // may hold its own locks while it hands over a state, and a restart it is asked for
  // now may wait for them.
  ++stateCount_;
  return kResultOk;
}

int32 TVst3Controller::getParameterCount() { return parameterCount(); }

tresult TVst3Controller::getParameterInfo(int32 paramIndex, ::vst3::ParameterInfo* info) {
  const std::int32_t index = parameterAt(paramIndex);
  if (!info || index < 0) return kInvalidArgument;
  describe(index, *info);
  return kResultOk;
}

tresult TVst3Controller::getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                               String128 string) {
  if (!string || !isParameter(id)) return kInvalidArgument;
  try {
    // The limit counts UTF-16 units, the length of a String128, not bytes.
    copyText16(string, 128, valueText(static_cast<std::int32_t>(id), valueNormalized));
  } catch (const std::exception&) {
    return kInternalError;
  }
  return kResultOk;
}

tresult TVst3Controller::getParamValueByString(ParamID id, char16* string,
                                               ParamValue* valueNormalized) {
  if (!string || !valueNormalized || !isParameter(id)) return kInvalidArgument;
  try {
    double v = 0.0;
    // The result goes through a local, so the host's variable stays untouched when the text is
    // refused.
    if (!parseText(static_cast<std::int32_t>(id), fromText16(string, 128), v)) return kResultFalse;
    *valueNormalized = v;
  } catch (const std::exception&) {
    return kInternalError;
  }
  return kResultOk;
}

ParamValue TVst3Controller::normalizedParamToPlain(ParamID id, ParamValue valueNormalized) {
  return isParameter(id) ? toPlain(static_cast<std::int32_t>(id), valueNormalized) : 0.0;
}

ParamValue TVst3Controller::plainParamToNormalized(ParamID id, ParamValue plainValue) {
  return isParameter(id) ? toNormalized(static_cast<std::int32_t>(id), plainValue) : 0.0;
}

ParamValue TVst3Controller::getParamNormalized(ParamID id) {
  // Gives back the number as it was set, without snapping: a switch set to 0.7 reads 0.7 here,
  // while value() gives 1.0 for it.
  return isParameter(id) ? values_[id] : 0.0;
}

tresult TVst3Controller::setParamNormalized(ParamID id, ParamValue value) {
  if (!isParameter(id)) return kInvalidArgument;
  // The negated comparison also catches NaN, which becomes 0.0. With the next line, -0.2 becomes
  // 0.0 and 1.3 becomes 1.0.
  if (!(value >= 0.0)) value = 0.0;
  if (value > 1.0) value = 1.0;
  values_[id] = value;
  const auto index = static_cast<std::int32_t>(id);
  // Only the view is told. The change came from the host, and a gesture would send it straight
  // back.
  if (view_) view_->valueChanged(index, storedValue(index, value));
  return kResultOk;
}

tresult TVst3Controller::setComponentHandler(IComponentHandler* handler) {
  // Without this check, setting the same handler again could release its last reference just
  // before it is used.
  if (handler == handler_) return kResultOk;
  releaseHeld(handler2_);
  releaseHeld(handler_);
  if (handler) {
    handler->addRef();
    handler_ = handler;
    handler2_ = queryHeld<IComponentHandler2>(handler, kIComponentHandler2Iid);
  }
  return kResultOk;
}

IPlugView* TVst3Controller::createView(FIDString name) {
  if (!name || std::strcmp(name, kEditorViewType) != 0) return nullptr;
  try {
    // The view takes a reference to this controller, which therefore outlives it.
    return new TVst3PlugView(*this);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// --- the link ----------------------------------------------------------------------------

tresult TVst3Controller::connect(IConnectionPoint* other) {
  if (!other) return kInvalidArgument;
  // One peer at a time: a further connect is refused until disconnect.
  if (peer_) return kResultFalse;
  other->addRef();
  peer_ = other;
  return kResultOk;
}

tresult TVst3Controller::disconnect(IConnectionPoint* other) {
  if (!peer_ || other != peer_) return kResultFalse;
  // The component was reached through this peer, so its reference goes with the link.
  dropComponent();
  releaseHeld(peer_);
  return kResultOk;
}

tresult TVst3Controller::notify(IMessage* message) {
  if (!message) return kInvalidArgument;
  const char* id = message->getMessageID();
  if (!id || std::strcmp(id, kComponentMessage) != 0) return kResultFalse;
  IAttributeList* attributes = message->getAttributes();
  const void* data = nullptr;
  uint32 size = 0;
  // The size must match exactly before the bytes are read as an address.
  if (!attributes || attributes->getBinary(kComponentAttribute, &data, &size) != kResultOk ||
      !data || size != sizeof(TComponentAddress))
    return kResultFalse;
  TComponentAddress address;
  // Copied out, because nothing here assures the alignment of the attribute's bytes. The module
  // tag is compared before the component pointer is followed, as a pointer from another process or
  // module means nothing here.
  std::memcpy(&address, data, sizeof address);
  // Only a processor of this module, of this product, in this process.
  if (address.module != moduleTag() || !address.component ||
      &address.component->product() != &product_)
    return kResultFalse;
  dropComponent();
  component_ = address.component;
  // This reference keeps the processor alive until dropComponent, whatever the host releases
  // meanwhile.
  static_cast<IComponent*>(component_)->addRef();
  return kResultOk;
}

TPluginInstance* TVst3Controller::instance() {
  return component_ ? component_->instance() : nullptr;
}

// --- for the view ------------------------------------------------------------------------

float TVst3Controller::value(std::int32_t index) const {
  if (index < 0 || index >= kNumParams) return 0.0f;
  return storedValue(index, values_[static_cast<std::size_t>(index)]);
}

void TVst3Controller::setValueByUser(std::int32_t index, float value) {
  // A negative index turns into a huge unsigned id and is refused here.
  if (!isParameter(static_cast<ParamID>(index))) return;
  const auto id = static_cast<ParamID>(index);
  // Stored before the gesture, so a host that reads the parameter back during performEdit gets the
  // new value.
  values_[id] = static_cast<double>(value);
  if (handler_) {
    handler_->beginEdit(id);
    handler_->performEdit(id, static_cast<double>(value));
    handler_->endEdit(id);
  }
  if (view_) view_->valueChanged(index, storedValue(index, values_[id]));
}

bool TVst3Controller::sendLoad(const std::string& path) {
  if (!hostApplication_ || !peer_) return false;
  void* created = nullptr;
  TUID cid, iid;
  kIMessageIid.copyTo(cid);
  kIMessageIid.copyTo(iid);
  // The host makes the message; the reference that comes with it is given back below whether or
  // not the sending worked.
  if (hostApplication_->createInstance(cid, iid, &created) != kResultOk || !created) return false;
  auto* message = static_cast<IMessage*>(created);
  message->setMessageID(kLoadMessage);
  bool sent = false;
  // The path goes as raw bytes with its length and no terminating zero.
  if (IAttributeList* attributes = message->getAttributes())
    sent = attributes->setBinary(kPathAttribute, path.data(),
                                 static_cast<uint32>(path.size())) == kResultOk &&
           peer_->notify(message) == kResultOk;
  message->release();
  return sent;
}

LoadOutcome TVst3Controller::loadResponse(const std::string& path,
                                          TPluginInstance::LoadReport& report) {
  LoadOutcome outcome;
  // With the link, the instance loads at once and fills the report. Without it the report stays as
  // the caller passed it, and Loaded means only that the file exists and the peer accepted the
  // message.
  if (TPluginInstance* instance = this->instance()) {
    outcome = instance->loadResponse(path, true, &report);
  } else if (!fileExists(path)) {
    outcome = LoadOutcome::Missing;
  } else {
    outcome = sendLoad(path) ? LoadOutcome::Loaded : LoadOutcome::Refused;
  }
  if (outcome == LoadOutcome::Loaded) {
    namedPath_ = path;
    // The host saves the processor's state with the new path.
    if (handler2_) handler2_->setDirty(1);
    checkTail();
  }
  return outcome;
}

void TVst3Controller::checkTail() {
  // Nothing is recorded on this way out, so a tail found before the host gave a handler is still
  // told later.
  if (!component_ || !handler_) return;
  const uint32 tail = static_cast<IAudioProcessor*>(component_)->getTailSamples();
  if (tail == toldTail_) return;
  // Recorded before the call: if the host calls back into checkTail during the restart, it finds
  // the tail already told.
  toldTail_ = tail;
  // No flag names the tail alone; a latency change has the host read both again.
  handler_->restartComponent(kLatencyChanged);
}

}  // namespace tarn::vst3
