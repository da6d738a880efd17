// APluginEditor: the editor object that the host reaches through the editor opcodes.
// It creates the editor window inside the host's window, reports its size, hides and
// destroys it, copies the plug-in's parameter cells into the window's mirror when the
// window opens and whenever the plug-in asks for an update, and keeps the plug-in's
// `editorClosed` flag.
//
// The window is released only under the same lock that a mirror copy holds, so a copy
// from a host thread never runs into a window being freed, and none starts on it after.
// The window itself is destroyed outside the lock, so a parameter write that its
// destruction may cause cannot deadlock. A copy never waits for the lock: a set that
// finds it taken (the user-interface thread copying, opening or closing) marks the copy
// pending, and the window's next timer tick or idle call makes it. So a host's audio
// thread, which sets parameters while automation plays, is never held up by the editor.
//
// Threads: getRect, open, close and idle on the user-interface thread; update on any
// thread that sets a parameter.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "editor/editor_host.h"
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
  // User-interface thread. Answers false, and changes nothing, when the window cannot
  // be created in `parentWindow`.
  bool open(void* parentWindow) override;
  // User-interface thread.
  void close() override;
  // User-interface thread: delivers the window's desktop events and timer ticks where
  // the desktop leaves that to the host's idle calls.
  void idle() override;
  // [any thread; never waits] The mirror copy, when the editor is open; left pending
  // for the user-interface thread when another thread holds the window's lock.
  void update() override;

  // User-interface thread; for tests and diagnostics.
  std::int32_t openCount() const { return openCount_; }
  TPluginEditorWindow* window() const { return window_.get(); }
  void* parentWindow() const { return parentWindow_; }
  platform::WindowBackend& backend() { return *backend_; }
  // The window's lock, held as the user-interface thread holds it while it copies.
  std::unique_lock<std::mutex> holdWindowLock() { return std::unique_lock<std::mutex>(windowMutex_); }

 private:
  // TEditorHost, for the window: the plug-in's operations, a value set as the
  // user's gesture being setParameterAutomated.
  Format PluginFormat() override { return Format::vst2; }
  void SetValueByUser(std::int32_t index, float value) override;
  Meters TakeMeters() override;
  LoadOutcome LoadResponse(const std::string& path, TPluginInstance::LoadReport& report) override;
  std::string ResponseName() override;
  std::uint64_t ResponseSerial() override;
  bool ResponseFoundElsewhere() override;
  std::int32_t Latency() override;
  void HoldPreparation(bool hold) override;
  void PrepareNow() override;
  const TWAVfile* Store() override;

  void copyMirror(TPluginEditorWindow& window);  // holds windowMutex_
  // User-interface thread: makes a copy that update() left pending.
  void copyPendingMirror();
  void releaseWindow();

  APlugin& plugin_;
  std::unique_ptr<platform::WindowBackend> backend_;
  vst2::ERect rect_{};
  std::int32_t openCount_ = 0;
  std::unique_ptr<TPluginEditorWindow> window_;
  void* parentWindow_ = nullptr;
  std::mutex windowMutex_;
  std::atomic<bool> copyPending_{false};
};

// [user-interface thread] The EditorFactory that the entry hands every instance:
// an APluginEditor on the desktop's back end; the window is created only at open.
AEffEditor* createEditorBridge(APlugin& plugin);
