/*
 * Builds the editor's controls from the table in EditorForm, composes them into an off-screen
 * frame and turns desktop events into calls on them. Changed areas arrive through
 * ClientAreaChanged and wait in dirty_ until ProcessPaints composes them and presents the result.
 * Mouse positions are converted from pixels to the form's units before a control sees them. The
 * user's values go to both mirror_ and the host, while values and response changes told from
 * outside are only noted in mirror_ and a counter, which updaterTimer reads on the user-interface
 * thread.
 */
#include "editor/editor_window.h"

#include <algorithm>
#include <utility>

#include "editor/background.h"
#include "editor/editor_form.h"
#include "editor/response_views.h"
#include "wavio/fileplatform.h"
#include "wavio/folder_list.h"
#include "wavio/response_search.h"

namespace {

// Follows the path of a response found elsewhere than at the path the project names.
constexpr const char* kFoundElsewhere = "  (found elsewhere)";
// A drop of anything but one file.
constexpr const char* kDropOneFile = "Drop one response file here: a WAV, AIFF or FLAC file.";

constexpr gfx::Color kSliderFrame = 0x712B2E;
constexpr gfx::Color kSliderKnob = 0xC46200;
constexpr gfx::Color kSliderScale = 0xFFB2B8;
constexpr gfx::Color kButtonGrey = 0x808080;
constexpr gfx::Color kListFrame = 0x712B2E;
// The folder rows under the responses: the light blue of the title's small print.
constexpr gfx::Color kFolderRowText = gfx::rgb(150, 165, 215);
// Beyond this many separate changed areas, one rectangle around them all is cheaper.
constexpr std::size_t kMaxDirtyAreas = 8;

// An empty rectangle counts as nothing, so a union can start from a default one, as ProcessPaints
// does, without its edges being pulled into the result.
gfx::Rect unite(const gfx::Rect& a, const gfx::Rect& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return gfx::Rect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                   std::max(a.bottom, b.bottom)};
}

// Edges that coincide count as covered, so marking the same area twice leaves one entry in dirty_.
bool covers(const gfx::Rect& outer, const gfx::Rect& inner) {
  return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
         outer.bottom >= inner.bottom;
}

editor_art::CreditLine creditOf(TEditorHost::Format format) {
  switch (format) {
    case TEditorHost::Format::vst2:
      return editor_art::CreditLine::vst2;
    case TEditorHost::Format::lv2:
      return editor_art::CreditLine::lv2;
    case TEditorHost::Format::vst3:
      return editor_art::CreditLine::vst3;
    case TEditorHost::Format::clap:
      return editor_art::CreditLine::clap;
  }
  // Reached only by a value outside the enumeration, since each named format returns above.
  return editor_art::CreditLine::vst2;
}

// A row's font settings replace the kind's defaults one field at a time: a label row that sets
// only a size of 9 keeps "Small Fonts" and white. Size 0 and kDefaultColor mean "not set", so a
// row cannot ask for that colour value itself.
gfx::Font fontOf(const TComponentDesc& d, const char* name, int size, gfx::Color color) {
  gfx::Font f;
  f.name = d.fontName ? d.fontName : name;
  f.size = d.fontSize ? d.fontSize : size;
  f.color = d.fontColor != kDefaultColor ? d.fontColor : color;
  return f;
}

}  // namespace

// The form itself: the background picture (`image1`), with every component in it.
class TPluginEditorWindow::TFormRoot final : public TContainerControl {
 public:
  explicit TFormRoot(const gfx::Bitmap& picture) : picture_(picture) {}

 protected:
  void Paint(gfx::Canvas& canvas) override { canvas.draw(0, 0, picture_); }

 private:
  // Refers to the window's background_ instead of holding a copy: repaintBackground changes that
  // bitmap in place and the root draws the new one without being told. The bitmap must outlive the
  // root.
  const gfx::Bitmap& picture_;
};

// Needs no window, so the session can tell the size before one is opened.
int TPluginEditorWindow::PixelWidthAt(double scale) {
  return gfx::Grid{scale, {}}.pixelX(kDesignedWidth);
}

int TPluginEditorWindow::PixelHeightAt(double scale) {
  return gfx::Grid{scale, {}}.pixelY(kDesignedHeight);
}

