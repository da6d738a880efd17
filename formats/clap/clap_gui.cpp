/*
 * Answers the host's CLAP window calls and ties the editor window to its plug-in instance. Calls
 * enter through the free functions in the tables, which look up the instance's TClapEditor; that
 * drives session_, which reaches values, meters and responses through the TEditorHost methods at
 * the end. A host creates first, then sets a parent, and only then can the window be shown.
 * Outside Windows, setParent also arranges regular idle calls, from a host timer or else from a
 * ticker thread that requests main-thread callbacks. close() takes all of this down but leaves the
 * object usable for another create.
 */
#include "formats/clap/clap_gui.h"

#include <chrono>
#include <cstring>
#include <exception>

#include "dsp/wavfile.h"
#include "editor/editor_window.h"
#include "editor/platform/window_backend.h"
#include "formats/clap/clap_params.h"
#include "formats/clap/clap_plugin.h"

namespace tarn::clap {

namespace {

#if defined(_WIN32)
constexpr const char* kApi = CLAP_WINDOW_API_WIN32;
#else
constexpr const char* kApi = CLAP_WINDOW_API_X11;
#endif

TClapPlugin* self(const clap_plugin_t* p) { return TClapPlugin::from(p); }
TClapEditor* editorOf(const clap_plugin_t* p) { return self(p)->editor(); }

// guiCreate applies the same test, so a floating window or another platform's API is refused there
// too.
bool TARN_CLAP_ABI guiSupported(const clap_plugin_t*, const char* api, bool floating) {
  return api && !floating && std::strcmp(api, kApi) == 0;
}
bool TARN_CLAP_ABI guiPreferred(const clap_plugin_t*, const char** api, bool* floating) {
  if (!api || !floating) return false;
  *api = kApi;
  *floating = false;
  return true;
}
// The editor is made on the first call and reused afterwards. A second create without a destroy
// between them returns false. Exceptions become false because they must not cross the C interface
// into the host.
bool TARN_CLAP_ABI guiCreate(const clap_plugin_t* p, const char* api, bool floating) {
  if (!guiSupported(p, api, floating)) return false;
  try {
    if (!editorOf(p)) self(p)->setEditor(std::make_unique<TClapEditor>(*self(p)));
    if (editorOf(p)->created()) return false;
    editorOf(p)->create();
    return true;
  } catch (...) {
    return false;
  }
}
void TARN_CLAP_ABI guiDestroy(const clap_plugin_t* p) {
  if (TClapEditor* e = editorOf(p)) e->close();
}
// The window does not scale yet: the host scales it, or shows it as it is.
bool TARN_CLAP_ABI guiSetScale(const clap_plugin_t* p, double scale) {
  TClapEditor* e = editorOf(p);
  return e && e->created() && e->setScale(scale);
}
bool TARN_CLAP_ABI guiGetSize(const clap_plugin_t* p, std::uint32_t* w, std::uint32_t* h) {
  if (!editorOf(p) || !editorOf(p)->created() || !w || !h) return false;
  editorOf(p)->size(*w, *h);
  return true;
}
bool TARN_CLAP_ABI guiCanResize(const clap_plugin_t*) { return false; }
// Hints a host may ask for even of a window it cannot resize: none of it resizes.
bool TARN_CLAP_ABI guiResizeHints(const clap_plugin_t*, clap_gui_resize_hints_t* hints) {
  if (!hints) return false;
  *hints = {false, false, false, 0, 0};
  return true;
}
bool TARN_CLAP_ABI guiAdjustSize(const clap_plugin_t*, std::uint32_t*, std::uint32_t*) {
  return false;
}
// The size is fixed from the host's side, so only the current one is accepted: for an 800 by 600
// window, 800 by 600 returns true and 801 by 600 false.
bool TARN_CLAP_ABI guiSetSize(const clap_plugin_t* p, std::uint32_t w, std::uint32_t h) {
  TClapEditor* e = editorOf(p);
  if (!e || !e->created()) return false;
  std::uint32_t width = 0, height = 0;
  e->size(width, height);
  return w == width && h == height;
}
bool TARN_CLAP_ABI guiSetParent(const clap_plugin_t* p, const clap_window_t* window) {
  TClapEditor* e = editorOf(p);
  // The api string must match before setParent reads the window handle, because the handle is a
  // union whose valid member depends on it.
  if (!e || !e->created() || !window || !window->api || std::strcmp(window->api, kApi) != 0)
    return false;
  try {
    return e->setParent(*window);
  } catch (...) {
    return false;
  }
}
bool TARN_CLAP_ABI guiSetTransient(const clap_plugin_t*, const clap_window_t*) { return false; }
void TARN_CLAP_ABI guiSuggestTitle(const clap_plugin_t*, const char*) {}
bool TARN_CLAP_ABI guiShow(const clap_plugin_t* p) {
  TClapEditor* e = editorOf(p);
  return e && e->created() && e->show();
}
bool TARN_CLAP_ABI guiHide(const clap_plugin_t* p) {
  TClapEditor* e = editorOf(p);
  return e && e->created() && e->hide();
}

const clap_plugin_gui_t kGui{guiSupported,    guiPreferred, guiCreate,    guiDestroy,
                             guiSetScale,     guiGetSize,   guiCanResize, guiResizeHints,
                             guiAdjustSize,   guiSetSize,   guiSetParent, guiSetTransient,
                             guiSuggestTitle, guiShow,      guiHide};

#if !defined(_WIN32)
void TARN_CLAP_ABI timerTick(const clap_plugin_t* p, clap_id id) {
  if (TClapEditor* e = editorOf(p)) e->onTimer(id);
}
void TARN_CLAP_ABI fdReady(const clap_plugin_t* p, int fd, std::uint32_t flags) {
  if (TClapEditor* e = editorOf(p)) e->onFd(fd, flags);
}
const clap_plugin_timer_support_t kTimer{timerTick};
const clap_plugin_posix_fd_support_t kFd{fdReady};
#endif

}  // namespace

// The id goes straight to strcmp, so it must not be null. An unknown id gives null.
const void* editorExtension(const char* id) {
  if (std::strcmp(id, CLAP_EXT_GUI) == 0) return &kGui;
#if !defined(_WIN32)
  if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) return &kTimer;
  if (std::strcmp(id, CLAP_EXT_POSIX_FD_SUPPORT) == 0) return &kFd;
#endif
  return nullptr;
}

