// TPluginEditorWindow: the plug-in's editor, a borderless window of 736 x 464 client
// pixels inside the host's window. It owns the native window, the background picture,
// the frame that the native window shows (background with the controls composed over
// it), the parameter mirror and, once the form is filled in, its controls. Its 100 ms
// timer runs `updaterTimer`.
//
// The form's handlers are hooks here: `FormCreate` runs during construction, before the
// bridge hands over the plug-in; `FormShow` runs when the window is shown;
// `updaterTimer` runs on every tick and once at open.
//
// Threads: user-interface thread, except `mirror`, which any thread may write.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "editor/controls.h"
#include "editor/parameter_mirror.h"
#include "editor/platform/window_backend.h"
#include "gfx/bitmap.h"

class APlugin;

class TPluginEditorWindow : public TEventSender,
                            public TControlHost,
                            private platform::WindowClient {
 public:
  static constexpr int kDesignedWidth = 736;
  static constexpr int kDesignedHeight = 464;
  static constexpr int kTimerInterval = 100;  // ms

  // Creates the hidden native window as a child of `parentWindow` and runs FormCreate.
  // Throws std::runtime_error when the window cannot be created.
  TPluginEditorWindow(platform::WindowBackend& backend, void* parentWindow);
  ~TPluginEditorWindow() override;
  TPluginEditorWindow(const TPluginEditorWindow&) = delete;
  TPluginEditorWindow& operator=(const TPluginEditorWindow&) = delete;

  // User-interface thread, as every operation below except the mirror's stores.
  // The plug-in, given by the bridge once construction is over (never used before).
  void SetPlugin(APlugin* plugin) { plugin_ = plugin; }
  APlugin* Plugin() const { return plugin_; }

  // The form keeps its designed client size; the position is where the host's window
  // shows it (always 0, 0).
  void SetBounds(int left, int top, int width, int height);
  int ClientWidth() const { return clientWidth_; }
  int ClientHeight() const { return clientHeight_; }

  void Show();  // runs FormShow, then shows the window
  void Hide();
  bool Visible() const;
  // Puts the whole frame on the screen.
  void ProcessPaints();
  // Desktop events and a due timer tick (from the host's idle calls).
  void Pump();

  // --- form handlers ---------------------------------------------------------------
  void FormCreate();
  void FormShow();
  void updaterTimer(TEventSender* sender);
  // With alert True a modal box titled "Alert" shows `text`; trace texts (alert False)
  // are dropped.
  void Report(const std::string& text, bool alert);

  ParameterMirror mirror;

  // --- controls --------------------------------------------------------------------
  // Stacks `control` above those added before and paints it.
  void InsertControl(TPaintedControl& control);
  void RemoveControl(TPaintedControl& control);
  void ControlPainted(TPaintedControl& control) override;

  const gfx::Bitmap& Background() const { return background_; }
  const gfx::Bitmap& Frame() const { return frame_; }
  platform::NativeWindow& Native() { return *native_; }
  int TimerTicks() const { return timerTicks_; }

 private:
  void mouseDown(platform::MouseButton button, bool shift, int x, int y) override;
  void mouseMove(bool shift, int x, int y) override;
  void mouseUp(platform::MouseButton button, bool shift, int x, int y) override;
  void timerTick() override;

  TPaintedControl* controlAt(int x, int y) const;
  void compose(const gfx::Rect& area);

  gfx::Bitmap background_;
  gfx::Bitmap frame_;
  std::unique_ptr<platform::NativeWindow> native_;
  std::vector<TPaintedControl*> controls_;
  TPaintedControl* captured_ = nullptr;
  APlugin* plugin_ = nullptr;
  int clientWidth_ = kDesignedWidth;
  int clientHeight_ = kDesignedHeight;
  int timerTicks_ = 0;
};