// The order matters. frame_ must have its size before an area can be marked, because
// ClientAreaChanged clips to it, and native_ must exist before buildForm, whose timer row starts
// its timer. building_ is cleared only after FormCreate has sized the file list, since
// ProcessPaints composes nothing while it is set; the last call then marks the whole window.
TPluginEditorWindow::TPluginEditorWindow(platform::WindowBackend& backend, void* parentWindow) {
  background_ = editor_art::BackgroundPicture();
  frame_ = background_;
  native_ = backend.createChild(parentWindow, kDesignedWidth, kDesignedHeight, *this);
  root_ = std::make_unique<TFormRoot>(background_);
  root_->SetBounds(0, 0, kDesignedWidth, kDesignedHeight);
  root_->SetParent(this);
  buildForm();
  FormCreate();
  building_ = false;
  ClientAreaChanged(frame_.unitBounds());
}

TPluginEditorWindow::~TPluginEditorWindow() {
  // The timer stops first, so that no tick works on components already gone. They are then freed
  // in reverse of the form's order; since build finds a parent only among earlier rows, a child
  // goes before its container.
  native_->stopTimer();
  captured_ = nullptr;
  // Each component leaves its container as it goes; the root goes last.
  while (!components_.empty()) components_.pop_back();
  root_.reset();
}

TContainerControl& TPluginEditorWindow::Root() { return *root_; }

// --- building the form ------------------------------------------------------------------

void TPluginEditorWindow::buildForm() {
  for (const TComponentDesc& d : EditorForm()) build(d);
  // These names must match rows of the form. The pointers stay valid when components_ grows,
  // because it holds the controls through unique_ptr and only the owners move.
  DryBar_ = &Component<Tvelto_blue_slider>("DryBar");
  wetbar_ = &Component<Tvelto_blue_slider>("wetbar");
  bypassbtn_ = &Component<TPanel>("bypassbtn");
  drypassbtn_ = &Component<TPanel>("drypassbtn");
  autogainbtn_ = &Component<TPanel>("autogainbtn");
  PaintBox1_ = &Component<TPaintBox>("PaintBox1");
  PaintBox2_ = &Component<TPaintBox>("PaintBox2");
  PaintBox3_ = &Component<TPaintBox>("PaintBox3");
  p_eq_box_ = &Component<TPaintBox>("p_eq_box");
  ScrollBox1_ = &Component<TScrollBox>("ScrollBox1");
  Panel1_ = &Component<TPanel>("Panel1");
}

// Turns one row into a control: the branch for its kind creates it and applies the settings, and
// the common end names it, puts it in its container and hands it to components_. Timer and dialog
// rows return early and leave no component, so FindComponent gives nullptr for their names.
void TPluginEditorWindow::build(const TComponentDesc& d) {
  auto notify = [this](TNotifyHandler h) -> TSenderEvent {
    // A missing handler becomes a null event, not a lambda that would call through a null member
    // pointer.
    if (!h) return nullptr;
    return [this, h](TEventSender* sender) { (this->*h)(sender); };
  };
  auto mouse = [this](TMouseHandler h) -> TMouseEvent {
    if (!h) return nullptr;
    return [this, h](TEventSender* s, platform::MouseButton b, bool shift, int x, int y) {
      (this->*h)(s, b, shift, x, y);
    };
  };

  std::unique_ptr<TPaintedControl> made;
  switch (d.kind) {
    case TComponentKind::label: {
      auto label = std::make_unique<TLabel>();
      // A label takes only its position from the row; a width or height given there has no effect.
      label->SetBounds(d.left, d.top, 0, 0);
      label->SetFont(fontOf(d, "Small Fonts", 7, gfx::clWhite));
      label->SetCaption(d.caption ? d.caption : "");
      made = std::move(label);
      break;
    }
    case TComponentKind::paintBox: {
      auto box = std::make_unique<TPaintBox>();
      box->SetBounds(d.left, d.top, d.width, d.height);
      if (TPaintHandler h = d.onPaint)
        box->OnPaint = [this, h](TPaintBox& b, gfx::Canvas& c) { (this->*h)(b, c); };
      box->OnMouseDown = mouse(d.onMouseDown);
      box->OnMouseMove = mouse(d.onMouseMove);
      box->OnMouseUp = mouse(d.onMouseUp);
      box->OnClick = notify(d.onClick);
      made = std::move(box);
      break;
    }
    case TComponentKind::slider: {
      auto s = std::make_unique<Tvelto_blue_slider>();
      s->SetVertical(d.vertical);
      s->SetLog(d.log);
      s->SetTime(d.time);
      s->SetColor(kSliderFrame);
      s->SetTextColor(gfx::clWhite);
      s->SetSliColor(kSliderKnob);
      s->SetScalColor(kSliderScale);
      s->SetScal(true);
      s->SetBounds(d.left, d.top, d.width, d.height);
      s->OnChanged = notify(d.onChanged);
      s->OnpostChanged = notify(d.onpostChanged);
      s->OnNothingChanged = notify(d.onNothingChanged);
      // Ties the slider to its parameter in both directions: updaterTimer sets sliders from
      // mirror_ through this list, and sliderParameter finds the index for an event's sender. The
      // timer passes the index to mirror_.cell without a check of its own, so a slider row needs a
      // mirrored parameter.
      sliders_.emplace_back(s.get(), d.parameter);
      made = std::move(s);
      break;
    }
    case TComponentKind::panel: {
      auto panel = std::make_unique<TPanel>();
      panel->SetBounds(d.left, d.top, d.width, d.height);
      panel->SetColor(d.color != kDefaultColor ? d.color : kButtonGrey);
      panel->SetFont(fontOf(d, "Verdana", 8, gfx::clWhite));
      panel->SetCaption(d.caption ? d.caption : "");
      panel->SetBevel(d.bevel);
      panel->OnClick = notify(d.onClick);
      made = std::move(panel);
      break;
    }
    case TComponentKind::scrollBox: {
      auto box = std::make_unique<TScrollBox>();
      box->SetBounds(d.left, d.top, d.width, d.height);
      box->SetBevelWidth(d.bevelWidth);
      if (d.color != kDefaultColor) box->SetColor(d.color);
      made = std::move(box);
      break;
    }
    case TComponentKind::textView: {
      auto text = std::make_unique<TTextView>();
      text->SetBounds(d.left, d.top, d.width, d.height);
      text->SetFont(fontOf(d, "Courier New", 10, gfx::clBlack));
      if (d.color != kDefaultColor) text->SetColor(d.color);
      // These two arguments must agree with the starting values of zeroLatencyHelp_ and
      // nearestRatesHelp_, because LatencyChanged and SetHost rewrite the text only when their
      // flag changes.
      text->SetLines(HelpLines(false, true));
      made = std::move(text);
      break;
    }
    case TComponentKind::timer:
      // The window's one timer: the native window's, started once the form exists.
      native_->startTimer(d.interval);
      return;
    case TComponentKind::openDialog:
      // The desktop's dialog, configured on use (Panel3Click).
      return;
  }
  made->SetName(d.name);
  made->SetVisible(d.visible);
  TContainerControl* parent = root_.get();
  if (d.parent) parent = &Component<TContainerControl>(d.parent);
  parent->InsertChild(*made, d.align);
  components_.push_back(Owned{d.name, std::move(made)});
}

