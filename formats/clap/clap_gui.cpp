#include "formats/clap/clap_gui.h"

#include <chrono>
#include <cstring>
#include <exception>

#include "dsp/wavfile.h"
#include "editor/editor_window.h"
#include "editor/platform/window_backend.h"
#include "formats/clap/clap_plugin.h"
#include "formats/clap/clap_params.h"

namespace tarn::clap {

namespace {

#if defined(_WIN32)
constexpr const char* kApi = CLAP_WINDOW_API_WIN32;
#else
constexpr const char* kApi = CLAP_WINDOW_API_X11;
#endif

TClapPlugin* self(const clap_plugin_t* p) { return TClapPlugin::from(p); }
TClapEditor* editorOf(const clap_plugin_t* p) { return self(p)->editor(); }

bool TARN_CLAP_ABI guiSupported(const clap_plugin_t*, const char* api, bool floating) {
  return api && !floating && std::strcmp(api, kApi) == 0;
}
bool TARN_CLAP_ABI guiPreferred(const clap_plugin_t*, const char** api, bool* floating) {
  if (!api || !floating) return false;
  *api = kApi;
  *floating = false;
  return true;
}
bool TARN_CLAP_ABI guiCreate(const clap_plugin_t* p, const char* api, bool floating) {
  if (!guiSupported(p, api, floating) || editorOf(p)) return false;
  try {
    self(p)->setEditor(std::make_unique<TClapEditor>(*self(p)));
    return true;
  } catch (...) {
    return false;
  }
}
void TARN_CLAP_ABI guiDestroy(const clap_plugin_t* p) { self(p)->setEditor(nullptr); }
// The window does not scale yet: the host scales it, or shows it as it is.
bool TARN_CLAP_ABI guiSetScale(const clap_plugin_t*, double) { return false; }
bool TARN_CLAP_ABI guiGetSize(const clap_plugin_t* p, std::uint32_t* w, std::uint32_t* h) {
  if (!editorOf(p) || !w || !h) return false;
  *w = TClapEditor::kWidth;
  *h = TClapEditor::kHeight;
  return true;
}
bool TARN_CLAP_ABI guiCanResize(const clap_plugin_t*) { return false; }
bool TARN_CLAP_ABI guiResizeHints(const clap_plugin_t*, clap_gui_resize_hints_t*) {
  return false;
}
bool TARN_CLAP_ABI guiAdjustSize(const clap_plugin_t*, std::uint32_t*, std::uint32_t*) {
  return false;
}
bool TARN_CLAP_ABI guiSetSize(const clap_plugin_t*, std::uint32_t w, std::uint32_t h) {
  return w == TClapEditor::kWidth && h == TClapEditor::kHeight;
}
bool TARN_CLAP_ABI guiSetParent(const clap_plugin_t* p, const clap_window_t* window) {
  TClapEditor* e = editorOf(p);
  if (!e || !window || !window->api || std::strcmp(window->api, kApi) != 0) return false;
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
  return e && e->show();
}
bool TARN_CLAP_ABI guiHide(const clap_plugin_t* p) {
  TClapEditor* e = editorOf(p);
  return e && e->hide();
}

const clap_plugin_gui_t kGui{guiSupported,    guiPreferred,  guiCreate,      guiDestroy,
                             guiSetScale,     guiGetSize,    guiCanResize,   guiResizeHints,
                             guiAdjustSize,   guiSetSize,    guiSetParent,   guiSetTransient,
                             guiSuggestTitle, guiShow,       guiHide};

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
    : plugin_(plugin), backend_(platform::createDesktopBackend()) {}

TClapEditor::~TClapEditor() { releaseWindow(); }

bool TClapEditor::setParent(const clap_window_t& parent) {
  releaseWindow();
#if defined(_WIN32)
  void* const handle = parent.win32;
#else
  void* const handle = reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent.x11));
#endif
  if (!handle) return false;
  window_ = std::make_unique<TPluginEditorWindow>(*backend_, handle);
  window_->SetBounds(0, 0, TPluginEditorWindow::kDesignedWidth,
                     TPluginEditorWindow::kDesignedHeight);
  copyMirror();
  window_->SetHost(this);
  window_->SetBeforeTick([this] { copyMirror(); });
  window_->ProcessPaints();

#if !defined(_WIN32)
  const clap_host_t* host = plugin_.host();
  const auto& ext = plugin_.hostExtensions();
  if (ext.timer && ext.timer->register_timer)
    timerRegistered_ = ext.timer->register_timer(host, kPeriodMs, &timerId_);
  fd_ = window_->Native().eventFd();
  if (fd_ >= 0 && ext.posixFd && ext.posixFd->register_fd)
    fdRegistered_ = ext.posixFd->register_fd(host, fd_, CLAP_POSIX_FD_READ);
  if (!timerRegistered_) startTicker();
#endif
  return true;
}

