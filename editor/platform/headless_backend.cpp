/*
 * Stands in for a desktop by counting what is put out and holding a dialog request until
 * answerDialog is called. Each window registers itself with its backend and reports its end there,
 * so the backend must outlive it.
 */
#include "editor/platform/headless_backend.h"

#include <stdexcept>
#include <utility>

namespace platform {

HeadlessWindow::HeadlessWindow(HeadlessBackend& backend, void* parent, int width, int height,
                               WindowClient& client)
    : ComposedWindow(client, width, height), backend_(backend), parent_(parent) {
  backend_.window_ = this;
  ++backend_.createdCount_;
}

HeadlessWindow::~HeadlessWindow() {
  // If a newer window has registered since, it stays the current one.
  if (backend_.window_ == this) backend_.window_ = nullptr;
  ++backend_.destroyedCount_;
}

void HeadlessWindow::answerDialog(std::optional<std::string> path) {
  if (!dialogRequest_) return;
  // Reset first, since the callback run by finishDialog may open a new dialog, whose request must
  // survive.
  dialogRequest_.reset();
  finishDialog(std::move(path));
  deliverEventsDone();
}

void HeadlessWindow::dismissAlert() {
  const AlertBox* box = currentAlert();
  if (!box) return;
  // Copied, since the release below can destroy the alert.
  const gfx::Rect ok = box->okButton();
  const int x = (ok.left + ok.right) / 2, y = (ok.top + ok.bottom) / 2;
  deliverMouseDown(MouseButton::left, false, x, y);
  deliverMouseUp(MouseButton::left, false, x, y);
  deliverEventsDone();
}

std::unique_ptr<NativeWindow> HeadlessBackend::createChild(void* parent, int width, int height,
                                                           WindowClient& client) {
  if (failNext_) {
    failNext_ = false;
    throw std::runtime_error("the window cannot be created");
  }
  return std::make_unique<HeadlessWindow>(*this, parent, width, height, client);
}

}  // namespace platform
