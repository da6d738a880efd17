// The Win32 back end: a child window of the host's window; WM_PAINT shows the frame with
// SetDIBitsToDevice, SetTimer drives the timer, the mouse is captured while a button is
// down, and the dialogs are the desktop's own modal ones.
#if defined(_WIN32)

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <commdlg.h>
#include <shellapi.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "editor/platform/desktop_backends.h"

namespace platform {

namespace {

constexpr const char* kClassName = "TarnEditorWindow";
constexpr UINT_PTR kTimerId = 1;

// Windows of the class that exist; the class goes with the last of them, so that an
// unloaded plug-in leaves no class behind that points into its code.
int liveWindows = 0;

HINSTANCE moduleInstance() {
  HMODULE module = nullptr;
  // The module that holds this code: the plug-in, not the host program.
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&moduleInstance), &module);
  return module;
}

// The user's profile folder, where the file dialog starts while no response is in
// force (left to itself the dialog starts in the process's working folder); empty when
// the system names none.
std::string homeFolder() {
  char buffer[MAX_PATH * 4];
  const DWORD n = GetEnvironmentVariableA("USERPROFILE", buffer, sizeof buffer);
  return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string();
}

// Dots per inch of the monitor a window is on, where the system tells it per window
// (Windows 10 1607 on, for a host that is aware of each monitor's density); else the
// desktop's. A host unaware of densities is told 96 by either, and the system enlarges
// its windows itself.
UINT dpiOfWindow(HWND window) {
  using DpiForWindow = UINT(WINAPI*)(HWND);
  static const auto forWindow = [] {
    HMODULE user = GetModuleHandleA("user32.dll");
    FARPROC f = user ? GetProcAddress(user, "GetDpiForWindow") : nullptr;
    return reinterpret_cast<DpiForWindow>(reinterpret_cast<void*>(f));
  }();
  if (forWindow && window)
    if (const UINT dpi = forWindow(window)) return dpi;
  HDC dc = GetDC(nullptr);
  const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
  if (dc) ReleaseDC(nullptr, dc);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96u;
}

// Sent to child windows after their top-level window moved to a monitor of another
// density (Windows 10 1703 on).
constexpr UINT kDpiChangedAfterParent = 0x02E3;

int signedLow(LPARAM l) { return static_cast<short>(LOWORD(static_cast<DWORD_PTR>(l))); }
int signedHigh(LPARAM l) { return static_cast<short>(HIWORD(static_cast<DWORD_PTR>(l))); }

class Win32Window final : public NativeWindow {
 public:
  Win32Window(void* parent, int width, int height, WindowClient& client);
  ~Win32Window() override;

  void resize(int width, int height, double) override {
    SetWindowPos(hwnd_, nullptr, 0, 0, width, height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  void show() override { ShowWindow(hwnd_, SW_SHOW); }
  void hide() override { ShowWindow(hwnd_, SW_HIDE); }
  bool visible() const override { return IsWindowVisible(hwnd_) != FALSE; }
  void present(const gfx::Bitmap& frame, const gfx::Rect& area) override;
  void startTimer(int intervalMs) override {
    SetTimer(hwnd_, kTimerId, static_cast<UINT>(intervalMs > 0 ? intervalMs : 1), nullptr);
  }
  void stopTimer() override { KillTimer(hwnd_, kTimerId); }
  void openFileDialog(const OpenFileRequest& request, OpenFileDone done) override;
  void alert(const std::string& text) override;
  bool modalActive() const override { return modal_ > 0; }
  void pump() override { UpdateWindow(hwnd_); }
  std::uintptr_t nativeHandle() const override { return reinterpret_cast<std::uintptr_t>(hwnd_); }

  static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

 private:
  LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);
  void paint();
  void repaintAll();
  void buttonDown(MouseButton b, WPARAM wp, LPARAM lp);
  void buttonUp(MouseButton b, WPARAM wp, LPARAM lp);

  WindowClient& client_;
  HWND hwnd_ = nullptr;
  const gfx::Bitmap* frame_ = nullptr;
  int modal_ = 0;
  int buttonsDown_ = 0;
  int lastX_ = 0;
  int lastY_ = 0;
};

void registerClass(HINSTANCE instance) {
  WNDCLASSEXA existing{};
  existing.cbSize = sizeof existing;
  if (GetClassInfoExA(instance, kClassName, &existing)) return;
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = &Win32Window::windowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.lpszClassName = kClassName;
  if (!RegisterClassExA(&wc)) throw std::runtime_error("the editor's window class cannot be registered");
}

Win32Window::Win32Window(void* parent, int width, int height, WindowClient& client)
    : client_(client) {
  if (!parent) throw std::runtime_error("no parent window");
  HINSTANCE instance = moduleInstance();
  registerClass(instance);
  hwnd_ = CreateWindowExA(0, kClassName, "", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0,
                          width, height, static_cast<HWND>(parent), nullptr, instance, this);
  if (!hwnd_) {
    if (liveWindows == 0) UnregisterClassA(kClassName, instance);
    throw std::runtime_error("the editor window cannot be created");
  }
  ++liveWindows;
  // Files dragged from the shell drop on the window itself (WM_DROPFILES): the shell's
  // simple drop, which needs no COM apartment of the host's thread.
  DragAcceptFiles(hwnd_, TRUE);
}

Win32Window::~Win32Window() {
  KillTimer(hwnd_, kTimerId);
  // Messages that arrive while the window goes no longer reach this object.
  SetWindowLongPtrA(hwnd_, GWLP_USERDATA, 0);
  DestroyWindow(hwnd_);
  if (--liveWindows == 0) UnregisterClassA(kClassName, moduleInstance());
}

LRESULT CALLBACK Win32Window::windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTA*>(lp);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    // The creation messages arrive before CreateWindowExA has returned the handle.
    static_cast<Win32Window*>(cs->lpCreateParams)->hwnd_ = hwnd;
  }
  auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcA(hwnd, msg, wp, lp);
  try {
    return self->handle(msg, wp, lp);
  } catch (...) {
    // Nothing may unwind into the host's message loop.
    return 0;
  }
}

