/*
 * Turns the EQ editor's requests into window operations. Values live in the window's atomic mirror
 * entries; parameter writes, the hold and the preparation look up the host at each call.
 */
#include "editor/eq_window_link.h"

#include <utility>

#include "editor/editor_window.h"

TEQWindowLink::TEQWindowLink(TPluginEditorWindow& window, std::function<void()> repaintBox)
    : window_(window), repaintBox_(std::move(repaintBox)) {}

float TEQWindowLink::MirrorEQValue(int i) const {
  // Relaxed access makes each entry atomic alone; reading several gives no consistent snapshot.
  return window_.mirror_.eqValues[static_cast<std::size_t>(i)].load(std::memory_order_relaxed);
}

void TEQWindowLink::SetMirrorEQValue(int i, float value) {
  window_.mirror_.eqValues[static_cast<std::size_t>(i)].store(value, std::memory_order_relaxed);
}

void TEQWindowLink::WriteParameterAutomated(std::int32_t index, float value) {
  if (TEditorHost* h = window_.Host()) h->SetValueByUser(index, value);
}

void TEQWindowLink::HoldPreparation(bool hold) {
  if (TEditorHost* h = window_.Host()) h->HoldPreparation(hold);
}

void TEQWindowLink::PrepareResponse() {
  if (TEditorHost* h = window_.Host()) h->PrepareNow();
}

void TEQWindowLink::Alert(const std::string& text) { window_.Report(text, true); }

void TEQWindowLink::RepaintEQBox() {
  // Calling an empty std::function would throw.
  if (repaintBox_) repaintBox_();
}
