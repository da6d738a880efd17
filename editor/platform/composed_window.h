// The part that the X11 and headless back ends share: the picture the window shows
// (the editor's frame with a modal alert drawn over it), the alert queue, the file
// dialog's pending state, the routing of the mouse (to the alert while one is up) and
// the timer's bookkeeping. A back end feeds desktop input in and puts the picture out.
//
// Threads: user-interface thread.
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>

#include "editor/platform/alert_box.h"
#include "editor/platform/window_backend.h"

namespace platform {

class ComposedWindow : public NativeWindow {
 public:
  ComposedWindow(WindowClient& client, int width, int height);

  void present(const gfx::Bitmap& frame, const gfx::Rect& area) override;
  void resize(int width, int height, double scale) override;
  void startTimer(int intervalMs) override;
  void stopTimer() override;
  void openFileDialog(const OpenFileRequest& request, OpenFileDone done) override;
  void alert(const std::string& text) override;
  bool modalActive() const override { return !alerts_.empty() || dialogDone_ != nullptr; }

  // What the window shows: the last presented frame with the alert over it.
  const gfx::Bitmap& screen() const { return screen_; }
  bool timerRunning() const { return timerRunning_; }
  int timerInterval() const { return intervalMs_; }
  // The texts of the alerts up, the one shown first.
  std::deque<std::string> alertTexts() const;
  const AlertBox* currentAlert() const { return alerts_.empty() ? nullptr : &alerts_.front(); }

 protected:
  using Clock = std::chrono::steady_clock;

  // `area` of screen() changed and must reach the desktop.
  virtual void output(const gfx::Rect& area) = 0;
  // The screen has a new size: the desktop's window follows.
  virtual void resized() {}
  // Starts the dialog; the back end calls finishDialog once it has an answer.
  virtual void startDialog(const OpenFileRequest& request) = 0;
  void finishDialog(std::optional<std::string> path);

  void deliverMouseDown(MouseButton button, bool shift, int x, int y);
  void deliverMouseMove(bool shift, int x, int y);
  void deliverMouseUp(MouseButton button, bool shift, int x, int y);
  // Wheel turns go to the editor only while nothing modal is up.
  void deliverMouseWheel(int delta, bool shift, int x, int y);
  // Keys go to the editor only while nothing modal is up.
  bool deliverKeyDown(Key key) { return !modalActive() && client_.keyDown(key); }
  // A drop goes to the editor only while nothing modal is up.
  void deliverDrop(const std::vector<std::string>& paths) {
    if (!modalActive()) client_.filesDropped(paths);
  }
  void deliverDesktopScale(double scale) { client_.desktopScaleChanged(scale); }
  // The end of a batch of events: the editor shows what they changed.
  void deliverEventsDone() { client_.eventsDelivered(); }
  // Fires the timer once when a tick is due at `now`; a late pump gives one tick, not a
  // burst.
  void deliverTimerIfDue(Clock::time_point now);
  // Fires the timer at once if it runs.
  void fireTimer();

  int width() const { return screen_.width(); }
  int height() const { return screen_.height(); }

 private:
  void recompose(const gfx::Rect& area);

  WindowClient& client_;
  gfx::Bitmap screen_;
  const gfx::Bitmap* frame_ = nullptr;
  std::deque<AlertBox> alerts_;
  double scale_ = 1.0;
  OpenFileDone dialogDone_;
  bool clientPressed_ = false;  // a press that began on the editor goes on to its release
  bool alertPressed_ = false;
  bool timerRunning_ = false;
  int intervalMs_ = 0;
  Clock::time_point nextTick_{};
};

}  // namespace platform