TPaintedControl* TPluginEditorWindow::FindComponent(std::string_view name) const {
  for (const Owned& o : components_)
    if (o.name == name) return o.control.get();
  return nullptr;
}

void TPluginEditorWindow::InsertControl(TPaintedControl& control) { root_->InsertChild(control); }

void TPluginEditorWindow::RemoveControl(TPaintedControl& control) {
  // captured_ is a bare pointer: a control removed in the middle of a press must not be sent the
  // moves and the release that follow.
  if (captured_ == &control) captured_ = nullptr;
  root_->RemoveChild(control);
}

// --- showing ---------------------------------------------------------------------------

void TPluginEditorWindow::SetBounds(int, int, int, int) {
  // A borderless form of fixed size: the host gets its designed client size.
  clientWidth_ = kDesignedWidth;
  clientHeight_ = kDesignedHeight;
}

void TPluginEditorWindow::Show() {
  // Runs before the native window appears, so the file list and its scroll position are already in
  // place.
  FormShow();
  native_->show();
  ProcessPaints();
}

void TPluginEditorWindow::Hide() { native_->hide(); }

bool TPluginEditorWindow::Visible() const { return native_->visible(); }

void TPluginEditorWindow::Pump() { native_->pump(); }

// Keeps dirty_ short: an area inside an entry is dropped, one that covers an entry takes its
// place, and others are added. It stops at the first match, so a further entry inside the new area
// may stay and is simply composed again.
void TPluginEditorWindow::ClientAreaChanged(const gfx::Rect& area) {
  const gfx::Rect a = area.intersect(frame_.unitBounds());
  if (a.empty()) return;
  for (gfx::Rect& r : dirty_) {
    if (covers(r, a)) return;
    if (covers(a, r)) {
      r = a;
      return;
    }
  }
  if (dirty_.size() < kMaxDirtyAreas) {
    dirty_.push_back(a);
    return;
  }
  // With kMaxDirtyAreas at 8, the ninth separate area turns the list into a single rectangle
  // around all nine.
  gfx::Rect all = a;
  for (const gfx::Rect& r : dirty_) all = unite(all, r);
  dirty_.assign(1, all);
}

