// TPluginEditorWindow: the plug-in's editor, a borderless window of 736 x 464 client
// pixels inside the host's window. It owns the native window, the background picture,
// the frame that the native window shows, the parameter mirror and its controls, which
// it builds from the form description (editor_form.cpp) and finds by name. Its 100 ms
// timer runs `updaterTimer`.
//
// Painting is coalesced: controls mark what changed, and the window paints them,
// composes the changed areas and presents them once (ProcessPaints), at the end of every
// batch of desktop events and of every run of the timer handler. While the form is built
// nothing is painted.
//
// The EQ box (`p_eq_box`), its axes (`PaintBox6`, `PaintBox7`) and "reset" (`Panel6`)
// hand their paints, mouse events and click to the window's EQ editor, which keeps the
// EQ's drawing curve, the values last drawn and at the last press, and the drag.
//
// The window shows one instance through its format's TEditorHost ("out") and learns of
// changes through its own TEditorView ("in"); a format reaches it through a
// TEditorSession (editor_session.h), which opens it the one way every format shares.
//
// Threads: user-interface thread, except ValueChanged and ResponseChanged, which any
// thread may call while the window exists.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <functional>
#include <string_view>
#include <vector>

#include "editor/controls.h"
#include "editor/editor_host.h"
#include "editor/eq_editor.h"
#include "editor/eq_window_link.h"
#include "editor/form_controls.h"
#include "editor/library_folders.h"
#include "editor/parameter_mirror.h"
#include "editor/platform/window_backend.h"
#include "editor/velto_blue_slider.h"
#include "gfx/bitmap.h"
#include "wavio/file_selector.h"

struct TComponentDesc;