LRESULT Win32Window::handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      paint();
      return 0;
    case WM_TIMER:
      if (wp == kTimerId) client_.timerTick();
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      buttonDown(MouseButton::left, wp, lp);
      break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
      buttonDown(MouseButton::right, wp, lp);
      break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
      buttonDown(MouseButton::middle, wp, lp);
      break;
    case WM_LBUTTONUP:
      buttonUp(MouseButton::left, wp, lp);
      break;
    case WM_RBUTTONUP:
      buttonUp(MouseButton::right, wp, lp);
      break;
    case WM_MBUTTONUP:
      buttonUp(MouseButton::middle, wp, lp);
      break;
    case WM_MOUSEMOVE:
      lastX_ = signedLow(lp);
      lastY_ = signedHigh(lp);
      client_.mouseMove((wp & MK_SHIFT) != 0, lastX_, lastY_);
      break;
    case WM_MOUSEWHEEL: {
      // The point comes in screen coordinates.
      POINT pt{signedLow(lp), signedHigh(lp)};
      ScreenToClient(hwnd_, &pt);
      const int delta = static_cast<short>(HIWORD(static_cast<DWORD_PTR>(wp)));
      client_.mouseWheel(delta, (LOWORD(static_cast<DWORD_PTR>(wp)) & MK_SHIFT) != 0, pt.x, pt.y);
      break;
    }
    case WM_DROPFILES: {
      auto drop = reinterpret_cast<HDROP>(wp);
      std::vector<std::string> paths;
      const UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
      for (UINT i = 0; i < count && i < 64; ++i) {
        const UINT length = DragQueryFileA(drop, i, nullptr, 0);
        std::string path(length, '\0');
        if (length > 0) DragQueryFileA(drop, i, path.data(), length + 1);
        paths.push_back(path);
      }
      // More than 64 files are as refused as two.
      if (count > 64) paths.emplace_back();
      DragFinish(drop);
      if (modal_ == 0) client_.filesDropped(paths);
      break;
    }
    case WM_GETDLGCODE: {
      // A host that shows the editor in a dialog leaves the arrows and Enter to it.
      const MSG* m = reinterpret_cast<const MSG*>(lp);
      const bool enter = m && m->message == WM_KEYDOWN && m->wParam == VK_RETURN;
      return DLGC_WANTARROWS | (enter ? DLGC_WANTMESSAGE : 0);
    }
    case WM_KEYDOWN: {
      const Key key = wp == VK_UP     ? Key::up
                      : wp == VK_DOWN ? Key::down
                      : wp == VK_HOME ? Key::home
                      : wp == VK_END  ? Key::end
                      : wp == VK_RETURN ? Key::enter
                                        : Key::other;
      if (modal_ > 0 || !client_.keyDown(key)) return DefWindowProcA(hwnd_, msg, wp, lp);
      break;
    }
    case kDpiChangedAfterParent:
      client_.desktopScaleChanged(ScaleOfDpi(dpiOfWindow(hwnd_)));
      return 0;
    case WM_CAPTURECHANGED:
      // Another window took the mouse in mid-drag (a host's dialog, say): the drag ends
      // as if the button had been released where the pointer was last seen.
      if (reinterpret_cast<HWND>(lp) != hwnd_ && buttonsDown_ > 0) {
        buttonsDown_ = 0;
        client_.mouseUp(MouseButton::left, false, lastX_, lastY_);
        break;
      }
      return 0;
    default:
      return DefWindowProcA(hwnd_, msg, wp, lp);
  }
  // Windows delivers input one message at a time: each is a batch of its own.
  client_.eventsDelivered();
  return 0;
}