void TPluginEditorWindow::ProcessPaints() {
  if (building_) return;
  gfx::Rect shown;
  // A paint handler may change other controls; what they change is composed too.
  for (int round = 0; round < 4 && !dirty_.empty(); ++round) {
    // Swapping empties dirty_ before the painting starts, so areas marked by a paint handler
    // collect for the next round and do not alter the vector being walked. What is still marked
    // after four rounds waits for the next call, so handlers that keep marking areas cannot hold
    // the window here.
    std::vector<gfx::Rect> areas;
    areas.swap(dirty_);
    for (const gfx::Rect& a : areas) {
      root_->ComposeInto(frame_, a, {0, 0});
      shown = unite(shown, a);
    }
  }
  // One present serves all rounds: shown is the rectangle around everything composed, converted to
  // the pixels the native window works in.
  if (!shown.empty()) native_->present(frame_, frame_.grid().pixels(shown));
}

// --- the mouse ---------------------------------------------------------------------------

TPaintedControl* TPluginEditorWindow::controlAt(int x, int y) const {
  TPaintedControl* hit = root_->HitTest(x, y);
  // The root stands for the bare background and is reported as no control, so a press there is not
  // captured.
  return hit == root_.get() ? nullptr : hit;
}

void TPluginEditorWindow::mouseDown(platform::MouseButton button, bool shift, int x, int y) {
  toUnits(x, y);
  // While a control holds the press, the place under the pointer does not matter: a slider dragged
  // beyond its edge keeps the drag, and a second button pressed meanwhile goes to the same
  // control.
  TPaintedControl* target = captured_ ? captured_ : controlAt(x, y);
  if (!target) return;
  // The control that took the press gets every move and the release.
  captured_ = target;
  const gfx::Point o = target->WindowOrigin();
  // Controls take positions relative to their own corner: a press at 110, 50 on a control whose
  // origin is 100, 40 arrives as 10, 10.
  target->MouseDown(button, shift, x - o.x, y - o.y);
}

void TPluginEditorWindow::mouseMove(bool shift, int x, int y) {
  toUnits(x, y);
  TPaintedControl* target = captured_ ? captured_ : controlAt(x, y);
  if (!target) return;
  const gfx::Point o = target->WindowOrigin();
  target->MouseMove(shift, x - o.x, y - o.y);
}

void TPluginEditorWindow::mouseUp(platform::MouseButton button, bool shift, int x, int y) {
  toUnits(x, y);
  // Only the control that took the press sees a release; a press on the bare background
  // is the background's.
  TPaintedControl* target = captured_;
  // Cleared before the handler runs, so events that arrive while it still works are not sent to
  // this control as if it were held. The release of whichever button ends the capture.
  captured_ = nullptr;
  if (!target) return;
  const gfx::Point o = target->WindowOrigin();
  target->MouseUp(button, shift, x - o.x, y - o.y);
}

void TPluginEditorWindow::mouseWheel(int delta, bool shift, int x, int y) {
  toUnits(x, y);
  // The control under the pointer, or the nearest of its containers that scrolls.
  for (TPaintedControl* c = controlAt(x, y); c;) {
    const gfx::Point o = c->WindowOrigin();
    // A control that makes no use of the wheel returns false, and the walk goes on to its
    // container with the position worked out afresh. It ends where there is no parent or the
    // parent has no control of its own.
    if (c->MouseWheel(delta, shift, x - o.x, y - o.y)) return;
    c = c->Parent() ? c->Parent()->HostControl() : nullptr;
  }
}

void TPluginEditorWindow::timerTick() { updaterTimer(this); }

void TPluginEditorWindow::toUnits(int& x, int& y) const {
  x = frame_.grid().unitX(x);
  y = frame_.grid().unitY(y);
}

void TPluginEditorWindow::SetHost(TEditorHost* host) {
  // Has to be set before Open: without a host, updaterTimer stops after painting and SyncFileList
  // leaves the list alone.
  host_ = host;
  // The credits box names the format; the controls that show the background
  // through them paint again over the new one.
  if (host_ && host_->PluginFormat() != TEditorHost::Format::vst2) repaintBackground();
  // The help page says how the instance shown takes a file at another sample rate.
  const bool nearest = !host_ || host_->NearestSampleRates();
  if (nearest != nearestRatesHelp_) {
    nearestRatesHelp_ = nearest;
    Component<TTextView>("RichEdit1").SetLines(HelpLines(zeroLatencyHelp_, nearest));
  }
}

void TPluginEditorWindow::repaintBackground() {
  const editor_art::CreditLine credit =
      creditOf(host_ ? host_->PluginFormat() : TEditorHost::Format::vst2);
  if (scale_ == 1.0)
    background_ = editor_art::BackgroundPicture(credit);
  else
    editor_art::PaintBackground(background_, editor_art::CreditText(credit), scale_);
  // The frame is replaced only when its size or grid no longer fits. When just the credit line
  // changes it is kept, and the areas invalidated below bring it up to date.
  if (frame_.width() != background_.width() || frame_.height() != background_.height() ||
      !(frame_.grid() == background_.grid()))
    frame_ = background_;
  root_->Invalidate();
  for (const Owned& o : components_) o.control->Invalidate();
}

