// APluginEditor: the editor object that the host reaches through the editor opcodes.
// It translates them for the editor session (editor/editor_session.h), which creates
// the window inside the host's window, hides and destroys it; it reports the size,
// keeps the plug-in's `editorClosed` flag and the count of opens, tells the session of
// every change the plug-in asks it to show, and answers the window's questions
// (TEditorHost) from the plug-in: a value set as the user's gesture is
// setParameterAutomated, the response's path is the file-name cells' (or where the
// instance found the response).
//
// A host's thread that sets a parameter never waits for the editor: the session
// passes the change on without waiting, or leaves it for the window's next tick.
//
// Threads: getRect, open, close and idle on the user-interface thread; update on any
// thread that sets a parameter.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "editor/editor_host.h"
#include "editor/editor_session.h"
#include "editor/editor_window.h"
#include "editor/platform/window_backend.h"
#include "formats/vst2/audioeffect.h"

class APlugin;

class APluginEditor : public AEffEditor, private TEditorHost {
 public:
  // User-interface thread. `backend` makes the windows (the desktop's, or the headless
  // one in tests).
  APluginEditor(APlugin& plugin, std::unique_ptr<platform::WindowBackend> backend);
  // User-interface thread. Frees a window that still exists and marks the editor closed.
  ~APluginEditor() override;

  // User-interface thread: the window's client size, or 432 x 360 while none exists.
  bool getRect(vst2::ERect** rect) override;
  std::int32_t onKeyDown(std::int32_t character, std::int32_t virtualKey) override;
  // User-interface thread. Answers false, and changes nothing, when the window cannot
  // be created in `parentWindow`.
  bool open(void* parentWindow) override;
  // User-interface thread.
  void close() override;
  // User-interface thread: delivers the window's desktop events and timer ticks where
  // the desktop leaves that to the host's idle calls.
  void idle() override;
  // [any thread; never waits] Every value and the response's path anew, when the editor
  // is open.
  void update() override;

  // User-interface thread; for tests and diagnostics.
  std::int32_t openCount() const { return openCount_; }
  TPluginEditorWindow* window() const { return session_.Window(); }
  void* parentWindow() const { return parentWindow_; }
  platform::WindowBackend& backend() { return session_.Backend(); }
  // The window's lock, held as a host thread holds it while it passes a change on.
  std::unique_lock<std::mutex> holdWindowLock() { return session_.HoldWindowLock(); }

 private:
  // audioMasterSizeWindow with the window's size in pixels.
  void askHostToResize(int width, int height);
  // TEditorHost, for the window.
  Format PluginFormat() override { return Format::vst2; }
  float Value(std::int32_t index) override;
  void SetValueByUser(std::int32_t index, float value) override;
  Meters TakeMeters() override;
  LoadOutcome LoadResponse(const std::string& path, TPluginInstance::LoadReport& report) override;
  std::string ResponsePath() override;
  bool ResponseFoundElsewhere() override;
  std::int32_t Latency() override;
  bool NearestSampleRates() override;
  void HoldPreparation(bool hold) override;
  void PrepareNow() override;
  std::optional<TResponseViewLock> LockResponseView() override;
  std::int32_t PreparationCount() override;

  // [any thread] Changes whenever the response in force or the cells' name may have.
  std::uint64_t responseSerial() const;

  APlugin& plugin_;
  vst2::ERect rect_{};
  std::int32_t openCount_ = 0;
  void* parentWindow_ = nullptr;
  // [any thread] The serial the window was last told of.
  std::atomic<std::uint64_t> toldSerial_{0};
  TEditorSession session_;
};

// [user-interface thread] The EditorFactory that the entry hands every instance:
// an APluginEditor on the desktop's back end; the window is created only at open.
AEffEditor* createEditorBridge(APlugin& plugin);
