/*
 * Connects the host's editor calls to a session that holds the window, and answers that window's
 * questions from the plug-in. Successful opens are counted, and the window is destroyed when the
 * count returns to 0. Parameter changes arrive through update on other threads, which stops early
 * while the plug-in's closed flag is set; a serial made of two counters decides whether the
 * response must be shown anew too. Edits made in the window go the other way, through
 * setParameterAutomated to the plug-in and its host.
 */
#include "formats/vst2/plugin_editor.h"

#include <utility>

#include "dsp/wavfile.h"
#include "formats/vst2/aplugin.h"

namespace {

// The size answered before any window exists.
constexpr std::int16_t kClosedWidth = 432;
constexpr std::int16_t kClosedHeight = 360;

}  // namespace

// The cast to the private base TEditorHost is possible only inside this class. session_ is
// declared last and so destroyed first, while the fields its window may still ask about exist.
APluginEditor::APluginEditor(APlugin& plugin, std::unique_ptr<platform::WindowBackend> backend)
    : AEffEditor(&plugin),
      plugin_(plugin),
      session_(static_cast<TEditorHost&>(*this), std::move(backend)) {
  // A window that changes its size while open (the desktop's scale) asks the host to
  // follow.
  session_.SetOnResize([this](int width, int height) { askHostToResize(width, height); });
}

void APluginEditor::askHostToResize(int width, int height) {
  // The width goes in the index argument and the height in value.
  plugin_.callHost(vst2::audioMasterSizeWindow, width, height);
}

APluginEditor::~APluginEditor() {
  if (session_.Window()) {
    // The flag is set before the window goes, so that an update starting on another thread
    // meanwhile returns early. The open count plays no part here.
    plugin_.setEditorClosed(true);
    session_.Close();
  }
}

bool APluginEditor::getRect(vst2::ERect** rect) {
  rect_.top = 0;
  rect_.left = 0;
  if (const TPluginEditorWindow* window = session_.Window()) {
    rect_.bottom = static_cast<std::int16_t>(window->PixelHeight());
    rect_.right = static_cast<std::int16_t>(window->PixelWidth());
  } else {
    rect_.bottom = kClosedHeight;
    rect_.right = kClosedWidth;
  }
  // The host receives the address of a member, valid as long as the editor lives; the next call
  // overwrites its contents.
  if (rect) *rect = &rect_;
  return true;
}

std::int32_t APluginEditor::onKeyDown(std::int32_t, std::int32_t virtualKey) {
  TPluginEditorWindow* window = session_.Window();
  // Only the virtual key is used. Without a window the key counts as unused and the answer is 0,
  // not the base class's -1.
  return window && window->KeyDown(platform::KeyOfVirtualCode(virtualKey)) ? 1 : 0;
}

bool APluginEditor::open(void* parentWindow) {
  const bool wasClosed = plugin_.editorClosed();
  // The window's first refresh reads the name the cells hold now.
  if (!session_.Window()) toldSerial_.store(responseSerial(), std::memory_order_relaxed);
  // Open before the window exists, so that no set made while it opens goes unshown.
  plugin_.setEditorClosed(false);
  if (!session_.Open(parentWindow)) {
    // No window: the host is told, and the state stays as it was.
    plugin_.setEditorClosed(wasClosed);
    return false;
  }
  parentWindow_ = parentWindow;
  // A failed open has returned before this, so it needs no matching close.
  ++openCount_;
  // A host that sized its window before the editor knew its scale learns the size.
  const TPluginEditorWindow* window = session_.Window();
  if (window->PixelWidth() != TPluginEditorWindow::kDesignedWidth ||
      window->PixelHeight() != TPluginEditorWindow::kDesignedHeight)
    askHostToResize(window->PixelWidth(), window->PixelHeight());
  return true;
}

// After two opens the first close only hides the window and leaves the count at 1; the second sets
// the closed flag and destroys it. A surplus close would reach -1 and is brought back to 0.
void APluginEditor::close() {
  session_.Hide();
  openCount_ = openCount_ - 1;
  if (openCount_ < 0) openCount_ = 0;
  if (openCount_ == 0) {
    plugin_.setEditorClosed(true);
    session_.Close();
    parentWindow_ = nullptr;
  }
}

void APluginEditor::idle() { session_.Idle(); }

std::uint64_t APluginEditor::responseSerial() const {
  // The load count fills the upper 32 bits and the name writes the lower: 3 loads and 5 writes
  // give 3 * 2^32 + 5. A step in either counter changes the serial.
  return (static_cast<std::uint64_t>(plugin_.instance().loadCount()) << 32) |
         plugin_.fileNameWrites();
}

void APluginEditor::update() {
  if (plugin_.editorClosed()) return;
  session_.ValuesChanged();
  const std::uint64_t serial = responseSerial();
  // The exchange makes one thread the reporter: when two arrive with the same new serial, the
  // second finds it already stored and skips ResponseChanged.
  if (toldSerial_.exchange(serial, std::memory_order_acq_rel) != serial)
    session_.ResponseChanged();
}

// --- what the window asks of the plug-in ------------------------------------------

float APluginEditor::Value(std::int32_t index) { return plugin_.getParameter(index); }

void APluginEditor::SetValueByUser(std::int32_t index, float value) {
  // The automated setter also notifies the host, which lets it record the gesture; a plain
  // setParameter would not.
  plugin_.setParameterAutomated(index, value);
}

TEditorHost::Meters APluginEditor::TakeMeters() { return plugin_.instance().takeMeters(); }

LoadOutcome APluginEditor::LoadResponse(const std::string& path,
                                        TPluginInstance::LoadReport& report) {
  return plugin_.instance().loadResponse(path, true, &report);
}

std::string APluginEditor::ResponsePath() {
  // Trailing blanks are padding and are cut before the lookup; a name of blanks alone becomes an
  // empty string.
  return plugin_.instance().listedPath(tarn::trimFileName(plugin_.impulsFilename()));
}

bool APluginEditor::ResponseFoundElsewhere() { return plugin_.instance().foundElsewhere(); }

std::int32_t APluginEditor::Latency() { return plugin_.instance().latency(); }

bool APluginEditor::NearestSampleRates() {
  return plugin_.instance().rateConversion() == RateConversion::NearestSample;
}

void APluginEditor::HoldPreparation(bool hold) {
  if (hold)
    plugin_.instance().holdPreparation();
  else
    plugin_.instance().releasePreparation();
}

void APluginEditor::PrepareNow() { plugin_.instance().prepareResponse(); }

std::optional<TResponseViewLock> APluginEditor::LockResponseView() {
  return plugin_.wavFile().LockView();
}

std::int32_t APluginEditor::PreparationCount() {
  // The acquire load keeps later reads of the response from being moved ahead of the count.
  return plugin_.wavFile().preparationCount.load(std::memory_order_acquire);
}

// The caller takes ownership; an editor passed to setEditor is deleted by the AudioEffect
// destructor.
AEffEditor* createEditorBridge(APlugin& plugin) {
  return new APluginEditor(plugin, platform::createDesktopBackend());
}