void TPluginEditorWindow::ScaleChanged(double scale) {
  if (!(scale >= kMinScale)) scale = kMinScale;  // NaN too
  if (scale > kMaxScale) scale = kMaxScale;
  // Compared after the limits are applied, so two different scales beyond kMaxScale in a row
  // repaint only once.
  if (scale == scale_) return;
  scale_ = scale;
  // Comes first because it gives frame_ its new size, from which the native resize and the marked
  // area below are taken.
  repaintBackground();
  native_->resize(frame_.width(), frame_.height(), scale_);
  ClientAreaChanged(frame_.unitBounds());
  ProcessPaints();
}

void TPluginEditorWindow::Open() {
  // The frame is composed before the window is shown, and one tick runs right after, so sliders,
  // buttons and meters are current without waiting for the timer.
  ProcessPaints();
  Show();
  updaterTimer(nullptr);
}

// --- what the format tells ------------------------------------------------------------------

void TPluginEditorWindow::ValueChanged(std::int32_t index, float value) {
  // May run on any thread, so it touches no control: the atomic cell is stored and updaterTimer
  // moves the slider or button later. Indices without a cell are dropped by Mirrors.
  if (ParameterMirror::Mirrors(index)) mirror_.cell(index).store(value, std::memory_order_relaxed);
}

void TPluginEditorWindow::ResponseChanged() {
  // A counter, not a flag: SyncFileList notes it before reading the path, so several changes
  // between two ticks cost one reading, and a change during the reading is still seen at the next
  // tick.
  responseChanges_.fetch_add(1, std::memory_order_acq_rel);
}

void TPluginEditorWindow::LatencyChanged(std::int32_t samples) {
  // The help page speaks of the latency of the instance shown.
  const bool zero = samples == 0;
  // Only the step between zero and non-zero changes the text: going from 16384 samples to 8192
  // leaves it as it is.
  if (zero == zeroLatencyHelp_) return;
  zeroLatencyHelp_ = zero;
  Component<TTextView>("RichEdit1").SetLines(HelpLines(zero, nearestRatesHelp_));
}

// --- handlers ------------------------------------------------------------------------------

void TPluginEditorWindow::FormCreate() {
  // The same value as kNoView, which updaterTimer never takes for a new count, so the first count
  // an instance publishes differs from it and draws the waveform.
  lastPreparationCount = -1;
  listPath.clear();
  // The file list's box is as high as its list: no entries yet.
  PaintBox2_->SetBounds(PaintBox2_->Left(), PaintBox2_->Top(), PaintBox2_->Width(),
                        fileSelector.ListHeight());
}

void TPluginEditorWindow::FormShow() {
  ScrollBox1_->SetColor(kListFrame);
  // A press left over from an earlier showing must not turn the next release into a pick.
  listPressed = false;
  eqEditor_.FormShow();
  SyncFileList(true);
}

void TPluginEditorWindow::Report(const std::string& text, bool alert) {
  // Texts not marked as alerts are dropped.
  if (alert) native_->alert(text);
}

void TPluginEditorWindow::RedrawWaveform() {
  PaintBox1_->Invalidate();
  PaintBox3_->Invalidate();
}

void TPluginEditorWindow::PaintBox1Paint(TPaintBox&, gfx::Canvas& canvas) {
  // With no host or no view, nothing is drawn and the box keeps its backdrop.
  if (host_)
    if (const auto view = host_->LockResponseView())
      response_views::DrawResponse(**view, canvas.bitmap());
}

void TPluginEditorWindow::PaintBox3Paint(TPaintBox&, gfx::Canvas& canvas) {
  if (!host_) return;
  // A request of the host's that did not load: its path and what was found.
  const TPluginInstance::LoadProblem problem = host_->ResponseProblem();
  const std::string told = response_views::ProblemText(problem.outcome, problem.path);
  // A problem takes the line over from the file name; an empty text means there is none to tell.
  if (!told.empty()) {
    response_views::DrawNameLine(canvas, canvas.bounds(), told);
    return;
  }
  const std::string note = host_->ResponseFoundElsewhere() ? kFoundElsewhere : "";
  if (const auto view = host_->LockResponseView())
    response_views::DrawFileName(**view, canvas, canvas.bounds(), note);
}

