/*
 * Passes calls between a format's adapter and the one window it may have open. ValueChanged,
 * ValuesChanged and ResponseChanged reach the window directly when mutex_ is free; when it is
 * taken they only raise an atomic flag, and handOverPending catches up later by asking the host
 * again or passing the response change on. Open builds the window outside the lock and publishes
 * it under it; Close takes the pointer out under the lock and destroys the window afterwards.
 */
#include "editor/editor_session.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "plugin/parameters.h"

TEditorSession::TEditorSession(TEditorHost& host, std::unique_ptr<platform::WindowBackend> backend)
    : host_(host), backend_(std::move(backend)) {}

TEditorSession::~TEditorSession() { Close(); }

bool TEditorSession::Open(void* parentWindow) {
  if (!window_) {
    std::unique_ptr<TPluginEditorWindow> created;
    try {
      created = std::make_unique<TPluginEditorWindow>(*backend_, parentWindow);
    } catch (const std::exception&) {
      return false;  // no window: the format tells its host
    }
    created->SetBounds(0, 0, TPluginEditorWindow::kDesignedWidth,
                       TPluginEditorWindow::kDesignedHeight);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Publishing the window and copying its values share one lock: a change told meanwhile fails
      // its try_lock and raises a pending flag, so it is not lost between the copy and the first
      // tick.
      window_ = std::move(created);
      copyValues(*window_);
    }
    window_->SetHost(&host_);
    window_->LatencyChanged(host_.Latency());
    desktopScale_ = backend_->desktopScale(parentWindow);
    // Goes to the window directly, not through applyScale, so onResize_ does not run for the size
    // the window opens at.
    window_->ScaleChanged(hostScale_ > 0.0 ? hostScale_ : desktopScale_);
    window_->SetBeforeTick([this] { handOverPending(); });
    window_->SetOnDesktopScale([this](double scale) {
      // Remembered even while the host's scale is in force, so that ScaleChanged can fall back to
      // it when the host later tells none.
      desktopScale_ = scale;
      if (hostScale_ <= 0.0) applyScale(scale);
    });
  }
  window_->Open();
  return true;
}

void TEditorSession::Hide() {
  if (window_) window_->Hide();
}

void TEditorSession::Close() {
  std::unique_ptr<TPluginEditorWindow> leaving;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    leaving = std::move(window_);
  }
  leaving.reset();
}

void TEditorSession::Idle() {
  handOverPending();
  if (window_) window_->Pump();
}

void TEditorSession::copyValues(TPluginEditorWindow& window) {
  for (std::int32_t i : tarn::kValueIndices) window.ValueChanged(i, host_.Value(i));
}

void TEditorSession::handOverPending() {
  if (beforeTick_) beforeTick_();
  // The flag is cleared before the values are read: a change that arrives during the copy raises
  // it again and is handled at the next call.
  if (valuesPending_.exchange(false, std::memory_order_acq_rel)) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (window_) copyValues(*window_);
  }
  if (responsePending_.exchange(false, std::memory_order_acq_rel)) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (window_) window_->ResponseChanged();
  }
}

// --- what the format tells -------------------------------------------------------------

void TEditorSession::ValueChanged(std::int32_t index, float value) {
  std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) {
    valuesPending_.store(true, std::memory_order_release);
    return;
  }
  if (window_) window_->ValueChanged(index, value);
}

void TEditorSession::ValuesChanged() {
  std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) {
    valuesPending_.store(true, std::memory_order_release);
    return;
  }
  if (window_) copyValues(*window_);
}

void TEditorSession::ResponseChanged() {
  std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) {
    responsePending_.store(true, std::memory_order_release);
    return;
  }
  if (window_) window_->ResponseChanged();
}

void TEditorSession::LatencyChanged(std::int32_t samples) {
  if (window_) window_->LatencyChanged(samples);
}

void TEditorSession::ScaleChanged(double scale) {
  // A host that tells nothing sensible leaves the desktop's scale in force.
  hostScale_ = scale > 0.0 && std::isfinite(scale) ? scale : 0.0;
  if (window_) applyScale(hostScale_ > 0.0 ? hostScale_ : desktopScale_);
}

// Compares whole pixel sizes before and after, so a scale that the window clamps or rounds to the
// same size asks nothing of the host.
void TEditorSession::applyScale(double scale) {
  if (!window_) return;
  const int width = window_->PixelWidth(), height = window_->PixelHeight();
  window_->ScaleChanged(scale);
  if ((window_->PixelWidth() != width || window_->PixelHeight() != height) && onResize_)
    onResize_(window_->PixelWidth(), window_->PixelHeight());
}

double TEditorSession::Scale(void* parentWindow) {
  if (window_) return window_->Scale();
  double scale = hostScale_;
  if (scale <= 0.0) scale = backend_->desktopScale(parentWindow);
  // The same limits the window applies in ScaleChanged, so a size told before opening agrees with
  // the one it opens at.
  return std::clamp(scale, TPluginEditorWindow::kMinScale, TPluginEditorWindow::kMaxScale);
}

int TEditorSession::PixelWidth(void* parentWindow) {
  return window_ ? window_->PixelWidth() : TPluginEditorWindow::PixelWidthAt(Scale(parentWindow));
}

int TEditorSession::PixelHeight(void* parentWindow) {
  return window_ ? window_->PixelHeight()
                 : TPluginEditorWindow::PixelHeightAt(Scale(parentWindow));
}
