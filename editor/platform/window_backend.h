// The small interface between the editor and the desktop it runs on: a child window
// inside the host's window that shows a bitmap, reports the mouse and a timer, and runs
// the two modal dialogs (open a file, an alert titled "Alert" with an OK button).
//
// Three back ends implement it: X11 (Linux), Win32 (Windows) and a headless one for
// tests, where events are injected and the timer is stepped by hand.
//
// Threads: everything here runs on the host's user-interface thread, the thread that
// sends the editor opcodes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/bitmap.h"

namespace platform {

enum class MouseButton { left, right, middle };

// The keys the editor acts on; every other key is `other`.
enum class Key { up, down, home, end, enter, other };

// Any thread. A key as the VST 2 and VST 3 hosts name it (their shared table of virtual
// key codes: 4 return, 9 end, 10 home, 12 up, 14 down, 19 the keypad's enter).
Key KeyOfVirtualCode(int code);

// What a window reports to its owner, always on the user-interface thread. While a
// modal dialog or alert is up, no mouse event reaches the owner; the timer goes on.
// While a button is held, the window that took the press gets every move and the
// release, wherever the pointer goes (the back ends capture the mouse).
class WindowClient {
 public:
  virtual void mouseDown(MouseButton button, bool shift, int x, int y) = 0;
  virtual void mouseMove(bool shift, int x, int y) = 0;
  virtual void mouseUp(MouseButton button, bool shift, int x, int y) = 0;
  // A turn of the wheel at (x, y): 120 per notch, positive away from the user.
  virtual void mouseWheel(int delta, bool shift, int x, int y) = 0;
  virtual void timerTick() = 0;
  // A key went down while the window had the keyboard; true when the editor used it
  // (else the back end lets the desktop pass it on to the host).
  virtual bool keyDown(Key /*key*/) { return false; }
  // Files were dropped on the window (paths; "" for an item that is no local file).
  virtual void filesDropped(const std::vector<std::string>& /*paths*/) {}
  // The desktop's scale for the window changed (moved to a monitor of another density).
  virtual void desktopScaleChanged(double /*scale*/) {}
  // A batch of events has been delivered (the end of a pump, or one message where the
  // desktop delivers them one by one): the owner shows what they changed, once.
  virtual void eventsDelivered() = 0;

 protected:
  ~WindowClient() = default;
};

struct OpenFileRequest {
  std::string title = "Open";
  std::string defaultExtension;  // without the dot, e.g. "wav"
  std::string fileName;          // preset name or pattern, e.g. "*.wav"
  // Pairs of description and pattern, separated by '|':
  // "Wave files (*.wav)|*.wav|All files (*.*)|*.*"; a pair may name several patterns,
  // separated by ';' ("*.wav;*.flac").
  std::string filter;
  // The folder the dialog starts in; empty: the user's home.
  std::string initialDir;
};

// Called once with the chosen path, or with nothing when the dialog was cancelled or
// could not be shown. A back end may call it before openFileDialog returns (a dialog
// that blocks) or later from pump() (a dialog in another process).
using OpenFileDone = std::function<void(std::optional<std::string> path)>;

// User-interface thread: every operation.
class NativeWindow {
 public:
  // Destroys the native window; its timer stops with it and a pending file dialog is
  // abandoned without calling its completion.
  virtual ~NativeWindow() = default;

  // The client area becomes width x height pixels, the editor drawn at `scale` pixels a
  // unit (alerts the back end draws follow it); what the window shows is put out anew at
  // the next present.
  virtual void resize(int width, int height, double scale) = 0;

  virtual void show() = 0;
  virtual void hide() = 0;
  virtual bool visible() const = 0;

  // Shows the part `area` of `frame`. The back end keeps a reference to the frame and
  // repaints exposed parts from it, so the frame must outlive the window (or the next
  // present with another frame).
  virtual void present(const gfx::Bitmap& frame, const gfx::Rect& area) = 0;

  // A periodic timer that calls WindowClient::timerTick; starting it again restarts it.
  virtual void startTimer(int intervalMs) = 0;
  virtual void stopTimer() = 0;

  // Modal for the editor: while it is up, the editor gets no mouse input. At most one
  // dialog at a time; a request while one is up is answered with nothing at once. When
  // it closes, the whole window is put on the screen anew before `done` runs (a dialog
  // may leave traces that the desktop does not report as exposed).
  virtual void openFileDialog(const OpenFileRequest& request, OpenFileDone done) = 0;
  // A modal box titled "Alert" with `text` and an OK button. Alerts queue up. When one
  // closes, the whole window is put on the screen anew.
  virtual void alert(const std::string& text) = 0;
  // A file dialog or an alert is up.
  virtual bool modalActive() const = 0;

  // Delivers pending events and due timer ticks (from effEditIdle where the desktop does
  // not deliver them by itself).
  virtual void pump() = 0;

  // For hosts that run the window from their own event loop (a run loop that watches
  // file descriptors and fires timers) instead of calling pump() regularly:
  // - eventFd(): the descriptor that becomes readable when the desktop has events for
  //   the window; -1 where the desktop delivers them by itself (Win32) or there is no
  //   desktop (headless).
  // - pumpEvents(): delivers the pending events, without the timer. Call it when
  //   eventFd() is readable, and on every timer step as well: the connection may have
  //   queued events while the window wrote to it, which no longer show on the descriptor.
  // - stepTimer(): fires the window's timer once now, whatever its own clock says (the
  //   host's timer keeps the time), and watches the file dialog.
  virtual int eventFd() const { return -1; }
  virtual void pumpEvents() { pump(); }
  virtual void stepTimer() {}

  // The native window id (X11 Window, Win32 HWND), 0 for the headless back end.
  virtual std::uintptr_t nativeHandle() const = 0;
};

// User-interface thread: every operation.
class WindowBackend {
 public:
  virtual ~WindowBackend() = default;
  // A hidden child window of `parent` (the host's window handle) with a client area of
  // width x height pixels. Throws std::runtime_error when it cannot be created.
  virtual std::unique_ptr<NativeWindow> createChild(void* parent, int width, int height,
                                                    WindowClient& client) = 0;
  // The scale the desktop draws at for a window in `parent` (null: the desktop's main
  // monitor), 1 for 96 dots per inch; 1 where the desktop tells none.
  virtual double desktopScale(void* /*parent*/) { return 1.0; }
};

// Any thread. The scale an X11 desktop asks for: `Xft.dpi` in the server's resource
// text (`resources`, as XResourceManagerString gives it; null for none) over 96, else
// the whole number in `gdkScale` (GDK_SCALE's value; null for none), else 1. Rounded to
// a quarter and kept within 1..4.
double X11DesktopScale(const char* resources, const char* gdkScale);
// Any thread. The paths of a dropped text/uri-list (one URI a line, CR LF or LF, lines
// with '#' left out): a local file URI gives its decoded path, any other URI "".
std::vector<std::string> PathsOfUriList(std::string_view text);
// Any thread. Dots per inch as a scale: over 96, rounded to a quarter, within 1..4.
double ScaleOfDpi(double dpi);

// Any thread (it opens nothing yet). The desktop's own back end: X11 on Linux, Win32
// on Windows.
std::unique_ptr<WindowBackend> createDesktopBackend();

}  // namespace platform
