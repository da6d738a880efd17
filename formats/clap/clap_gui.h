// The CLAP editor: the editor window (the same window code and pixels as the VST 2
// editor) embedded in the host's window, X11 on Linux, Win32 on Windows. Its size is the
// designed 736 x 464 at the scale in force: the host's (set_scale), else the desktop's;
// the user cannot resize it (can_resize is false), and a size the window takes by itself
// (the desktop's scale changed) is asked of the host (request_resize).
//
// How the window is driven on Linux, where nothing delivers its X events and timer by
// itself:
// - a host with timer-support calls on_timer every 30 ms: the window's events, its
//   100 ms timer when due, and the file dialog's progress (TPluginEditorWindow::Pump);
// - a host with posix-fd-support also watches the window's X connection, and the events
//   are delivered as soon as they arrive;
// - a host with neither (the format's validator, some minimal hosts): a ticker thread of
//   the editor asks the host every 30 ms for a main-thread callback
//   (clap_host.request_callback, which CLAP allows from any thread), and on_main_thread
//   pumps the window. The ticker touches neither X nor the window: every X call stays on
//   the host's main thread, where the window was made.
// On Windows the window's own timer and the host's message loop drive it.
//
// How the window reaches the instance: the editor session (editor/editor_session.h)
// opens and holds it. Values the user sets go to the instance at once and to the host as
// events of the next process or flush call (with a request for a flush); a value the host
// changes is passed on to the session from the thread that applied it (valueChanged,
// which never waits), a loaded state and a loaded response likewise. A pick in the editor
// loads in the call and marks the project changed.
//
// The editor object lives from the gui's first create until the instance is destroyed
// (the gui's destroy closes the window only), so that the audio thread may pass values
// on to it without racing a destroy.
//
// Threads: the host's main thread, but the ticker and the operations marked [any].
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "editor/editor_host.h"
#include "editor/editor_session.h"
#include "formats/clap/clap_abi.h"

namespace tarn::clap {

class TClapPlugin;

class TClapEditor final : private TEditorHost {
 public:
  // How often the host wakes the editor.
  static constexpr std::uint32_t kPeriodMs = 30;

  // [main] No window yet: set_parent makes it.
  explicit TClapEditor(TClapPlugin& plugin);
  // [main] close().
  ~TClapEditor() override;
  TClapEditor(const TClapEditor&) = delete;
  TClapEditor& operator=(const TClapEditor&) = delete;

  // [main] The gui's create and destroy: destroy unregisters what the editor registered
  // with the host, stops the ticker and frees the window.
  bool created() const { return created_; }
  void create() { created_ = true; }
  void close();
  // [main] The window as a child of the host's window; false when it cannot be made.
  bool setParent(const clap_window_t& parent);
  bool show();
  bool hide();
  // [main] The host's scale (physical pixels per designed pixel), and the window's size
  // in pixels at the scale in force: the host's, else the desktop's.
  bool setScale(double scale);
  void size(std::uint32_t& width, std::uint32_t& height);
  // [main] The host's wakes.
  void onTimer(clap_id id);
  void onFd(int fd, std::uint32_t flags);
  void onMainThread();
  // [any; never waits] What the window shows changed: a value the host set, every value
  // (a state), the response.
  void valueChanged(std::int32_t index, float value) { session_.ValueChanged(index, value); }
  void valuesChanged() { session_.ValuesChanged(); }
  void responseChanged() { session_.ResponseChanged(); }

  // [main] For tests and diagnostics.
  TPluginEditorWindow* window() const { return session_.Window(); }
  bool usesHostTimer() const { return timerRegistered_; }
  bool usesHostFd() const { return fdRegistered_; }
  bool usesTicker() const { return ticker_.joinable(); }

 private:
  // TEditorHost, for the window.
  Format PluginFormat() override { return Format::clap; }
  float Value(std::int32_t index) override;
  void SetValueByUser(std::int32_t index, float value) override;
  Meters TakeMeters() override;
  LoadOutcome LoadResponse(const std::string& path, TPluginInstance::LoadReport& report) override;
  std::string ResponsePath() override;
  bool ResponseFoundElsewhere() override;
  TPluginInstance::LoadProblem ResponseProblem() override;
  std::int32_t Latency() override;
  void HoldPreparation(bool hold) override;
  void PrepareNow() override;
  std::optional<TResponseViewLock> LockResponseView() override;
  std::int32_t PreparationCount() override;

  void startTicker();
  void stopTicker();

  TClapPlugin& plugin_;
  TEditorSession session_;
  bool created_ = false;
  void* parent_ = nullptr;
  clap_id timerId_ = CLAP_INVALID_ID;
  bool timerRegistered_ = false;
  int fd_ = -1;
  bool fdRegistered_ = false;

  // The ticker: asks for a main-thread callback while the window exists, one at a time.
  std::thread ticker_;
  std::mutex tickerMutex_;
  std::condition_variable tickerWake_;
  bool tickerStop_ = false;
};

// [any] The editor's extension tables (gui; on Linux timer-support and
// posix-fd-support), null for other ids.
const void* editorExtension(const char* id);

}  // namespace tarn::clap