// --- the editor ------------------------------------------------------------------------

TClapEditor::TClapEditor(TClapPlugin& plugin)
    : plugin_(plugin),
      session_(static_cast<TEditorHost&>(*this), platform::createDesktopBackend()) {
  // A window that takes another size while open (the desktop's scale changed) asks the
  // host to follow.
  session_.SetOnResize([this](int width, int height) {
    const auto& ext = plugin_.hostExtensions();
    if (ext.gui && ext.gui->request_resize)
      ext.gui->request_resize(plugin_.host(), static_cast<std::uint32_t>(width),
                              static_cast<std::uint32_t>(height));
  });
}

bool TClapEditor::setScale(double scale) {
  // Written as a negated range so that NaN, which fails every comparison, is refused along with 0,
  // negatives and anything above 16.
  if (!(scale > 0.0 && scale <= 16.0)) return false;
  session_.ScaleChanged(scale);
  return true;
}

void TClapEditor::size(std::uint32_t& width, std::uint32_t& height) {
  width = static_cast<std::uint32_t>(session_.PixelWidth(parent_));
  height = static_cast<std::uint32_t>(session_.PixelHeight(parent_));
}

// Closing joins the ticker thread, which uses this object; destroying a std::thread that is still
// joinable would end the process.
TClapEditor::~TClapEditor() { close(); }

bool TClapEditor::setParent(const clap_window_t& parent) {
#if defined(_WIN32)
  void* const handle = parent.win32;
#else
  // An X11 window is an integer id, not an address; it is only carried in the pointer, and id 0
  // becomes null and is refused below.
  void* const handle = reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent.x11));
#endif
  if (!handle) return false;
  // Another parent: the window is made anew in it.
  if (session_.Window() && handle != parent_) session_.Close();
  if (!session_.Open(handle)) return false;
  parent_ = handle;

#if !defined(_WIN32)
  const clap_host_t* host = plugin_.host();
  const auto& ext = plugin_.hostExtensions();
  if (!timerRegistered_ && ext.timer && ext.timer->register_timer)
    timerRegistered_ = ext.timer->register_timer(host, kPeriodMs, &timerId_);
  const int fd = session_.Window()->Native().eventFd();
  // A new window can bring a new descriptor. If fd_ is 12 and the new one is 15, 12 is
  // unregistered here and 15 registered below. This must come before fd_ is overwritten, as fd_ is
  // the only record of what the host watches.
  if (fdRegistered_ && fd != fd_ && ext.posixFd->unregister_fd) {
    ext.posixFd->unregister_fd(host, fd_);
    fdRegistered_ = false;
  }
  if (!fdRegistered_ && fd >= 0 && ext.posixFd && ext.posixFd->register_fd)
    fdRegistered_ = ext.posixFd->register_fd(host, fd, CLAP_POSIX_FD_READ);
  fd_ = fd;
  // Fallback for a host that has no timer support or refused the timer. Repeated calls are
  // harmless, since startTicker returns if the thread already exists.
  if (!timerRegistered_) startTicker();
