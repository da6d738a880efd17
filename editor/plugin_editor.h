// APluginEditor: the editor object that the host reaches through the editor opcodes.
// It creates the editor window inside the host's window, reports its size, hides and
// destroys it, copies the plug-in's parameter cells into the window's mirror when the
// window opens and whenever the plug-in asks for an update, and keeps the plug-in's
// `editorClosed` flag.
//
// The window is released only under the same lock that a mirror copy holds, so a copy
// from a host thread never runs into a window being freed, and none starts on it after.
// The window itself is destroyed outside the lock, so a parameter write that its
// destruction may cause cannot deadlock.
//
// Threads: getRect, open, close and idle on the user-interface thread; update on any
// thread that sets a parameter.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "editor/editor_window.h"
#include "editor/platform/window_backend.h"
#include "host/audioeffect.h"

class APlugin;

// createEditorBridge (declared with APlugin, called by its constructor) makes an
// APluginEditor on the desktop's back end; the window is created only at open.

class APluginEditor : public AEffEditor {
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
  // Any thread: the mirror copy, when the editor is open.
  void update() override;

  // User-interface thread; for tests and diagnostics.
  std::int32_t openCount() const { return openCount_; }
  TPluginEditorWindow* window() const { return window_.get(); }
  void* parentWindow() const { return parentWindow_; }
  platform::WindowBackend& backend() { return *backend_; }

 private:
  void copyMirror(TPluginEditorWindow& window);  // holds windowMutex_
  void releaseWindow();

  APlugin& plugin_;
  std::unique_ptr<platform::WindowBackend> backend_;
  vst2::ERect rect_{};
  std::int32_t openCount_ = 0;
  std::unique_ptr<TPluginEditorWindow> window_;
  void* parentWindow_ = nullptr;
  std::mutex windowMutex_;
};