bool TClapEditor::show() {
  if (!window_) return false;
  window_->Show();
  window_->updaterTimer(nullptr);
  return true;
}

bool TClapEditor::hide() {
  if (!window_) return false;
  window_->Hide();
  return true;
}

void TClapEditor::releaseWindow() {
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
  window_.reset();
}

void TClapEditor::pump() {
  if (window_) window_->Pump();
}

void TClapEditor::onTimer(clap_id id) {
  if (timerRegistered_ && id == timerId_) pump();
}

void TClapEditor::onFd(int fd, std::uint32_t) {
  if (window_ && fdRegistered_ && fd == fd_) window_->Native().pumpEvents();
}

void TClapEditor::onMainThread() {
  if (usesTicker()) pump();
}

void TClapEditor::stateLoaded() {
  if (window_) copyMirror();
}

void TClapEditor::startTicker() {
  if (ticker_.joinable()) return;
  tickerStop_ = false;
  const clap_host_t* host = plugin_.host();
  if (!host->request_callback) return;
  ticker_ = std::thread([this, host] {
    std::unique_lock<std::mutex> lock(tickerMutex_);
    while (!tickerWake_.wait_for(lock, std::chrono::milliseconds(kPeriodMs),
                                 [this] { return tickerStop_; }))
      host->request_callback(host);
  });
}

void TClapEditor::stopTicker() {
  if (!ticker_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(tickerMutex_);
    tickerStop_ = true;
  }
  tickerWake_.notify_all();
  ticker_.join();
}

void TClapEditor::copyMirror() {
  TPluginInstance& instance = plugin_.instance();
  window_->mirror.CopyFrom([&](std::int32_t index) { return instance.value(index); });
}

// --- what the window asks of the instance ----------------------------------------------

void TClapEditor::SetValueByUser(std::int32_t index, float value) {
  plugin_.setValueByUser(index, value, false, false);
}

TEditorHost::Meters TClapEditor::TakeMeters() { return plugin_.instance().takeMeters(); }

LoadOutcome TClapEditor::LoadResponse(const std::string& path,
                                      TPluginInstance::LoadReport& report) {
  return plugin_.instance().loadResponse(path, true, &report);
}

std::string TClapEditor::ResponseName() {
  // The list shows the folder of the file in use, which a moved project found elsewhere.
  return plugin_.instance().responsePath();
}

std::uint64_t TClapEditor::ResponseSerial() {
  TPluginInstance& instance = plugin_.instance();
  return (static_cast<std::uint64_t>(instance.loadCount()) << 32) | instance.outcomeCount();
}

bool TClapEditor::ResponseFoundElsewhere() { return plugin_.instance().foundElsewhere(); }

std::int32_t TClapEditor::Latency() { return plugin_.instance().latency(); }

void TClapEditor::HoldPreparation(bool hold) {
  if (hold)
    plugin_.instance().holdPreparation();
  else
    plugin_.instance().releasePreparation();
}

void TClapEditor::PrepareNow() { plugin_.instance().prepareResponse(); }

const TWAVfile* TClapEditor::Store() { return &plugin_.instance().store(); }

}  // namespace tarn::clap
