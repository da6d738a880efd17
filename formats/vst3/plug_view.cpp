/*
 * Hosts the plugin's editor inside a window the host provides. An editor session is made when
 * first needed, perhaps just to report a size, and gets its window in attached; closing drops
 * both. Host calls, and on Linux run loop events and timer ticks, go to the session, while the
 * session's own questions are answered from the controller and, when linked, the processor's
 * instance. Before each tick the view compares counters to notice responses loaded elsewhere.
 */
#include "formats/vst3/plug_view.h"

#include <cmath>
#include <cstring>
#include <exception>

#include "dsp/wavfile.h"
#include "editor/editor_session.h"
#include "editor/editor_window.h"
#include "editor/platform/window_backend.h"
#include "formats/vst3/controller.h"
#include "formats/vst3/factory.h"
#include "plugin/parameters.h"

namespace tarn::vst3 {

using namespace ::vst3;

namespace {

#if defined(_WIN32)
constexpr const char* kPlatformType = kPlatformTypeHWND;
#else
constexpr const char* kPlatformType = kPlatformTypeX11EmbedWindowID;
#endif

}  // namespace

TVst3PlugView::TVst3PlugView(TVst3Controller& controller) : controller_(controller) {
  static_cast<IEditController&>(controller_).addRef();
}

TVst3PlugView::~TVst3PlugView() {
  // Closing comes first because it still calls the controller, whose reference is given up last
  // and may be the final one.
  closeWindow();
  if (frame_) frame_->release();
  static_cast<IEditController&>(controller_).release();
}

tresult TVst3PlugView::queryInterface(const TUID iid, void** obj) {
  if (!obj) return kInvalidArgument;
  if (kFUnknownIid.is(iid) || kIPlugViewIid.is(iid)) return giveInterface<IPlugView>(this, obj);
  if (kIPlugViewContentScaleSupportIid.is(iid))
    return giveInterface<IPlugViewContentScaleSupport>(this, obj);
#if !defined(_WIN32)
  if (kIEventHandlerIid.is(iid)) return giveInterface<IEventHandler>(this, obj);
  if (kITimerHandlerIid.is(iid)) return giveInterface<ITimerHandler>(this, obj);
#endif
  return noInterface(obj);
}

uint32 TVst3PlugView::release() {
  const uint32 left = refs_.drop();
  if (left == 0) delete this;
  return left;
}

tresult TVst3PlugView::isPlatformTypeSupported(FIDString type) {
  return type && std::strcmp(type, kPlatformType) == 0 ? kResultTrue : kResultFalse;
}

// Null while there is no session or it has no window yet. This, not session_, tells whether the
// view is attached, as getSize can make a session earlier.
TPluginEditorWindow* TVst3PlugView::window() const {
  return session_ ? session_->Window() : nullptr;
}

tresult TVst3PlugView::attached(void* parent, FIDString type) {
  if (window()) return kResultFalse;
  if (!parent || isPlatformTypeSupported(type) != kResultTrue) return kInvalidArgument;
  try {
    session();
  } catch (const std::exception&) {
    session_.reset();
    return kResultFalse;
  }
  // Reset so that the first tick sees any load or state that came before the window and shows it.
  responseSerial_ = 0;
  // Set before Open, so that no tick of the window can miss the check.
  session_->SetBeforeTick([this] { checkResponse(); });
  if (!session_->Open(parent)) {
    session_.reset();
    return kResultFalse;
  }
  // Only after the window is open: from here the controller passes value changes to this view.
  controller_.viewOpened(this);

#if !defined(_WIN32)
  // The host's run loop: the frame's, or else the one a host context offers.
  for (FUnknown* from : {static_cast<FUnknown*>(frame_), controller_.hostContext(),
                         factoryHostContext()}) {
    void* loop = nullptr;
    // Success brings a reference, kept in runLoop_ until closeWindow. The search stops at the
    // first loop found, so only one is held.
    if (from && from->queryInterface(kIRunLoopIid.bytes().data(), &loop) == kResultOk && loop) {
      runLoop_ = static_cast<IRunLoop*>(loop);
      break;
    }
  }
  if (runLoop_) {
    // A negative descriptor is not registered. The timer pumps events too, so the window still
    // follows them, only less promptly.
    const int fd = window()->Native().eventFd();
    eventsRegistered_ = fd >= 0 && runLoop_->registerEventHandler(this, fd) == kResultOk;
    timerRegistered_ =
        runLoop_->registerTimer(this, TPluginEditorWindow::kTimerInterval) == kResultOk;
  }
#endif
  return kResultOk;
}

void TVst3PlugView::closeWindow() {
#if !defined(_WIN32)
  // The handlers are unregistered before the session goes, so the loop does not call into a closed
  // window. The flags limit this to registrations that succeeded.
  if (runLoop_) {
    if (eventsRegistered_) runLoop_->unregisterEventHandler(this);
    if (timerRegistered_) runLoop_->unregisterTimer(this);
    runLoop_->release();
    runLoop_ = nullptr;
  }
  eventsRegistered_ = timerRegistered_ = false;
#endif
  // Must precede the reset: without a session window() is null, and the controller would keep its
  // pointer to this view.
  if (window()) controller_.viewClosed(this);
  session_.reset();
}

tresult TVst3PlugView::removed() {
  if (!window()) return kResultFalse;
  closeWindow();
  return kResultOk;
}

TEditorSession& TVst3PlugView::session() {
  if (!session_) {
    TEditorHost& host = *this;
    session_ = std::make_unique<TEditorSession>(host, platform::createDesktopBackend());
    // The host may give the scale before a session exists, or between two of them; the remembered
    // factor is applied to each new one.
    if (contentScale_ > 0.0f) session_->ScaleChanged(contentScale_);
    // When the editor changes its own size, the host's frame is asked to follow. The frame is
    // looked up at each call, so one set later is used.
    session_->SetOnResize([this](int width, int height) {
      ViewRect r{0, 0, width, height};
      if (frame_) frame_->resizeView(this, &r);
    });
  }
  return *session_;
}

tresult TVst3PlugView::onKeyDown(char16, int16 keyCode, int16) {
  TPluginEditorWindow* w = window();
  // Only the virtual key code counts here. A false result tells the host that the key was not
  // used.
  return w && w->KeyDown(platform::KeyOfVirtualCode(keyCode)) ? kResultTrue : kResultFalse;
}

tresult TVst3PlugView::getSize(ViewRect* size) {
  if (!size) return kInvalidArgument;
  // The rectangle starts at zero, so right and bottom are the width and height, as onSize and
  // checkSizeConstraint assume. If no session can be made, the default size is reported.
  try {
    *size = {0, 0, session().PixelWidth(), session().PixelHeight()};
  } catch (const std::exception&) {
    *size = {0, 0, kWidth, kHeight};
  }
  return kResultOk;
}

tresult TVst3PlugView::onSize(ViewRect* newSize) {
  if (!newSize) return kInvalidArgument;
  ViewRect ours{};
  getSize(&ours);
  // Only the extent is compared, not the position: left 100 and right 900 match an editor 800
  // wide. Another size is refused and the editor keeps its own.
  const bool same = newSize->right - newSize->left == ours.right &&
                    newSize->bottom - newSize->top == ours.bottom;
  return same ? kResultOk : kResultFalse;
}

tresult TVst3PlugView::checkSizeConstraint(ViewRect* rect) {
  if (!rect) return kInvalidArgument;
  ViewRect ours{};
  getSize(&ours);
  // The corner stays where the host put it; the far edges are moved to the editor's current size.
  rect->right = rect->left + ours.right;
  rect->bottom = rect->top + ours.bottom;
  return kResultOk;
}

tresult TVst3PlugView::setContentScaleFactor(float factor) {
  // The negated comparison refuses NaN along with zero and negatives; infinity needs the second
  // test.
  if (!(factor > 0.0f) || !std::isfinite(factor)) return kInvalidArgument;
  contentScale_ = factor;
  if (session_) session_->ScaleChanged(factor);
  return kResultOk;
}

tresult TVst3PlugView::setFrame(IPlugFrame* frame) {
  // Referenced before the old frame is released, so setting the same frame again cannot destroy
  // it. Null detaches.
  if (frame) frame->addRef();
  if (frame_) frame_->release();
  frame_ = frame;
  return kResultOk;
}

#if !defined(_WIN32)
void TVst3PlugView::onFDIsSet(int) {
  if (TPluginEditorWindow* w = window()) w->Native().pumpEvents();
}

void TVst3PlugView::onTimer() {
  TPluginEditorWindow* w = window();
  if (!w) return;
  // Waiting events are handled before the tick, so the tick works with the latest input.
  w->Native().pumpEvents();
  w->Native().stepTimer();
}
#endif

void TVst3PlugView::valueChanged(std::int32_t index, float value) {
  if (session_) session_->ValueChanged(index, value);
}

void TVst3PlugView::checkResponse() {
  TPluginInstance* instance = controller_.instance();
  // Every request's outcome counts: a missing file is what the name line tells.
  const std::uint32_t outcomes = instance ? instance->loadCount() + instance->outcomeCount() : 0;
  // Outcomes fill the upper 32 bits and the state count the lower: 3 outcomes and 2 states give 3
  // * 4294967296 + 2 = 12884901890. A change in either half alters the serial, and states are
  // noticed even without an instance.
  const std::uint64_t serial = (static_cast<std::uint64_t>(outcomes) << 32) |
                               controller_.stateCount();
  // A response loaded elsewhere (a state, a new rate) or a new predelay changes the
  // tail; the controller tells the host.
  const std::int32_t delay = instance ? instance->delaySamples() : 0;
  // A new predelay alone leads to a tail check but does not make the session show the response
  // anew.
  if (serial != responseSerial_ || delay != tailDelay_) {
    tailDelay_ = delay;
    controller_.checkTail();
  }
  // Without a session the serial is not recorded, so the change is not lost.
  if (serial == responseSerial_ || !session_) return;
  responseSerial_ = serial;
  session_->ResponseChanged();
}

// --- what the window asks ---------------------------------------------------------------

float TVst3PlugView::Value(std::int32_t index) { return controller_.value(index); }

void TVst3PlugView::SetValueByUser(std::int32_t index, float value) {
  controller_.setValueByUser(index, value);
}

TEditorHost::Meters TVst3PlugView::TakeMeters() {
  // The instance is asked for at each call and never kept, since a disconnect or terminate can
  // drop the link between calls. Without it the meters are empty.
  TPluginInstance* instance = controller_.instance();
  return instance ? instance->takeMeters() : Meters{};
}

LoadOutcome TVst3PlugView::LoadResponse(const std::string& path,
                                        TPluginInstance::LoadReport& report) {
  const LoadOutcome outcome = controller_.loadResponse(path, report);
  // Run at once, so the session shows the pick within this call instead of at the next tick.
  checkResponse();
  return outcome;
}

std::string TVst3PlugView::ResponsePath() {
  TPluginInstance* instance = controller_.instance();
  return instance ? instance->responsePath() : controller_.namedPath();
}

std::int32_t TVst3PlugView::Latency() {
  TPluginInstance* instance = controller_.instance();
  // Without the link, the latency is worked out from the product's engine alone.
  if (instance) return instance->latency();
  return TPluginInstance::latencyOf(controller_.product().engine);
}

bool TVst3PlugView::ResponseFoundElsewhere() {
  TPluginInstance* instance = controller_.instance();
  return instance && instance->foundElsewhere();
}

TPluginInstance::LoadProblem TVst3PlugView::ResponseProblem() {
  TPluginInstance* instance = controller_.instance();
  return instance ? instance->lastProblem() : TPluginInstance::LoadProblem{};
}

std::optional<TResponseViewLock> TVst3PlugView::LockResponseView() {
  TPluginInstance* instance = controller_.instance();
  // No lock is given without an instance, so callers must test the optional before reading the
  // response.
  if (!instance) return std::nullopt;
  return instance->store().LockView();
}

std::int32_t TVst3PlugView::PreparationCount() {
  TPluginInstance* instance = controller_.instance();
  // The acquire load keeps later reads from moving ahead of the count. kNoView is the answer when
  // no instance is linked.
  return instance ? instance->store().preparationCount.load(std::memory_order_acquire) : kNoView;
}

}  // namespace tarn::vst3