void TPluginEditorWindow::PaintBox2Paint(TPaintBox& box, gfx::Canvas& canvas) {
  std::int32_t selectedY = 0;  // not used: a repaint does not scroll
  fileSelector.DrawList(canvas, {0, 0}, box.Width(), markedInList(), selectedY);
  drawFolderRows(canvas, box.Width());
}

std::string TPluginEditorWindow::markedInList() const {
  if (!host_) return {};
  const std::string inForce = host_->ResponsePath();
  // The path in force is handed on only while the list shows its folder, so a file of the same
  // name in another folder being browsed is not marked.
  return wavio::folderPart(inForce) == listFolder_ ? inForce : std::string();
}

void TPluginEditorWindow::drawFolderRows(gfx::Canvas& canvas, int width) const {
  if (folderRows_.empty()) return;
  // Folder rows continue the file rows: with 10 files the first folder is at row index 10, and
  // PaintBox2MouseUp subtracts EntryCount to get back to index 0.
  const int top = TGFileselector::kRowHeight * fileSelector.EntryCount;
  const int rows = static_cast<int>(folderRows_.size());
  const gfx::Rect area{0, top, width, top + TGFileselector::kRowHeight * rows + 2};
  canvas.brush = gfx::Brush{TGFileselector::kListColor, gfx::BrushStyle::solid};
  canvas.fillRect(area);
  canvas.brush.style = gfx::BrushStyle::clear;
  canvas.font = gfx::Font{"MS Sans Serif", 8, kFolderRowText};
  for (int i = 0; i < rows; ++i)
    canvas.textRect(area, TGFileselector::kTextLeft, top + TGFileselector::kRowHeight * i + 1,
                    folderRows_[static_cast<std::size_t>(i)].label);
}

// Sizes the box to the files plus the folder rows before drawing, so both parts have room. The
// value returned is the position DrawList reports for currentFile, from which SyncFileList works
// out the scrolling.
std::int32_t TPluginEditorWindow::DrawFileList(const std::string& currentFile) {
  const int height = fileSelector.ListHeight() +
                     TGFileselector::kRowHeight * static_cast<int>(folderRows_.size());
  PaintBox2_->SetBounds(PaintBox2_->Left(), PaintBox2_->Top(), PaintBox2_->Width(), height);
  std::int32_t selectedY = 0;
  PaintBox2_->DrawNow([&](gfx::Canvas& c) {
    fileSelector.DrawList(c, {0, 0}, PaintBox2_->Width(), currentFile, selectedY);
    drawFolderRows(c, PaintBox2_->Width());
  });
  return selectedY;
}

// Browses without loading: the response in force and listPath stay, which is why MarkedRow and
// markedInList compare folders. The argument may be a string inside folderRows_, as
// PaintBox2MouseUp passes it, so it must not be used once that vector is replaced. keyRow_ is
// reset because it counted rows of the old list.
void TPluginEditorWindow::ShowFolder(const std::string& folder) {
  listFolder_ = folder;
  fileSelector.ScanFolder(folder);
  folderRows_ = FolderRows(folder);
  keyRow_ = -1;
  DrawFileList(markedInList());
  ScrollBox1_->SetVertScrollPosition(0);
}

void TPluginEditorWindow::PaintBox2MouseDown(TEventSender*, platform::MouseButton, bool, int,
                                             int) {
  Panel1_->SetVisible(true);
  listPressed = true;
  // "loading..." is on the screen before a load blocks the window.
  ProcessPaints();
}

void TPluginEditorWindow::PaintBox2MouseUp(TEventSender*, platform::MouseButton, bool, int,
                                           int y) {
  // Both the press and the release must fall to the list; a release alone picks nothing.
  if (!listPressed) return;
  listPressed = false;
  keyRow_ = -1;  // the keys go on from the row picked
  std::string path;
  // Negative while y is on a file. With 10 files, a release on row index 11 gives 11 - 10 = 1, the
  // second folder. A captured release can come from above the box, and division rounds toward
  // zero: y = -3 gives row 0, which with no files would pass for the first folder, hence the test
  // for y >= 0 below.
  const std::int32_t folderRow = y / TGFileselector::kRowHeight - fileSelector.EntryCount;
  if (host_ && fileSelector.FileAt(y, listFolder_, path))
    LoadImpulseFile(path, false);
  else if (y >= 0 && folderRow >= 0 && folderRow < static_cast<std::int32_t>(folderRows_.size()))
    ShowFolder(folderRows_[static_cast<std::size_t>(folderRow)].folder);
  Panel1_->SetVisible(false);
}

