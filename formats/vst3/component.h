// The VST 3 processor: IComponent, IAudioProcessor, IProcessContextRequirements and
// IConnectionPoint on one object that owns a TPluginInstance and translates the host's
// calls for it.
//
// - Buses: one stereo input, one stereo output, both active from the start; only that
//   arrangement is accepted. 32-bit samples only (64-bit is refused by
//   canProcessSampleSize and setupProcessing).
// - process: the queued parameter changes are applied at their sample offsets: the
//   block is processed in runs between the change points, so that a ramp starts where
//   its change lies. A call with no frames or no buffers only applies the changes.
// - State: every value the table keeps and the path the host or the user named
//   (formats/vst3/state.h). setState takes a state whole or refuses it whole.
// - The controller of the same module in the same process reaches this object
//   through the connection (a message that carries its address, see controller.h): the
//   editor shows the instance's meters and waveform and loads the user's pick with it.
//
// Threads (the host's): FUnknown on any thread; process on the audio thread (no
// allocation, lock or system call, but the one wake of a worker that slow work asks
// for); setProcessing on the user-interface or the audio thread (atomics only);
// everything else on the user-interface thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "formats/vst3/com.h"
#include "formats/vst3/products.h"
#include "formats/vst3/vst3.h"
#include "plugin/instance.h"

namespace tarn::vst3 {

// The message the processor sends its peer on connect, and its one attribute: the
// bytes of a TComponentAddress.
inline constexpr const char* kComponentMessage = "TARN component";
inline constexpr const char* kComponentAttribute = "address";
// The message a controller that cannot reach the processor sends for the user's
// pick, with the path's bytes.
inline constexpr const char* kLoadMessage = "TARN load";
inline constexpr const char* kPathAttribute = "path";

class TVst3Component;

// A processor's address, good only inside the module that wrote it: `module` is the
// address of a variable of the module, which the reader compares with its own.
struct TComponentAddress {
  const void* module;
  TVst3Component* component;
};
const void* moduleTag();

class TVst3Component final : public ::vst3::IComponent,
                             public ::vst3::IAudioProcessor,
                             public ::vst3::IProcessContextRequirements,
                             public ::vst3::IConnectionPoint {
 public:
  explicit TVst3Component(const TVst3Product& product);

  // FUnknown. [any thread]
  ::vst3::tresult TARN_VST3_API queryInterface(const ::vst3::TUID iid, void** obj) override;
  ::vst3::uint32 TARN_VST3_API addRef() override { return refs_.add(); }
  ::vst3::uint32 TARN_VST3_API release() override;

  // IPluginBase: the instance is made at the first initialize and kept until the object
  // goes, so that a terminate and initialize keep the state. [user-interface thread; may
  // lock and allocate]
  ::vst3::tresult TARN_VST3_API initialize(::vst3::FUnknown* context) override;
  ::vst3::tresult TARN_VST3_API terminate() override;

  // IComponent. [user-interface thread] setActive(true) may wait for the worker; setState
  // and getState may lock, allocate and read files (a state's response loads in the call),
  // also while the audio thread processes.
  ::vst3::tresult TARN_VST3_API getControllerClassId(::vst3::TUID classId) override;
  ::vst3::tresult TARN_VST3_API setIoMode(::vst3::int32) override {
    return ::vst3::kNotImplemented;
  }
  ::vst3::int32 TARN_VST3_API getBusCount(::vst3::int32 type, ::vst3::int32 dir) override;
  ::vst3::tresult TARN_VST3_API getBusInfo(::vst3::int32 type, ::vst3::int32 dir,
                                           ::vst3::int32 index, ::vst3::BusInfo* bus) override;
  ::vst3::tresult TARN_VST3_API getRoutingInfo(::vst3::RoutingInfo*,
                                               ::vst3::RoutingInfo*) override {
    return ::vst3::kNotImplemented;
  }
  ::vst3::tresult TARN_VST3_API activateBus(::vst3::int32 type, ::vst3::int32 dir,
                                            ::vst3::int32 index, ::vst3::TBool state) override;
  ::vst3::tresult TARN_VST3_API setActive(::vst3::TBool state) override;
  ::vst3::tresult TARN_VST3_API setState(::vst3::IBStream* state) override;
  ::vst3::tresult TARN_VST3_API getState(::vst3::IBStream* state) override;

  // IAudioProcessor. [user-interface thread; may lock, allocate and read files]
  // setupProcessing (a new rate reloads the response); getTailSamples [any non-audio
  // thread; may wait] for the work lock; setProcessing [any thread] atomics only;
  // process [audio thread] no allocation, lock or system call but the one wake of a
  // worker that a change's slow work asks for; the rest atomics only.
  ::vst3::tresult TARN_VST3_API setBusArrangements(::vst3::SpeakerArrangement* inputs,
                                                   ::vst3::int32 numIns,
                                                   ::vst3::SpeakerArrangement* outputs,
                                                   ::vst3::int32 numOuts) override;
  ::vst3::tresult TARN_VST3_API getBusArrangement(::vst3::int32 dir, ::vst3::int32 index,
                                                  ::vst3::SpeakerArrangement* arr) override;
  ::vst3::tresult TARN_VST3_API canProcessSampleSize(::vst3::int32 size) override;
  ::vst3::uint32 TARN_VST3_API getLatencySamples() override;
  ::vst3::tresult TARN_VST3_API setupProcessing(::vst3::ProcessSetup* setup) override;
  ::vst3::tresult TARN_VST3_API setProcessing(::vst3::TBool state) override;
  ::vst3::tresult TARN_VST3_API process(::vst3::ProcessData* data) override;
  ::vst3::uint32 TARN_VST3_API getTailSamples() override;

  // IProcessContextRequirements: a reverb needs no transport. [any thread]
  ::vst3::uint32 TARN_VST3_API getProcessContextRequirements() override { return 0; }

  // IConnectionPoint. [user-interface thread; may allocate] notify loads the user's pick
  // in the call (reads files).
  ::vst3::tresult TARN_VST3_API connect(::vst3::IConnectionPoint* other) override;
  ::vst3::tresult TARN_VST3_API disconnect(::vst3::IConnectionPoint* other) override;
  ::vst3::tresult TARN_VST3_API notify(::vst3::IMessage* message) override;

  // --- for the controller of this module (user-interface thread) -----------------------
  // Null before the first initialize.
  TPluginInstance* instance() { return instance_.get(); }
  const TVst3Product& product() const { return product_; }

 private:
  // What the instance asks of its format.
  class THost final : public TInstanceHost {
   public:
    explicit THost(TVst3Component& owner) : owner_(owner) {}
    // [any thread] The host's process mode: real time, or a render (offline or prefetch)
    // whose slow work is done in the call.
    bool playsInRealTime() override;

   private:
    TVst3Component& owner_;
  };

  ~TVst3Component();
  // [audio thread] Applies a change to the instance when it changes its value.
  void applyChange(std::int32_t index, double normalized);
  // [audio thread] Runs `frames` frames from `offset` on.
  void processRun(::vst3::ProcessData& data, std::int32_t offset, std::int32_t frames);

  TRefCount refs_;
  const TVst3Product& product_;
  THost host_{*this};
  ::vst3::IHostApplication* hostApplication_ = nullptr;  // borrowed from initialize, held
  ::vst3::IConnectionPoint* peer_ = nullptr;             // held while connected
  bool active_ = false;
  std::atomic<::vst3::int32> processMode_{::vst3::kRealtime};
  // Declared last: its worker stops first.
  std::unique_ptr<TPluginInstance> instance_;
};

}  // namespace tarn::vst3
