// The back end for tests: no desktop at all. The test injects the mouse, steps the
// timer, answers the file dialog and clicks the alerts away; screen() is what a user
// would see.
//
// Threads: the thread that drives the test (it plays the user-interface thread).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "editor/platform/composed_window.h"

namespace platform {

class HeadlessBackend;

class HeadlessWindow : public ComposedWindow {
 public:
  HeadlessWindow(HeadlessBackend& backend, void* parent, int width, int height,
                 WindowClient& client);
  ~HeadlessWindow() override;

  void show() override { visible_ = true; }
  void hide() override { visible_ = false; }
  bool visible() const override { return visible_; }
  void pump() override { ++pumpCount_; }
  std::uintptr_t nativeHandle() const override { return 0; }

  // --- the test's side (the test's thread) ------------------------------------
  // Each injected event is a batch of its own: the editor shows its result at once.
  void pressMouse(MouseButton button, bool shift, int x, int y) {
    deliverMouseDown(button, shift, x, y);
    deliverEventsDone();
  }
  void moveMouse(bool shift, int x, int y) {
    deliverMouseMove(shift, x, y);
    deliverEventsDone();
  }
  void releaseMouse(MouseButton button, bool shift, int x, int y) {
    deliverMouseUp(button, shift, x, y);
    deliverEventsDone();
  }
  void click(int x, int y) {
    pressMouse(MouseButton::left, false, x, y);
    releaseMouse(MouseButton::left, false, x, y);
  }
  // `notches` turns of the wheel, positive away from the user.
  void turnWheel(int notches, int x, int y) {
    deliverMouseWheel(120 * notches, false, x, y);
    deliverEventsDone();
  }
  // A key pressed while the window has the keyboard; whether the editor used it.
  bool pressKey(Key key) {
    const bool used = deliverKeyDown(key);
    deliverEventsDone();
    return used;
  }
  // Files dropped on the window.
  void dropFiles(const std::vector<std::string>& paths) {
    deliverDrop(paths);
    deliverEventsDone();
  }
  // The window moves to a monitor of another density.
  void changeDesktopScale(double scale) {
    deliverDesktopScale(scale);
    deliverEventsDone();
  }
  // One tick of the timer, if it runs.
  void stepTimer() { fireTimer(); }

  bool dialogPending() const { return dialogRequest_.has_value(); }
  const std::optional<OpenFileRequest>& dialogRequest() const { return dialogRequest_; }
  void answerDialog(std::optional<std::string> path);
  // Clicks the OK button of the alert shown first (no-op without an alert).
  void dismissAlert();

  void* parent() const { return parent_; }
  int presentCount() const { return presentCount_; }
  // How often the whole window was put out at once.
  int wholeOutputCount() const { return wholeOutputCount_; }
  int pumpCount() const { return pumpCount_; }

 private:
  void output(const gfx::Rect& area) override {
    ++presentCount_;
    if (area == screen().bounds()) ++wholeOutputCount_;
  }
  void startDialog(const OpenFileRequest& request) override { dialogRequest_ = request; }

  HeadlessBackend& backend_;
  void* parent_;
  bool visible_ = false;
  int presentCount_ = 0;
  int wholeOutputCount_ = 0;
  int pumpCount_ = 0;
  std::optional<OpenFileRequest> dialogRequest_;
};

class HeadlessBackend : public WindowBackend {
 public:
  std::unique_ptr<NativeWindow> createChild(void* parent, int width, int height,
                                            WindowClient& client) override;

  // The window that exists now (the last one created and not yet destroyed), or null.
  HeadlessWindow* window() const { return window_; }
  int createdCount() const { return createdCount_; }
  int destroyedCount() const { return destroyedCount_; }
  // Makes the next createChild fail as a desktop refusing a window would.
  void failNextCreate() { failNext_ = true; }
  // The scale the desktop tells (1 unless a test sets it).
  double desktopScale(void*) override { return desktopScale_; }
  void setDesktopScale(double scale) { desktopScale_ = scale; }

 private:
  friend class HeadlessWindow;
  HeadlessWindow* window_ = nullptr;
  int createdCount_ = 0;
  int destroyedCount_ = 0;
  bool failNext_ = false;
  double desktopScale_ = 1.0;
};

}  // namespace platform