void TPluginEditorWindow::FilesDropped(const std::vector<std::string>& paths) {
  if (!host_) return;
  // A drop of two files loads neither.
  if (paths.size() != 1 || !fileExists(paths[0])) {
    Report(kDropOneFile, true);
    return;
  }
  LoadImpulseFile(paths[0], true);
}

// Looks for the name part of listPath among the entries, with blanks trimmed on both sides. It
// gives -1 when another folder is being browsed or the file is not listed, and KeyDown then starts
// from an end of the list.
std::int32_t TPluginEditorWindow::MarkedRow() const {
  if (wavio::folderPart(listPath) != listFolder_) return -1;
  const std::string current = wavio::trimBlanks(wavio::namePart(listPath));
  for (std::int32_t i = 0; i < fileSelector.EntryCount; ++i)
    if (wavio::trimBlanks(fileSelector.Entries[static_cast<std::size_t>(i)]) == current) return i;
  return -1;
}

bool TPluginEditorWindow::KeyDown(platform::Key key) {
  const std::int32_t count = fileSelector.EntryCount;
  // False tells the caller that the key was not used, as when the list is empty or the help page
  // covers the form.
  if (!host_ || count == 0 || key == platform::Key::other || FindComponent("help")->Visible())
    return false;
  // Where the keys left off, while the list is the same (a file that did not load is
  // stepped over, not tried again); else the response in force.
  const std::int32_t marked =
      keyPath_ == listFolder_ && keyRow_ >= 0 && keyRow_ < count ? keyRow_ : MarkedRow();
  std::int32_t row = marked;
  switch (key) {
    case platform::Key::up:
      // With nothing marked, up starts at the last row and down at the first. Otherwise the step
      // stops at the ends: among 5 rows, down from row 4 gives min(5, 4) = 4.
      row = marked < 0 ? count - 1 : std::max(marked - 1, 0);
      break;
    case platform::Key::down:
      row = marked < 0 ? 0 : std::min(marked + 1, count - 1);
      break;
    case platform::Key::home:
      row = 0;
      break;
    case platform::Key::end:
      row = count - 1;
      break;
    case platform::Key::enter:
      // Enter leaves row at the marked one and is exempt from the test after the switch, so it
      // loads the same file again.
      if (marked < 0) return false;
      break;
    case platform::Key::other:
      return false;
  }
  // At the list's end a step goes nowhere, and loads nothing.
  if (row == marked && key != platform::Key::enter) return true;
  std::string path;
  // FileAt takes a height in the list, not a row number, so the row's top edge is passed.
  if (!fileSelector.FileAt(row * TGFileselector::kRowHeight, listFolder_, path)) return false;
  Panel1_->SetVisible(true);
  ProcessPaints();
  LoadImpulseFile(path, false);
  Panel1_->SetVisible(false);
  // Set after the load, because LoadImpulseFile may run SyncFileList, which resets keyRow_ to -1;
  // set earlier, the place would be lost.
  keyRow_ = row;
  keyPath_ = listFolder_;
  showRow(row);
  return true;
}

void TPluginEditorWindow::showRow(std::int32_t row) {
  // The row scrolled into view where it is not.
  const int top = row * TGFileselector::kRowHeight;
  const int bottom = top + TGFileselector::kRowHeight;
  const int shown = ScrollBox1_->VertScrollPosition();
  const int height = ScrollBox1_->ClientRect().height();
  // Scrolls by the least that shows the whole row: with 100 units visible from position 0, a row
  // ending at 120 moves the position to 20, and a row already in view moves nothing.
  if (top < shown)
    ScrollBox1_->SetVertScrollPosition(top);
  else if (bottom > shown + height)
    ScrollBox1_->SetVertScrollPosition(bottom - height);
}

void TPluginEditorWindow::Panel3Click(TEventSender*) {
  platform::OpenFileRequest request;
  request.defaultExtension = "wav";
  request.fileName = "*.wav";
  request.filter = wavio::responseFileFilter;
  // The folder of the response in force; with none the installed response
  // library, and without one the back end starts in the home.
  if (const auto view = host_ ? host_->LockResponseView() : std::nullopt) {
    // The view is held only inside this block and released before the dialog opens, which may stay
    // up for long.
    const std::string inForce = (*view)->fileName;
    request.initialDir = wavio::folderPart(wavio::trimBlanks(inForce));
  }
  if (request.initialDir.empty()) request.initialDir = wavio::installedResponseFolder();
  // A pending dialog is abandoned when the window goes, so `this` outlives the answer.
  native_->openFileDialog(request, [this](std::optional<std::string> path) {
    // No path means the dialog gave no choice, and the response in force stays.
    if (path) LoadImpulseFile(*path, true);
  });
}

