// The VST 3 edit controller: the parameters of the one table as the host sees them
// (formats/vst3/parameters.h), their values as the host last set or the state told
// them, the editor view, and the link to its processor.
//
// The link: on connect, the processor sends its address in a message (component.h).
// A controller of the same module in the same process keeps a reference to it, and
// its editor then reads the instance's meters and waveform and loads the user's pick
// in the call, so that it can say what the file held. Without the link (a host that
// puts the two elsewhere) the controls still work and a pick goes to the processor as
// a message.
//
// Values travel the usual way: a control the user moves is a gesture (beginEdit,
// performEdit, endEdit), which the host hands to the processor in its next process
// call; the host's setParamNormalized reaches the open editor's controls.
//
// Threads: everything on the host's user-interface thread; FUnknown on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "formats/vst3/com.h"
#include "formats/vst3/products.h"
#include "formats/vst3/vst3.h"
#include "plugin/instance.h"
#include "plugin/parameters.h"

namespace tarn::vst3 {

class TVst3Component;
class TVst3PlugView;

class TVst3Controller final : public ::vst3::IEditController, public ::vst3::IConnectionPoint {
 public:
  explicit TVst3Controller(const TVst3Product& product);

  // FUnknown. [any thread]
  ::vst3::tresult TARN_VST3_API queryInterface(const ::vst3::TUID iid, void** obj) override;
  ::vst3::uint32 TARN_VST3_API addRef() override { return refs_.add(); }
  ::vst3::uint32 TARN_VST3_API release() override;

  // IPluginBase. [user-interface thread]
  ::vst3::tresult TARN_VST3_API initialize(::vst3::FUnknown* context) override;
  ::vst3::tresult TARN_VST3_API terminate() override;

  // IEditController. [user-interface thread; may allocate] No call reaches the
  // processor or reads a file; setComponentState decodes the state only.
  ::vst3::tresult TARN_VST3_API setComponentState(::vst3::IBStream* state) override;
  // The controller keeps nothing of its own: its state is empty.
  ::vst3::tresult TARN_VST3_API setState(::vst3::IBStream*) override { return ::vst3::kResultOk; }
  ::vst3::tresult TARN_VST3_API getState(::vst3::IBStream*) override { return ::vst3::kResultOk; }
  ::vst3::int32 TARN_VST3_API getParameterCount() override;
  ::vst3::tresult TARN_VST3_API getParameterInfo(::vst3::int32 paramIndex,
                                                 ::vst3::ParameterInfo* info) override;
  ::vst3::tresult TARN_VST3_API getParamStringByValue(::vst3::ParamID id,
                                                      ::vst3::ParamValue valueNormalized,
                                                      ::vst3::String128 string) override;
  ::vst3::tresult TARN_VST3_API getParamValueByString(::vst3::ParamID id, ::vst3::char16* string,
                                                      ::vst3::ParamValue* valueNormalized) override;
  ::vst3::ParamValue TARN_VST3_API normalizedParamToPlain(
      ::vst3::ParamID id, ::vst3::ParamValue valueNormalized) override;
  ::vst3::ParamValue TARN_VST3_API plainParamToNormalized(::vst3::ParamID id,
                                                          ::vst3::ParamValue plainValue) override;
  ::vst3::ParamValue TARN_VST3_API getParamNormalized(::vst3::ParamID id) override;
  ::vst3::tresult TARN_VST3_API setParamNormalized(::vst3::ParamID id,
                                                   ::vst3::ParamValue value) override;
  ::vst3::tresult TARN_VST3_API setComponentHandler(::vst3::IComponentHandler* handler) override;
  ::vst3::IPlugView* TARN_VST3_API createView(::vst3::FIDString name) override;

  // IConnectionPoint. [user-interface thread]
  ::vst3::tresult TARN_VST3_API connect(::vst3::IConnectionPoint* other) override;
  ::vst3::tresult TARN_VST3_API disconnect(::vst3::IConnectionPoint* other) override;
  ::vst3::tresult TARN_VST3_API notify(::vst3::IMessage* message) override;

  // --- for the editor view [user-interface thread] -----------------------------------
  const TVst3Product& product() const { return product_; }
  // The processor's instance, when the link reaches it.
  TPluginInstance* instance();
  // The stored value of a table index as the host last set it.
  float value(std::int32_t index) const;
  // A control the user moved: the controller's value and the host's gesture.
  void setValueByUser(std::int32_t index, float value);
  // [user-interface thread; may lock, allocate and read files] The user's pick: loaded
  // in the call through the link, otherwise sent to the processor (then the outcome only
  // says whether the file exists).
  LoadOutcome loadResponse(const std::string& path, TPluginInstance::LoadReport& report);
  // The response's path as the last state or pick named it.
  const std::string& namedPath() const { return namedPath_; }
  std::uint32_t stateCount() const { return stateCount_; }
  // Tells the host when the tail changed since it was last told (a new response, a
  // new predelay): after the user's pick, and from the view's timer for loads made
  // elsewhere (a state, a new rate). Never inside a call of the host's that hands over
  // a state: the host may hold its own locks then.
  void checkTail();
  // The view tells the controller when it opens and goes.
  void viewOpened(TVst3PlugView* view) { view_ = view; }
  void viewClosed(TVst3PlugView* view) {
    if (view_ == view) view_ = nullptr;
  }
  // The run loop the factory's host context gave, if any (Linux).
  ::vst3::FUnknown* hostContext() const { return hostContext_; }

 private:
  ~TVst3Controller();
  void dropComponent();
  bool sendLoad(const std::string& path);

  TRefCount refs_;
  const TVst3Product& product_;
  ::vst3::FUnknown* hostContext_ = nullptr;                // held from initialize
  ::vst3::IHostApplication* hostApplication_ = nullptr;    // held from initialize
  ::vst3::IComponentHandler* handler_ = nullptr;           // held
  ::vst3::IComponentHandler2* handler2_ = nullptr;         // held, optional
  ::vst3::IConnectionPoint* peer_ = nullptr;               // held while connected
  TVst3Component* component_ = nullptr;                    // held, through the link
  std::array<double, kNumParams> values_{};
  std::string namedPath_;
  std::uint32_t stateCount_ = 0;
  ::vst3::uint32 toldTail_ = 0;
  TVst3PlugView* view_ = nullptr;
};

}  // namespace tarn::vst3
