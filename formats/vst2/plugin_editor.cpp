/*
 * Runs the life of the editor window and keeps its parameter mirror current. open and close count
 * the host's calls, so the window is built by the first open and freed when the count returns to
 * zero. The pointer window_ changes hands only under windowMutex_, because update may read it from
 * another thread; copyPending_ carries a copy that update could not make to the next tick or idle
 * call. The remaining methods answer the window's own requests by forwarding them to the plug-in,
 * its instance or its engine.
 */
#include "formats/vst2/plugin_editor.h"

#include <exception>
#include <utility>

#include "formats/vst2/aplugin.h"

namespace {

// The size answered before any window exists.
constexpr std::int16_t kClosedWidth = 432;
constexpr std::int16_t kClosedHeight = 360;

}  // namespace

// The plug-in is held by reference and must outlive this object, since the destructor still calls
// it.
APluginEditor::APluginEditor(APlugin& plugin, std::unique_ptr<platform::WindowBackend> backend)
    : AEffEditor(&plugin), plugin_(plugin), backend_(std::move(backend)) {}

APluginEditor::~APluginEditor() {
  // Covers a host that deletes the editor without a matching close; after the last close window_
  // is already null.
  if (window_) {
    plugin_.setEditorClosed(true);
    releaseWindow();
  }
}

bool APluginEditor::getRect(vst2::ERect** rect) {
  rect_.top = 0;
  rect_.left = 0;
  if (window_) {
    rect_.bottom = static_cast<std::int16_t>(window_->ClientHeight());
    rect_.right = static_cast<std::int16_t>(window_->ClientWidth());
  } else {
    rect_.bottom = kClosedHeight;
    rect_.right = kClosedWidth;
  }
  // The host gets a pointer to a member, so the record lasts as long as this object and the next
  // call overwrites it.
  if (rect) *rect = &rect_;
  return true;
}

void APluginEditor::copyMirror(TPluginEditorWindow& window) {
  window.mirror.CopyFrom([this](std::int32_t index) { return plugin_.getParameter(index); });
}

bool APluginEditor::open(void* parentWindow) {
  void* const previousParent = parentWindow_;
  parentWindow_ = parentWindow;
  ++openCount_;
  // A nested open reuses the existing window and only raises the count.
  if (openCount_ == 1 || !window_) {
    std::unique_ptr<TPluginEditorWindow> created;
    try {
      created = std::make_unique<TPluginEditorWindow>(*backend_, parentWindow);
    } catch (const std::exception&) {
      // No window: the host is told, and the state stays as it was.
      --openCount_;
      parentWindow_ = previousParent;
      return false;
    }
    created->SetBounds(0, 0, TPluginEditorWindow::kDesignedWidth,
                       TPluginEditorWindow::kDesignedHeight);
    {
      // The window is built and sized before the lock is taken, so the lock covers just the
      // hand-over and the first copy.
      std::lock_guard<std::mutex> lock(windowMutex_);
      window_ = std::move(created);
      copyMirror(*window_);
    }
    window_->SetHost(this);
    window_->SetBeforeTick([this] { copyPendingMirror(); });
  }
  plugin_.setEditorClosed(false);
  window_->ProcessPaints();
  window_->Show();
  window_->updaterTimer(nullptr);
  return true;
}

void APluginEditor::close() {
  if (window_) window_->Hide();
  // After two opens, the first close leaves the count at 1 and the window merely hidden. A surplus
  // close is clamped to 0 and finds nothing left to free.
  openCount_ = openCount_ - 1;
  if (openCount_ < 0) openCount_ = 0;
  if (openCount_ == 0) {
    plugin_.setEditorClosed(true);
    releaseWindow();
    parentWindow_ = nullptr;
  }
}

void APluginEditor::releaseWindow() {
  std::unique_ptr<TPluginEditorWindow> leaving;
  {
    std::lock_guard<std::mutex> lock(windowMutex_);
    leaving = std::move(window_);
  }
  leaving.reset();
  parentWindow_ = nullptr;
}

void APluginEditor::idle() {
  copyPendingMirror();
  if (window_) window_->Pump();
}

void APluginEditor::update() {
  if (plugin_.editorClosed()) return;
  std::unique_lock<std::mutex> lock(windowMutex_, std::try_to_lock);
  if (!lock.owns_lock()) {
    copyPending_.store(true, std::memory_order_release);
    return;
  }
  if (window_) copyMirror(*window_);
}

void APluginEditor::copyPendingMirror() {
  // The mark is cleared before the copy, so one that update sets during the copy survives for the
  // next call.
  if (!copyPending_.exchange(false, std::memory_order_acq_rel)) return;
  std::lock_guard<std::mutex> lock(windowMutex_);
  if (window_) copyMirror(*window_);
}

// --- what the window asks of the plug-in ------------------------------------------

void APluginEditor::SetValueByUser(std::int32_t index, float value) {
  plugin_.setParameterAutomated(index, value);
}

TEditorHost::Meters APluginEditor::TakeMeters() {
  TConvolutionEngine& engine = plugin_.engine();
  Meters m;
  for (int c = 0; c < 2; ++c) {
    m.dry[c] = engine.dryPeak(c);
    m.wet[c] = engine.wetPeak(c);
  }
  m.clipped = engine.clipped();
  // Clearing only a flag that was read as set keeps a clip arriving just after a false reading for
  // the next call.
  if (m.clipped) engine.clearClipped();
  m.autogainFactor = plugin_.autogainFactor();
  return m;
}

LoadOutcome APluginEditor::LoadResponse(const std::string& path,
                                        TPluginInstance::LoadReport& report) {
  return plugin_.instance().loadResponse(path, true, &report);
}

std::string APluginEditor::ResponseName() {
  // The list shows the folder the response was found in, not the one the
  // project names (which may not exist on this machine).
  TPluginInstance& instance = plugin_.instance();
  if (instance.foundElsewhere()) return tarn::padFileName(instance.responsePath());
  return plugin_.impulsFilename();
}

bool APluginEditor::ResponseFoundElsewhere() { return plugin_.instance().foundElsewhere(); }

std::uint64_t APluginEditor::ResponseSerial() {
  // Load count in the upper 32 bits, name writes below: 2 loads and 5 writes give 8589934597.
  return (static_cast<std::uint64_t>(plugin_.instance().loadCount()) << 32) |
         plugin_.fileNameWrites();
}

void APluginEditor::HoldPreparation(bool hold) {
  if (hold)
    plugin_.instance().holdPreparation();
  else
    plugin_.instance().releasePreparation();
}

void APluginEditor::PrepareNow() { plugin_.instance().prepareResponse(); }

const TWAVfile& APluginEditor::Store() { return plugin_.wavFile(); }

AEffEditor* createEditorBridge(APlugin& plugin) {
  return new APluginEditor(plugin, platform::createDesktopBackend());
}
