// TEditorSession: the editor window of one instance, as every format's editor adapter
// holds it. It opens the window the one way all formats share (inside the host's
// window, at its designed size, with every value the host gives, attached to the
// format's TEditorHost and its latency, shown and refreshed at once), hides it,
// destroys it, pumps it from a host's idle calls, and passes on what the format
// tells it (TEditorView) whether a window is open or not.
//
// A host may tell of a change from any thread (VST 2 hosts set parameters from their
// audio and automation threads), while the user-interface thread may be destroying
// the window. The window is released only under the same lock that passing a change
// on holds, so a change never runs into a window being freed, and none starts on it
// after. The window itself is destroyed outside the lock, so a parameter write that
// its destruction may cause cannot deadlock. Passing a change never waits for the
// lock: a change that finds it taken (the user-interface thread opening or closing,
// another thread passing its change) is left pending, and the window's next timer
// tick or idle call reads the values from the host anew. So a host's audio thread is
// never held up by the editor.
//
// The scale the window draws at is the host's where the format tells one (ScaleChanged),
// else the desktop's for the host's window (the back end's desktopScale, and a change of
// it while the window is open), else 1. When the window's size changes while it is open,
// the session asks the format to tell its host (SetOnResize).
//
// Threads: Open, Hide, Close, Idle, SetBeforeTick, SetOnResize, LatencyChanged,
// ScaleChanged, Scale, PixelWidth, PixelHeight and the destructor on the user-interface
// thread; ValueChanged, ValuesChanged and ResponseChanged on any.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "editor/editor_host.h"
#include "editor/editor_window.h"
#include "editor/platform/window_backend.h"

class TEditorSession final : public TEditorView {
 public:
  // `backend` makes the windows (the desktop's, or the headless one in tests).
  TEditorSession(TEditorHost& host, std::unique_ptr<platform::WindowBackend> backend);
  // Destroys a window that still exists.
  ~TEditorSession() override;
  TEditorSession(const TEditorSession&) = delete;
  TEditorSession& operator=(const TEditorSession&) = delete;

  // Makes the window in `parentWindow` unless one exists, then shows it and refreshes it
  // at once. False, with nothing changed, when the window cannot be created.
  bool Open(void* parentWindow);
  void Hide();
  // Destroys the window.
  void Close();
  // Hands over pending changes, then delivers the window's desktop events and a due
  // timer tick (for hosts whose desktop leaves that to their idle calls).
  void Idle();

  // Runs at the start of every timer tick and idle call, before the changes left
  // pending are handed over: a format that learns of some changes only by looking
  // (a counter of its own) looks here and tells the session.
  void SetBeforeTick(std::function<void()> hook) { beforeTick_ = std::move(hook); }

  // Runs when the open window took another size in pixels, with that size: the format
  // asks its host to resize its window where the format has a way.
  void SetOnResize(std::function<void(int width, int height)> hook) {
    onResize_ = std::move(hook);
  }

  // The scale the window draws at (or would, opened in `parentWindow` now), and its
  // size in pixels at that scale.
  double Scale(void* parentWindow = nullptr);
  int PixelWidth(void* parentWindow = nullptr);
  int PixelHeight(void* parentWindow = nullptr);
  // The scale the host told, or 0 while it told none.
  double HostScale() const { return hostScale_; }

  TPluginEditorWindow* Window() const { return window_.get(); }
  platform::WindowBackend& Backend() { return *backend_; }
  // The lock that passing a change holds (tests hold it as another thread would).
  std::unique_lock<std::mutex> HoldWindowLock() { return std::unique_lock<std::mutex>(mutex_); }

  // --- TEditorView ---------------------------------------------------------------------
  void ValueChanged(std::int32_t index, float value) override;
  void ResponseChanged() override;
  void LatencyChanged(std::int32_t samples) override;
  void ScaleChanged(double scale) override;
  // [any thread; never waits] Every value the editor shows anew from the host's Value
  // (a program, a restored state).
  void ValuesChanged();

 private:
  // With mutex_ held.
  void copyValues(TPluginEditorWindow& window);
  // User-interface thread: the changes left pending.
  void handOverPending();

  TEditorHost& host_;
  std::unique_ptr<platform::WindowBackend> backend_;
  std::unique_ptr<TPluginEditorWindow> window_;  // replaced and released under mutex_
  std::mutex mutex_;
  std::atomic<bool> valuesPending_{false};
  std::atomic<bool> responsePending_{false};
  // User-interface thread: the window draws at `scale`, and the format hears of a new
  // size.
  void applyScale(double scale);

  std::function<void()> beforeTick_;
  std::function<void(int, int)> onResize_;
  double hostScale_ = 0.0;  // 0: the host told none
  double desktopScale_ = 0.0;  // 0: not asked yet
};