void TPluginEditorWindow::PaintBox5Click(TEventSender*) {
  TPanel& help = Component<TPanel>("help");
  // Sized to the whole client area so that it covers the form; while it is visible, KeyDown takes
  // no keys.
  help.SetBounds(0, 0, ClientWidth(), ClientHeight());
  help.SetVisible(true);
  FindComponent("RichEdit1")->SetVisible(true);
  FindComponent("Panel2")->SetVisible(true);
}

void TPluginEditorWindow::Panel4Click(TEventSender*) {
  FindComponent("help")->SetVisible(false);
  FindComponent("RichEdit1")->SetVisible(false);
  FindComponent("Panel2")->SetVisible(false);
}

// Zero becomes 1 and whatever else becomes 0. The button's look is not touched here: at the next
// tick updaterTimer finds the mirror at odds with the button's bevel and redraws it.
void TPluginEditorWindow::toggle(std::int32_t index) {
  const float next = mirror_.cell(index).load() == 0.0f ? 1.0f : 0.0f;
  if (host_) host_->SetValueByUser(index, next);
  mirror_.cell(index).store(next);
}

void TPluginEditorWindow::bypassbtnClick(TEventSender*) { toggle(tarn::param::Bypass); }
void TPluginEditorWindow::drypassbtnClick(TEventSender*) { toggle(tarn::param::MuteDry); }
void TPluginEditorWindow::autogainbtnClick(TEventSender*) { toggle(tarn::param::Autogain); }

std::int32_t TPluginEditorWindow::sliderParameter(const TEventSender* sender) const {
  for (const auto& [slider, index] : sliders_)
    if (slider == sender) return index;
  // A sender that is not in the list; callers return on it before they cast the sender to a
  // slider.
  return -1;
}

void TPluginEditorWindow::writeSlider(TEventSender* sender) {
  const std::int32_t index = sliderParameter(sender);
  if (index < 0) return;
  const float v = static_cast<Tvelto_blue_slider*>(sender)->Value();
  // updaterTimer sets the sliders from mirror_, so without this store the slider would jump back
  // to the old value at the next tick.
  mirror_.cell(index).store(v);
  if (host_) host_->SetValueByUser(index, v);
}

// Takes a slider's value into mirror_ without telling the host, and with preview set draws the
// envelope over the waveform box at once.
void TPluginEditorWindow::previewSlider(TEventSender* sender, bool preview) {
  const std::int32_t index = sliderParameter(sender);
  if (index < 0) return;
  mirror_.cell(index).store(static_cast<Tvelto_blue_slider*>(sender)->Value());
  if (!preview || !host_) return;
  const auto view = host_->LockResponseView();
  if (!view) return;
  PaintBox1_->DrawNow([this, &view](gfx::Canvas& c) {
    // The backdrop goes down first, so an earlier preview is wiped and not drawn over. The
    // envelope settings come from mirror_, which holds the value just stored, as the prepared
    // response need not reflect it yet.
    PaintBox1_->CopyBackdrop(c);
    response_views::DrawEnvelopePreview(**view, c.bitmap(),
                                        mirror_.stereo.load(), mirror_.length.load(),
                                        mirror_.envelope.load(), mirror_.attackTime.load(),
                                        mirror_.attackLevel.load());
  });
}

// --- the EQ editor's place -------------------------------------------------------------------

void TPluginEditorWindow::p_eq_boxPaint(TPaintBox&, gfx::Canvas& c) { eqEditor_.p_eq_boxPaint(c); }
// The form's table binds members of the window, so the EQ box's events arrive here, already
// relative to the box, and are passed on to eqEditor_, which holds the state of a drag.
void TPluginEditorWindow::p_eq_boxMouseDown(TEventSender*, platform::MouseButton button, bool shift,
                                            int x, int y) {
  eqEditor_.p_eq_boxMouseDown(button, shift, x, y);
}
void TPluginEditorWindow::p_eq_boxMouseMove(TEventSender*, platform::MouseButton, bool shift, int x,
                                            int y) {
  eqEditor_.p_eq_boxMouseMove(shift, x, y);
}
void TPluginEditorWindow::p_eq_boxMouseUp(TEventSender*, platform::MouseButton button, bool shift,
                                          int x, int y) {
  eqEditor_.p_eq_boxMouseUp(button, shift, x, y);
}
void TPluginEditorWindow::PaintBox6Paint(TPaintBox&, gfx::Canvas& c) { eqEditor_.PaintBox6Paint(c); }
void TPluginEditorWindow::PaintBox7Paint(TPaintBox&, gfx::Canvas& c) { eqEditor_.PaintBox7Paint(c); }
void TPluginEditorWindow::Panel6Click(TEventSender*) { eqEditor_.Panel6Click(); }