class TPluginEditorWindow : public TEventSender,
                            public TControlHost,
                            public TEditorView,
                            private platform::WindowClient {
 public:
  static constexpr int kDesignedWidth = 736;
  static constexpr int kDesignedHeight = 464;
  static constexpr int kTimerInterval = 100;  // ms

  // Creates the hidden native window as a child of `parentWindow`, builds the form and
  // runs FormCreate. Throws std::runtime_error when the window cannot be created.
  TPluginEditorWindow(platform::WindowBackend& backend, void* parentWindow);
  ~TPluginEditorWindow() override;
  TPluginEditorWindow(const TPluginEditorWindow&) = delete;
  TPluginEditorWindow& operator=(const TPluginEditorWindow&) = delete;

  // User-interface thread, as every operation below except ValueChanged and
  // ResponseChanged. The instance it shows, through its format's editor adapter,
  // given once construction is over (never used before).
  void SetHost(TEditorHost* host);
  TEditorHost* Host() const { return host_; }
  // Runs at the start of every timer tick, before the mirror is read: the session hands
  // over here the changes that a host thread could not pass on without waiting.
  void SetBeforeTick(std::function<void()> hook) { beforeTick_ = std::move(hook); }
  // Runs when the desktop's scale for the window changes (a move to another monitor):
  // the session decides what the window draws at.
  void SetOnDesktopScale(std::function<void(double)> hook) { onDesktopScale_ = std::move(hook); }
  // The window's size in pixels at its scale.
  int PixelWidth() const { return frame_.width(); }
  int PixelHeight() const { return frame_.height(); }

  // The form keeps its designed client size; the position is where the host's window
  // shows it (always 0, 0).
  void SetBounds(int left, int top, int width, int height);
  int ClientWidth() const { return clientWidth_; }
  int ClientHeight() const { return clientHeight_; }

  void Show();  // runs FormShow, then shows the window
  // Shows the window and refreshes it from its host at once, without waiting for the
  // first timer tick: what an opening ends with.
  void Open();
  void Hide();
  bool Visible() const;
  // Paints what is invalid and puts the changed part of the frame on the screen.
  void ProcessPaints();
  // Desktop events and a due timer tick (from the host's idle calls).
  void Pump();

  // --- the form's components, found by name ------------------------------------------
  TPaintedControl* FindComponent(std::string_view name) const;
  template <typename T>
  T& Component(std::string_view name) const {
    return dynamic_cast<T&>(*FindComponent(name));
  }

  // --- form handlers -----------------------------------------------------------------
  void FormCreate();
  void FormShow();
  void updaterTimer(TEventSender* sender);
  // With alert True a modal box titled "Alert" shows `text`; trace texts (alert False)
  // are dropped.
  void Report(const std::string& text, bool alert);

  void PaintBox1Paint(TPaintBox& box, gfx::Canvas& canvas);  // waveform
  void PaintBox3Paint(TPaintBox& box, gfx::Canvas& canvas);  // file name line
  void PaintBox2Paint(TPaintBox& box, gfx::Canvas& canvas);  // file list
  void PaintBox2MouseDown(TEventSender* sender, platform::MouseButton button, bool shift, int x,
                          int y);
  void PaintBox2MouseUp(TEventSender* sender, platform::MouseButton button, bool shift, int x,
                        int y);
  void Panel3Click(TEventSender* sender);    // "open file"
  void PaintBox5Click(TEventSender* sender); // "Help"
  void Panel4Click(TEventSender* sender);    // "close" on the help page
  void bypassbtnClick(TEventSender* sender);
  void drypassbtnClick(TEventSender* sender);
  void autogainbtnClick(TEventSender* sender);

  // The four sliders that act on the audio directly write at every movement.
  void DryBarChanged(TEventSender* sender) { writeSlider(sender); }
  void wetbarChanged(TEventSender* sender) { writeSlider(sender); }
  void scrollbar3Changed(TEventSender* sender) { writeSlider(sender); }
  void velto_blue_slider3Changed(TEventSender* sender) { writeSlider(sender); }
  // The five that reshape the response write at the release and preview meanwhile.
  void attackgain_sliderChanged(TEventSender* sender) { previewSlider(sender, true); }
  void attacktime_sliderChanged(TEventSender* sender) { previewSlider(sender, true); }
  void Scrollbar4Changed(TEventSender* sender) { previewSlider(sender, true); }
  void scrollbar6Changed(TEventSender* sender) { previewSlider(sender, true); }
  void scrollbar5Changed(TEventSender* sender) { previewSlider(sender, false); }
  void attackgain_sliderpostChanged(TEventSender* sender) { writeSlider(sender); }
  void attacktime_sliderpostChanged(TEventSender* sender) { writeSlider(sender); }
  void Scrollbar4postChanged(TEventSender* sender) { writeSlider(sender); }
  void scrollbar6postChanged(TEventSender* sender) { writeSlider(sender); }
  void scrollbar5postChanged(TEventSender* sender) { writeSlider(sender); }
  void attackgain_sliderNothingChanged(TEventSender*) { RedrawWaveform(); }
  void attacktime_sliderNothingChanged(TEventSender*) { RedrawWaveform(); }
  void Scrollbar4NothingChanged(TEventSender*) { RedrawWaveform(); }
  void scrollbar6NothingChanged(TEventSender*) { RedrawWaveform(); }
  void scrollbar5NothingChanged(TEventSender*) { RedrawWaveform(); }

  // The EQ editor's hooks: the box, its axes and "reset".
  void p_eq_boxPaint(TPaintBox& box, gfx::Canvas& canvas);
  void p_eq_boxMouseDown(TEventSender* sender, platform::MouseButton button, bool shift, int x,
                         int y);
  void p_eq_boxMouseMove(TEventSender* sender, platform::MouseButton button, bool shift, int x,
                         int y);
  void p_eq_boxMouseUp(TEventSender* sender, platform::MouseButton button, bool shift, int x,
                       int y);
  void PaintBox6Paint(TPaintBox& box, gfx::Canvas& canvas);
  void PaintBox7Paint(TPaintBox& box, gfx::Canvas& canvas);
  void Panel6Click(TEventSender* sender);

  // A key on the file list: up and down load the previous and next response of the
  // folder, Home and End the first and last, Enter the marked one again. True when the
  // editor used the key (a format tells its host so). Nothing while the help page is up.
  bool KeyDown(platform::Key key);
  // Files dropped on the window: one readable response loads as a pick in the dialog;
  // anything else (a folder, several files, no local file) is refused with an alert,
  // and nothing changes.
  void FilesDropped(const std::vector<std::string>& paths);
  // Lists `folder` (ending with a separator) without loading anything: its responses,
  // the folder above, its subfolders and the library's shortcuts.
  void ShowFolder(const std::string& folder);
  // The folder the list shows ("" for none), and the folder rows below its responses.
  const std::string& ListFolder() const { return listFolder_; }
  const std::vector<TFolderRow>& FolderRowsShown() const { return folderRows_; }
  // The row of the list's marked entry (the response in force), or -1.
  std::int32_t MarkedRow() const;

  // --- the timer's helpers -----------------------------------------------------------
  void autogain_check();
  void SyncFileList(bool scroll);
  void LoadImpulseFile(const std::string& path, bool scroll);
  // The waveform and the file name line paint anew (PaintBox1Paint, PaintBox3Paint).
  void RedrawWaveform();
  // Sizes the file list's box to the list and paints it at once; the top y of the row
  // of `currentFile`, or 0 when no row is.
  std::int32_t DrawFileList(const std::string& currentFile);

  // The values shown (what ValueChanged stored and the controls wrote since).
  const ParameterMirror& Mirror() const { return mirror_; }

  // --- TEditorView ---------------------------------------------------------------------
  void ValueChanged(std::int32_t index, float value) override;
  void ResponseChanged() override;
  void LatencyChanged(std::int32_t samples) override;
  // Draws the form at `scale` pixels a unit (within kMinScale..kMaxScale), the same
  // layout at every scale: the native window takes the new size, and everything paints
  // anew.
  void ScaleChanged(double scale) override;
  double Scale() const override { return scale_; }
  static constexpr double kMinScale = 1.0;
  static constexpr double kMaxScale = 4.0;
  // The window's size in pixels at a scale.
  static int PixelWidthAt(double scale);
  static int PixelHeightAt(double scale);

  // --- window fields -----------------------------------------------------------------
  TGFileselector fileSelector;
  std::string listPath;
  std::int32_t lastPreparationCount = -1;
  bool listPressed = false;
  // The EQ editor, with eqDisplayCurve, eqDrawn, eqBefore, eqDragging and eqDragIndex.
  TEQEditor& EQEditor() { return eqEditor_; }

  // --- for the bridge and tests --------------------------------------------------------
  const gfx::Bitmap& Background() const { return background_; }
  const gfx::Bitmap& Frame() const { return frame_; }
  platform::NativeWindow& Native() { return *native_; }
  int TimerTicks() const { return timerTicks_; }
  // The form's root: every component of the form lies in it.
  TContainerControl& Root();
  // Adds a control of the caller's on top of the form (tests).
  void InsertControl(TPaintedControl& control);
  void RemoveControl(TPaintedControl& control);

  // TControlHost
  void ClientAreaChanged(const gfx::Rect& area) override;
  const gfx::Bitmap* Backdrop() const override { return &background_; }

 private:
  class TFormRoot;
  friend class TEQWindowLink;  // the EQ edit works on the mirror's EQ values

  void buildForm();
  void build(const TComponentDesc& d);
  void writeSlider(TEventSender* sender);
  void previewSlider(TEventSender* sender, bool preview);
  std::int32_t sliderParameter(const TEventSender* sender) const;
  void toggle(std::int32_t index);
  // The active look (lowered, light blue, black text) or the inactive one (raised, grey,
  // white text), with a new caption unless null.
  void showButton(TPanel& button, bool active, const std::string* caption);

  void mouseDown(platform::MouseButton button, bool shift, int x, int y) override;
  void mouseMove(bool shift, int x, int y) override;
  void mouseUp(platform::MouseButton button, bool shift, int x, int y) override;
  void mouseWheel(int delta, bool shift, int x, int y) override;
  void timerTick() override;
  void eventsDelivered() override { ProcessPaints(); }
  bool keyDown(platform::Key key) override { return KeyDown(key); }
  void filesDropped(const std::vector<std::string>& paths) override { FilesDropped(paths); }
  void desktopScaleChanged(double scale) override {
    if (onDesktopScale_) onDesktopScale_(scale);
  }

  TPaintedControl* controlAt(int x, int y) const;
  // The window's pixels to the layout's units.
  void toUnits(int& x, int& y) const;
  // The folder rows under the responses, in the list's look.
  void drawFolderRows(gfx::Canvas& canvas, int width) const;
  // The response in force where the list shows its folder, else "" (nothing marked).
  std::string markedInList() const;
  // Scrolls the file list so that `row` shows.
  void showRow(std::int32_t row);
  // The background at the scale and with the format's credit line; every control paints
  // anew over it.
  void repaintBackground();

  gfx::Bitmap background_;
  gfx::Bitmap frame_;
  std::unique_ptr<platform::NativeWindow> native_;
  std::unique_ptr<TFormRoot> root_;
  struct Owned {
    std::string name;
    std::unique_ptr<TPaintedControl> control;
  };
  std::vector<Owned> components_;
  // The sliders with the parameters they are bound to, in the form's order.
  std::vector<std::pair<Tvelto_blue_slider*, std::int32_t>> sliders_;

  // Components the timer and the handlers use at every turn.
  Tvelto_blue_slider* DryBar_ = nullptr;
  Tvelto_blue_slider* wetbar_ = nullptr;
  TPanel* bypassbtn_ = nullptr;
  TPanel* drypassbtn_ = nullptr;
  TPanel* autogainbtn_ = nullptr;
  TPaintBox* PaintBox1_ = nullptr;
  TPaintBox* PaintBox2_ = nullptr;
  TPaintBox* PaintBox3_ = nullptr;
  TPaintBox* p_eq_box_ = nullptr;
  TScrollBox* ScrollBox1_ = nullptr;
  TPanel* Panel1_ = nullptr;

  ParameterMirror mirror_;
  // [any thread] Counts ResponseChanged; the count when the path was last compared
  // with `listPath` (the first tick compares in any case).
  std::atomic<std::uint64_t> responseChanges_{0};
  std::uint64_t checkedChanges_ = ~std::uint64_t{0};
  bool zeroLatencyHelp_ = false;  // the help page speaks of no latency
  bool nearestRatesHelp_ = true;  // ... and of the nearest frames at another rate
  double scale_ = 1.0;
  // The wet path's make-up gain at the last reading of the meters.
  float autogainFactor_ = TPluginInstance::kManualGain;
  TPaintedControl* captured_ = nullptr;
  std::function<void()> beforeTick_;
  std::function<void(double)> onDesktopScale_;
  TEQWindowLink eqLink_{*this, [this] { p_eq_box_->Invalidate(); }};
  TEQEditor eqEditor_{eqLink_};
  std::vector<gfx::Rect> dirty_;
  bool building_ = true;
  TEditorHost* host_ = nullptr;
  int clientWidth_ = kDesignedWidth;
  int clientHeight_ = kDesignedHeight;
  int timerTicks_ = 0;
  // The row the keys reached in the list of `keyPath_`.
  std::int32_t keyRow_ = -1;
  std::string keyPath_;
  std::string listFolder_;
  std::vector<TFolderRow> folderRows_;
};
