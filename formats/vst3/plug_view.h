// The editor as a VST 3 view: the editor window (the same window and pixels as the
// VST 2 editor) as a child of the host's window, 736 x 464 at its scale.
//
// - Linux: the parent is an X11 window id. The window's X connection and its 100 ms
//   timer run from the host's run loop (IRunLoop, from the frame or the factory's host
//   context): the connection's descriptor is registered as an event handler and the
//   timer as a timer handler, so that only the host's thread touches X. Without a run
//   loop the window shows what it had when it opened and takes no input.
// - Windows: the parent is an HWND; the window's messages and timer come from Windows.
// - The size is the designed one at the editor's scale: the host's content scale where
//   it tells one (IPlugViewContentScaleSupport), else the desktop's. canResize says no,
//   a size constraint is answered with that size, and a new scale asks the frame to
//   resize the view.
//
// What the window asks (TEditorHost) the controller answers: values as gestures, the
// instance's meters, waveform and loads through the controller's link.
//
// Threads: everything on the host's user-interface thread; FUnknown on any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "editor/editor_host.h"
#include "formats/vst3/com.h"
#include "formats/vst3/vst3.h"

class TEditorSession;
class TPluginEditorWindow;

namespace tarn::vst3 {

class TVst3Controller;

class TVst3PlugView final : public ::vst3::IPlugView,
                            public ::vst3::IPlugViewContentScaleSupport,
#if !defined(_WIN32)
                            public ::vst3::IEventHandler,
                            public ::vst3::ITimerHandler,
#endif
                            private TEditorHost {
 public:
  static constexpr int kWidth = 736;
  static constexpr int kHeight = 464;

  // Holds a reference to the controller for its whole life.
  explicit TVst3PlugView(TVst3Controller& controller);

  // FUnknown. [any thread]
  ::vst3::tresult TARN_VST3_API queryInterface(const ::vst3::TUID iid, void** obj) override;
  ::vst3::uint32 TARN_VST3_API addRef() override { return refs_.add(); }
  ::vst3::uint32 TARN_VST3_API release() override;

  // IPlugView. [user-interface thread; may allocate] attached opens the window.
  ::vst3::tresult TARN_VST3_API isPlatformTypeSupported(::vst3::FIDString type) override;
  ::vst3::tresult TARN_VST3_API attached(void* parent, ::vst3::FIDString type) override;
  ::vst3::tresult TARN_VST3_API removed() override;
  ::vst3::tresult TARN_VST3_API onWheel(float) override { return ::vst3::kResultFalse; }
  // A key the host passes on: the file list's keys.
  ::vst3::tresult TARN_VST3_API onKeyDown(::vst3::char16, ::vst3::int16 keyCode,
                                          ::vst3::int16) override;
  ::vst3::tresult TARN_VST3_API onKeyUp(::vst3::char16, ::vst3::int16, ::vst3::int16) override {
    return ::vst3::kResultFalse;
  }
  ::vst3::tresult TARN_VST3_API getSize(::vst3::ViewRect* size) override;
  ::vst3::tresult TARN_VST3_API onSize(::vst3::ViewRect* newSize) override;
  ::vst3::tresult TARN_VST3_API onFocus(::vst3::TBool) override { return ::vst3::kResultOk; }
  ::vst3::tresult TARN_VST3_API setFrame(::vst3::IPlugFrame* frame) override;
  ::vst3::tresult TARN_VST3_API canResize() override { return ::vst3::kResultFalse; }
  ::vst3::tresult TARN_VST3_API checkSizeConstraint(::vst3::ViewRect* rect) override;

  // IPlugViewContentScaleSupport. [user-interface thread]
  ::vst3::tresult TARN_VST3_API setContentScaleFactor(float factor) override;

#if !defined(_WIN32)
  // IEventHandler: the X connection has something to read. [user-interface thread]
  void TARN_VST3_API onFDIsSet(int fd) override;
  // ITimerHandler: the editor's timer. [user-interface thread]
  void TARN_VST3_API onTimer() override;
#endif

  // The controller's value of a table index changed (the host, a state): the controls
  // show it at the next tick.
  void valueChanged(std::int32_t index, float value);
  // For tests: the window while attached.
  TPluginEditorWindow* window() const;

 private:
  ~TVst3PlugView() override;
  void closeWindow();
  // The session, made when first needed (the size asked before the view is attached).
  TEditorSession& session();

  // TEditorHost. [user-interface thread; LoadResponse may lock, allocate and read files]
  Format PluginFormat() override { return Format::vst3; }
  float Value(std::int32_t index) override;
  void SetValueByUser(std::int32_t index, float value) override;
  Meters TakeMeters() override;
  LoadOutcome LoadResponse(const std::string& path, TPluginInstance::LoadReport& report) override;
  std::string ResponsePath() override;
  std::int32_t Latency() override;
  bool ResponseFoundElsewhere() override;
  TPluginInstance::LoadProblem ResponseProblem() override;
  // Values reach the processor in the host's next process call, all at once, and it
  // prepares them in one go: nothing to hold here.
  void HoldPreparation(bool) override {}
  void PrepareNow() override {}
  std::optional<TResponseViewLock> LockResponseView() override;
  std::int32_t PreparationCount() override;
  // Tells the session when the response in force or the state's path may have changed.
  void checkResponse();

  TRefCount refs_;
  TVst3Controller& controller_;
  ::vst3::IPlugFrame* frame_ = nullptr;  // held
#if !defined(_WIN32)
  ::vst3::IRunLoop* runLoop_ = nullptr;  // held while attached
  bool eventsRegistered_ = false;
  bool timerRegistered_ = false;
#endif
  std::uint64_t responseSerial_ = 0;
  std::int32_t tailDelay_ = -1;
  float contentScale_ = 0.0f;  // the host's, 0 while it told none
  std::unique_ptr<TEditorSession> session_;
};

}  // namespace tarn::vst3
