#include "editor/editor_window.h"

#include <algorithm>

#include "editor/background.h"

TPluginEditorWindow::TPluginEditorWindow(platform::WindowBackend& backend, void* parentWindow) {
  background_ = editor_art::BackgroundPicture();
  frame_ = background_;
  native_ = backend.createChild(parentWindow, kDesignedWidth, kDesignedHeight, *this);
  FormCreate();
  native_->startTimer(kTimerInterval);
}

TPluginEditorWindow::~TPluginEditorWindow() {
  native_->stopTimer();
  for (TPaintedControl* c : controls_) c->SetParent(nullptr);
}

void TPluginEditorWindow::SetBounds(int, int, int, int) {
  // A borderless form of fixed size: the host gets its designed client size.
  clientWidth_ = kDesignedWidth;
  clientHeight_ = kDesignedHeight;
}

void TPluginEditorWindow::Show() {
  FormShow();
  native_->show();
  ProcessPaints();
}

void TPluginEditorWindow::Hide() { native_->hide(); }

bool TPluginEditorWindow::Visible() const { return native_->visible(); }

void TPluginEditorWindow::ProcessPaints() { native_->present(frame_, frame_.bounds()); }

void TPluginEditorWindow::Pump() { native_->pump(); }

void TPluginEditorWindow::FormCreate() {
  // The form's controls, the file selector and the EQ drawing curve are created here.
}

void TPluginEditorWindow::FormShow() {
  // The file list is synchronised with the current response here.
}

void TPluginEditorWindow::updaterTimer(TEventSender*) {
  ++timerTicks_;
  // The refresh of sliders, buttons, level bars and views from the mirror and the
  // plug-in runs here.
}

void TPluginEditorWindow::Report(const std::string& text, bool alert) {
  if (alert) native_->alert(text);
}

void TPluginEditorWindow::InsertControl(TPaintedControl& control) {
  if (std::find(controls_.begin(), controls_.end(), &control) == controls_.end())
    controls_.push_back(&control);
  control.SetParent(this);
  control.Repaint();
}

void TPluginEditorWindow::RemoveControl(TPaintedControl& control) {
  auto it = std::find(controls_.begin(), controls_.end(), &control);
  if (it == controls_.end()) return;
  controls_.erase(it);
  if (captured_ == &control) captured_ = nullptr;
  control.SetParent(nullptr);
  compose(control.BoundsRect());
}

void TPluginEditorWindow::compose(const gfx::Rect& area) {
  const gfx::Rect a = area.intersect(frame_.bounds());
  if (a.empty()) return;
  frame_.copyFrom(background_, a, a.left, a.top);
  for (TPaintedControl* c : controls_) {
    if (!c->Visible()) continue;
    const gfx::Rect part = c->BoundsRect().intersect(a);
    if (part.empty()) continue;
    frame_.copyFrom(c->Surface(), part.offset(-c->Left(), -c->Top()), part.left, part.top);
  }
  native_->present(frame_, a);
}

void TPluginEditorWindow::ControlPainted(TPaintedControl& control) {
  compose(control.BoundsRect());
}

TPaintedControl* TPluginEditorWindow::controlAt(int x, int y) const {
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it)
    if ((*it)->Visible() && (*it)->BoundsRect().contains(x, y)) return *it;
  return nullptr;
}

void TPluginEditorWindow::mouseDown(platform::MouseButton button, bool shift, int x, int y) {
  TPaintedControl* target = captured_ ? captured_ : controlAt(x, y);
  if (!target) return;
  // The control that took the press gets every move and the release.
  captured_ = target;
  target->MouseDown(button, shift, x - target->Left(), y - target->Top());
}

void TPluginEditorWindow::mouseMove(bool shift, int x, int y) {
  TPaintedControl* target = captured_ ? captured_ : controlAt(x, y);
  if (target) target->MouseMove(shift, x - target->Left(), y - target->Top());
}

void TPluginEditorWindow::mouseUp(platform::MouseButton button, bool shift, int x, int y) {
  // Only the control that took the press sees a release; a press on the bare background
  // is the background's.
  TPaintedControl* target = captured_;
  captured_ = nullptr;
  if (target) target->MouseUp(button, shift, x - target->Left(), y - target->Top());
}

void TPluginEditorWindow::timerTick() { updaterTimer(this); }