void Win32Window::buttonDown(MouseButton b, WPARAM wp, LPARAM lp) {
  // Drags keep reporting outside the window until the last button is up.
  if (buttonsDown_++ == 0) SetCapture(hwnd_);
  // A press gives the editor the keyboard: the file list takes its keys.
  SetFocus(hwnd_);
  lastX_ = signedLow(lp);
  lastY_ = signedHigh(lp);
  client_.mouseDown(b, (wp & MK_SHIFT) != 0, lastX_, lastY_);
}

void Win32Window::buttonUp(MouseButton b, WPARAM wp, LPARAM lp) {
  lastX_ = signedLow(lp);
  lastY_ = signedHigh(lp);
  if (buttonsDown_ == 0) return;  // the drag already ended when the capture was lost
  if ((wp & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) == 0) {
    buttonsDown_ = 0;
    ReleaseCapture();
  } else {
    --buttonsDown_;
  }
  client_.mouseUp(b, (wp & MK_SHIFT) != 0, lastX_, lastY_);
}

void Win32Window::paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  if (frame_ && frame_->width() > 0 && frame_->height() > 0) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = frame_->width();
    info.bmiHeader.biHeight = -frame_->height();  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(frame_->width()),
                      static_cast<DWORD>(frame_->height()), 0, 0, 0,
                      static_cast<UINT>(frame_->height()), frame_->data(), &info, DIB_RGB_COLORS);
  }
  EndPaint(hwnd_, &ps);
}

void Win32Window::present(const gfx::Bitmap& frame, const gfx::Rect& area) {
  frame_ = &frame;
  RECT r{area.left, area.top, area.right, area.bottom};
  InvalidateRect(hwnd_, &r, FALSE);
}

void Win32Window::openFileDialog(const OpenFileRequest& request, OpenFileDone done) {
  if (modal_ > 0) {
    if (done) done(std::nullopt);
    return;
  }
  // The filter is a list of zero-terminated strings ending with an empty one.
  std::string filter = request.filter;
  for (char& c : filter)
    if (c == '|') c = '\0';
  filter.push_back('\0');
  filter.push_back('\0');
  std::vector<char> name(MAX_PATH * 4, '\0');
  // A pattern as the file name would narrow the listing to its one type; the filter
  // alone decides what is shown, as with the dialog programs elsewhere.
  if (request.fileName.find_first_of("*?") == std::string::npos)
    request.fileName.copy(name.data(), name.size() - 1);
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = hwnd_;
  ofn.lpstrFilter = filter.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = name.data();
  ofn.nMaxFile = static_cast<DWORD>(name.size());
  const std::string start = request.initialDir.empty() ? homeFolder() : request.initialDir;
  ofn.lpstrInitialDir = start.empty() ? nullptr : start.c_str();
  ofn.lpstrTitle = request.title.empty() ? nullptr : request.title.c_str();
  ofn.lpstrDefExt = request.defaultExtension.empty() ? nullptr : request.defaultExtension.c_str();
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  ++modal_;
  const BOOL ok = GetOpenFileNameA(&ofn);
  --modal_;
  repaintAll();
  if (!done) return;
  if (ok)
    done(std::string(name.data()));
  else
    done(std::nullopt);
}

void Win32Window::alert(const std::string& text) {
  ++modal_;
  MessageBoxA(hwnd_, text.c_str(), "Alert", MB_OK);
  --modal_;
  repaintAll();
}

void Win32Window::repaintAll() {
  // A closed dialog may leave traces over the window that an embedding host never
  // reports as invalid (lines across the form under an XEmbed host in wine): the whole
  // window is painted anew at once.
  RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

class Win32Backend final : public WindowBackend {
 public:
  std::unique_ptr<NativeWindow> createChild(void* parent, int width, int height,
                                            WindowClient& client) override {
    return std::make_unique<Win32Window>(parent, width, height, client);
  }
  double desktopScale(void* parent) override {
    return ScaleOfDpi(dpiOfWindow(static_cast<HWND>(parent)));
  }
};

}  // namespace

std::unique_ptr<WindowBackend> createWin32Backend() { return std::make_unique<Win32Backend>(); }

}  // namespace platform

#endif