#endif
  return true;
}

// Fails until setParent has succeeded once, because parent_ is null before that and again after
// close().
bool TClapEditor::show() { return parent_ && session_.Open(parent_); }

bool TClapEditor::hide() {
  if (!session_.Window()) return false;
  session_.Hide();
  return true;
}

// The ticker stops first, so no more callbacks are requested during teardown. The host lets go of
// the timer and descriptor before the session closes the window they serve. A second call finds
// the flags cleared and unregisters nothing.
void TClapEditor::close() {
  stopTicker();
  const clap_host_t* host = plugin_.host();
  const auto& ext = plugin_.hostExtensions();
  if (timerRegistered_ && ext.timer && ext.timer->unregister_timer)
    ext.timer->unregister_timer(host, timerId_);
  if (fdRegistered_ && ext.posixFd && ext.posixFd->unregister_fd)
    ext.posixFd->unregister_fd(host, fd_);
  timerRegistered_ = fdRegistered_ = false;
  timerId_ = CLAP_INVALID_ID;
  fd_ = -1;
  session_.Close();
  parent_ = nullptr;
  created_ = false;
}

void TClapEditor::onTimer(clap_id id) {
  // A tick that arrives after close() finds timerRegistered_ false and is ignored.
  if (timerRegistered_ && id == timerId_) session_.Idle();
}

void TClapEditor::onFd(int fd, std::uint32_t) {
  if (session_.Window() && fdRegistered_ && fd == fd_) session_.Window()->Native().pumpEvents();
}

// The ticker thread never touches the session itself; it only asks the host for this call, so Idle
// runs on the main thread.
void TClapEditor::onMainThread() {
  if (usesTicker()) session_.Idle();
}

void TClapEditor::startTicker() {
  if (ticker_.joinable()) return;
  // No ticker thread exists at this point, so the flag can be written without the mutex.
  tickerStop_ = false;
  const clap_host_t* host = plugin_.host();
  if (!host->request_callback) return;
  ticker_ = std::thread([this, host] {
    std::unique_lock<std::mutex> lock(tickerMutex_);
    // wait_for returns the predicate's value: false after a full period, which requests a
    // callback, and true once stop is set, which ends the loop. A stop set before the wait begins
    // is seen at once.
    while (!tickerWake_.wait_for(lock, std::chrono::milliseconds(kPeriodMs),
                                 [this] { return tickerStop_; }))
      host->request_callback(host);
  });
}

void TClapEditor::stopTicker() {
  if (!ticker_.joinable()) return;
  {
    // Setting the flag under the mutex keeps the notification from falling between the thread's
    // check and its sleep. The inner scope releases the lock before join, since the thread must
    // take it again to finish.
    std::lock_guard<std::mutex> lock(tickerMutex_);
    tickerStop_ = true;
  }
  tickerWake_.notify_all();
  ticker_.join();
}

// --- what the window asks of the instance ----------------------------------------------

float TClapEditor::Value(std::int32_t index) { return plugin_.instance().value(index); }

void TClapEditor::SetValueByUser(std::int32_t index, float value) {
  plugin_.setValueByUser(index, value, true, true);
}

TEditorHost::Meters TClapEditor::TakeMeters() { return plugin_.instance().takeMeters(); }

LoadOutcome TClapEditor::LoadResponse(const std::string& path,
                                      TPluginInstance::LoadReport& report) {
  const LoadOutcome outcome = plugin_.instance().loadResponse(path, true, &report);
  // Only a successful load marks the project as changed; any other outcome just goes back to the
  // caller with the report.
  if (outcome == LoadOutcome::Loaded) plugin_.projectChanged();
  return outcome;
}

std::string TClapEditor::ResponsePath() {
  TPluginInstance& instance = plugin_.instance();
  return instance.listedPath(instance.projectPath());
}

bool TClapEditor::ResponseFoundElsewhere() { return plugin_.instance().foundElsewhere(); }

TPluginInstance::LoadProblem TClapEditor::ResponseProblem() {
  return plugin_.instance().lastProblem();
}

std::int32_t TClapEditor::Latency() { return plugin_.instance().latency(); }

void TClapEditor::HoldPreparation(bool hold) {
  if (hold)
    plugin_.instance().holdPreparation();
  else
    plugin_.instance().releasePreparation();
}

void TClapEditor::PrepareNow() { plugin_.instance().prepareResponse(); }

std::optional<TResponseViewLock> TClapEditor::LockResponseView() {
  return plugin_.instance().store().LockView();
}

std::int32_t TClapEditor::PreparationCount() {
  return plugin_.instance().store().preparationCount.load(std::memory_order_acquire);
}

}  // namespace tarn::clap
