/*
 * Keeps the window's picture in memory and stands between the desktop's events and the editor.
 * Drawing runs through recompose(): the frame last presented, then the first queued alert over it,
 * then output() for the back end. The mouse runs through the deliver methods, which pass an event
 * to the client, to the alert's button or to nobody, depending on whether an alert or a file
 * dialog is up. A press that began on the editor overrides this until a release, so a drag is not
 * cut off by an alert it raised.
 */
#include "editor/platform/composed_window.h"

#include <utility>

namespace platform {

ComposedWindow::ComposedWindow(WindowClient& client, int width, int height)
    : client_(client), screen_(width, height) {}

void ComposedWindow::recompose(const gfx::Rect& area) {
  const gfx::Rect a = area.intersect(screen_.bounds());
  if (a.empty()) return;
  if (frame_) screen_.copyFrom(*frame_, a, a.left, a.top);
  if (!alerts_.empty()) {
    const AlertBox& box = alerts_.front();
    if (!box.bounds().intersect(a).empty()) {
      // The box is drawn whole and then only `a` is put out.
      box.paint(screen_);
    }
  }
  output(a);
}

// Only the address is kept, and later recompositions read through it, so the bitmap must live
// until another is presented or a resize drops it.
void ComposedWindow::present(const gfx::Bitmap& frame, const gfx::Rect& area) {
  frame_ = &frame;
  recompose(area);
}

void ComposedWindow::resize(int width, int height, double scale) {
  if (width == screen_.width() && height == screen_.height() && scale == scale_) return;
  scale_ = scale;
  // The frame shown so far has the old size; the editor presents one of the new.
  frame_ = nullptr;
  screen_.resize(width, height);
  // Alerts up stay centred.
  std::deque<AlertBox> alerts;
  for (const AlertBox& a : alerts_) alerts.emplace_back(a.text(), width, height, scale);
  alerts_.swap(alerts);
  // The rebuilt boxes are unpressed, so a press held on OK across the resize no longer dismisses
  // the alert on release.
  alertPressed_ = false;
  resized();
}

void ComposedWindow::startTimer(int intervalMs) {
  timerRunning_ = true;
  intervalMs_ = intervalMs > 0 ? intervalMs : 1;
  nextTick_ = Clock::now() + std::chrono::milliseconds(intervalMs_);
}

void ComposedWindow::stopTimer() { timerRunning_ = false; }

void ComposedWindow::deliverTimerIfDue(Clock::time_point now) {
  if (!timerRunning_ || now < nextTick_) return;
  // Steps from the due time, not from `now`, to hold the rhythm; only a missed period restarts it.
  // With 50 ms due at 1000, a pump at 1010 sets 1050, one at 1120 sets 1170.
  nextTick_ += std::chrono::milliseconds(intervalMs_);
  if (nextTick_ <= now) nextTick_ = now + std::chrono::milliseconds(intervalMs_);
  client_.timerTick();
}

void ComposedWindow::fireTimer() {
  if (timerRunning_) client_.timerTick();
}

void ComposedWindow::openFileDialog(const OpenFileRequest& request, OpenFileDone done) {
  if (dialogDone_) {
    if (done) done(std::nullopt);
    return;
  }
  // A non-empty dialogDone_ marks a dialog as pending, so an empty callback is replaced by one
  // that does nothing.
  dialogDone_ = done ? std::move(done) : [](std::optional<std::string>) {};
  startDialog(request);
}

void ComposedWindow::finishDialog(std::optional<std::string> path) {
  // Cleared before the callback runs, so that the callback can open another dialog.
  OpenFileDone done = std::move(dialogDone_);
  dialogDone_ = nullptr;
  // The dialog's window lay over ours, and an embedding host may not pass on what it
  // uncovered: everything is put out again, before a load keeps the thread busy.
  recompose(screen_.bounds());
  if (done) done(std::move(path));
}

void ComposedWindow::alert(const std::string& text) {
  alerts_.emplace_back(text, screen_.width(), screen_.height(), scale_);
  // Later alerts wait undrawn until those before them are dismissed.
  if (alerts_.size() == 1) recompose(alerts_.front().bounds());
}

std::deque<std::string> ComposedWindow::alertTexts() const {
  std::deque<std::string> texts;
  for (const auto& a : alerts_) texts.push_back(a.text());
  return texts;
}

void ComposedWindow::deliverMouseDown(MouseButton button, bool shift, int x, int y) {
  if (clientPressed_ || (!modalActive())) {
    clientPressed_ = true;
    client_.mouseDown(button, shift, x, y);
    return;
  }
  if (!alerts_.empty() && button == MouseButton::left && alerts_.front().okButton().contains(x, y)) {
    alertPressed_ = true;
    alerts_.front().setPressed(true);
    recompose(alerts_.front().okButton());
  }
}

void ComposedWindow::deliverMouseMove(bool shift, int x, int y) {
  if (clientPressed_ || !modalActive()) {
    client_.mouseMove(shift, x, y);
    return;
  }
  if (alertPressed_ && !alerts_.empty()) {
    AlertBox& box = alerts_.front();
    const bool over = box.okButton().contains(x, y);
    if (over != box.pressed()) {
      box.setPressed(over);
      recompose(box.okButton());
    }
  }
}

void ComposedWindow::deliverMouseWheel(int delta, bool shift, int x, int y) {
  if (!modalActive()) client_.mouseWheel(delta, shift, x, y);
}

void ComposedWindow::deliverMouseUp(MouseButton button, bool shift, int x, int y) {
  if (clientPressed_) {
    clientPressed_ = false;
    client_.mouseUp(button, shift, x, y);
    return;
  }
  if (!modalActive()) {
    client_.mouseUp(button, shift, x, y);
    return;
  }
  if (alertPressed_ && button == MouseButton::left && !alerts_.empty()) {
    alertPressed_ = false;
    AlertBox& box = alerts_.front();
    box.setPressed(false);
    // The alert goes only when press and release are both on OK. After pop_front() `box` refers to
    // nothing and must not be used.
    if (box.okButton().contains(x, y)) {
      alerts_.pop_front();
      // The whole window, the next alert with it, as after the file dialog.
      recompose(screen_.bounds());
    } else {
      recompose(box.okButton());
    }
  }
}

}  // namespace platform
