// The X11 back end: a child of the host's window on the editor's own display
// connection. Hosts on Linux call effEditIdle regularly; pump() runs from there, takes
// the pending events, fires a due timer tick and watches the file dialog, which runs as
// a separate program (zenity or kdialog) so that the host's thread never blocks on it.
// Hosts with a run loop of their own watch the connection's descriptor (eventFd) and
// call pumpEvents and stepTimer from their loop instead.
#if !defined(_WIN32)

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "editor/platform/composed_window.h"
#include "editor/platform/desktop_backends.h"

extern char** environ;

namespace platform {

namespace {

// X reports errors through one process-wide handler whose default ends the program. A
// stale parent id, or a host that destroys its window (and with it ours) before it
// closes the editor, must not end the host: while the editor talks to the server, ours
// is installed and notes the error; the host's handler is put back at once after. The
// editor's connection is its own, so its errors only surface inside its own calls.
std::recursive_mutex errorTrapMutex;
int errorTrapDepth = 0;
bool errorTrapped = false;
int trapError(Display*, XErrorEvent*) {
  errorTrapped = true;
  return 0;
}

class ErrorTrap {
 public:
  ErrorTrap() : lock_(errorTrapMutex) {
    if (errorTrapDepth++ == 0) previous_ = XSetErrorHandler(trapError);
  }
  ~ErrorTrap() {
    if (--errorTrapDepth == 0) XSetErrorHandler(previous_);
  }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

 private:
  std::lock_guard<std::recursive_mutex> lock_;
  int (*previous_)(Display*, XErrorEvent*) = nullptr;
};

// Joins pieces of text (GCC 12 warns falsely about operator+ on strings at -O3).
std::string join(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view p : parts) text.append(p);
  return text;
}

std::string findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string_view dir = std::string_view(dirs).substr(start, end - start);
    if (dir.empty()) dir = ".";
    const std::string candidate = join({dir, "/", name});
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// The user's home folder, where the dialog starts while no response is in force; empty
// when the system knows none.
std::string homeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}

// A folder as both dialogs take it for certain as a folder (not as a file name to
// suggest): with a trailing slash.
std::string asFolder(std::string dir) {
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

// The dialogs match their patterns letter for letter, while the file list (and the
// Windows dialog) take "*.wav" in any case: every letter of a pattern becomes the
// bracket of its two cases ("*.[wW][aA][vV]"). A pattern with brackets of its own is
// left as it is.
std::string anyCase(const std::string& pattern) {
  if (pattern.find('[') != std::string::npos) return pattern;
  std::string out;
  for (const char c : pattern) {
    const bool lower = c >= 'a' && c <= 'z', upper = c >= 'A' && c <= 'Z';
    if (!lower && !upper) {
      out += c;
      continue;
    }
    const char l = lower ? c : static_cast<char>(c - 'A' + 'a');
    out += '[';
    out += l;
    out += static_cast<char>(l - 'a' + 'A');
    out += ']';
  }
  return out;
}

struct FilterEntry {
  std::string description;
  std::vector<std::string> patterns;
};

// "Wave files (*.wav)|*.wav|All files (*.*)|*.*": description and pattern pairs; a
// pattern may list several, separated by ';'. "*.*" means every file.
std::vector<FilterEntry> parseFilter(const std::string& filter) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= filter.size() && !filter.empty()) {
    std::size_t end = filter.find('|', start);
    if (end == std::string::npos) end = filter.size();
    parts.push_back(filter.substr(start, end - start));
    start = end + 1;
  }
  std::vector<FilterEntry> entries;
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    FilterEntry e{parts[i], {}};
    std::size_t s = 0;
    const std::string& p = parts[i + 1];
    while (s <= p.size()) {
      std::size_t end = p.find(';', s);
      if (end == std::string::npos) end = p.size();
      std::string one = p.substr(s, end - s);
      if (one == "*.*") one = "*";
      if (!one.empty()) e.patterns.push_back(anyCase(one));
      s = end + 1;
    }
    entries.push_back(e);
  }
  return entries;
}

std::vector<std::string> zenityArguments(const std::string& program, const OpenFileRequest& r) {
  std::vector<std::string> args{program, "--file-selection", join({"--title=", r.title})};
  std::string start = asFolder(r.initialDir);
  if (!r.fileName.empty() && r.fileName.find('*') == std::string::npos) start += r.fileName;
  if (!start.empty()) args.push_back(join({"--filename=", start}));
  for (const auto& e : parseFilter(r.filter)) {
    std::string f = join({"--file-filter=", e.description, " |"});
    for (const auto& p : e.patterns) f.append(join({" ", p}));
    args.push_back(f);
  }
  return args;
}

std::vector<std::string> kdialogArguments(const std::string& program, const OpenFileRequest& r) {
  std::string filter;
  for (const auto& e : parseFilter(r.filter)) {
    if (!filter.empty()) filter += "\n";
    for (std::size_t i = 0; i < e.patterns.size(); ++i) filter.append(join({i ? " " : "", e.patterns[i]}));
    filter.append(join({"|", e.description}));
  }
  std::vector<std::string> args{program, "--title", r.title, "--getopenfilename",
                                r.initialDir.empty() ? std::string(".") : asFolder(r.initialDir)};
  if (!filter.empty()) args.push_back(filter);
  return args;
}

class X11Window final : public ComposedWindow {
 public:
  X11Window(void* parent, int width, int height, WindowClient& client);
  ~X11Window() override;

  void show() override;
  void hide() override;
  bool visible() const override { return visible_; }
  void pump() override;
  int eventFd() const override { return ConnectionNumber(display_); }
  void pumpEvents() override;
  void stepTimer() override;
  std::uintptr_t nativeHandle() const override { return window_; }

 private:
  void output(const gfx::Rect& area) override;
  void resized() override;
  // An image that reads the screen bitmap in place; null when the server refuses.
  XImage* makeImage();
  void startDialog(const OpenFileRequest& request) override;
  // Drag and drop (XDND): the window takes drops of text/uri-list from any source.
  void dropMessage(const XClientMessageEvent& m);
  void dropData(const XSelectionEvent& s);
  void sendToSource(Atom type, long l1, long l2, long l3, long l4);
  void pollDialog();
  void endDialogProcess();

  Display* display_ = nullptr;
  ::Window window_ = 0;
  GC gc_ = nullptr;
  XImage* image_ = nullptr;
  Visual* visual_ = nullptr;
  int depth_ = 0;
  bool visible_ = false;
  bool destroyed_ = false;

  struct DropAtoms {
    Atom aware, enter, position, status, leave, drop, finished, selection, typeList;
    Atom actionCopy, uriList, property;
  } dnd_{};
  ::Window dropSource_ = 0;   // the source of the drag in progress, 0 for none
  bool dropWanted_ = false;  // it offers text/uri-list
  long dropTime_ = 0;

  pid_t dialogPid_ = -1;
  int dialogPipe_ = -1;
  bool dialogEof_ = false;
  std::string dialogOutput_;
};

X11Window::X11Window(void* parent, int width, int height, WindowClient& client)
    : ComposedWindow(client, width, height) {
  const auto parentId = static_cast<::Window>(reinterpret_cast<std::uintptr_t>(parent));
  if (parentId == 0) throw std::runtime_error("no parent window");
  display_ = XOpenDisplay(nullptr);
  if (!display_) throw std::runtime_error("the X display cannot be opened");
  // The dialog programs must not inherit the connection.
  ::fcntl(ConnectionNumber(display_), F_SETFD, FD_CLOEXEC);

  const int screenNumber = DefaultScreen(display_);
  Visual* visual = DefaultVisual(display_, screenNumber);
  const int depth = DefaultDepth(display_, screenNumber);
  if (visual->c_class != TrueColor || (depth != 24 && depth != 32) ||
      visual->red_mask != 0xFF0000 || visual->green_mask != 0xFF00 ||
      visual->blue_mask != 0xFF) {
    XCloseDisplay(display_);
    throw std::runtime_error("the X display offers no 24-bit true-colour visual");
  }

  {
    ErrorTrap trap;
    XSync(display_, False);
    errorTrapped = false;
    XWindowAttributes parentAttributes;
    const bool parentOk = XGetWindowAttributes(display_, parentId, &parentAttributes) != 0;
    if (parentOk && !errorTrapped) {
      XSetWindowAttributes a{};
      a.background_pixel = 0;
      a.border_pixel = 0;
      a.colormap = DefaultColormap(display_, screenNumber);
      a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                     StructureNotifyMask | KeyPressMask;
      window_ = XCreateWindow(display_, parentId, 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), 0, depth, InputOutput, visual,
                              CWBackPixel | CWBorderPixel | CWColormap | CWEventMask, &a);
      XSync(display_, False);
    }
    if (!parentOk || errorTrapped || window_ == 0) {
      XCloseDisplay(display_);
      throw std::runtime_error("the editor window cannot be created in the host's window");
    }
  }
  gc_ = XCreateGC(display_, window_, 0, nullptr);
  // The window takes drops itself, also inside a host's window: it says so with the
  // protocol's version.
  const char* names[] = {"XdndAware",  "XdndEnter",     "XdndPosition",   "XdndStatus",
                         "XdndLeave",  "XdndDrop",      "XdndFinished",   "XdndSelection",
                         "XdndTypeList", "XdndActionCopy", "text/uri-list", "TARN_DROP"};
  Atom atoms[12];
  XInternAtoms(display_, const_cast<char**>(names), 12, False, atoms);
  dnd_ = DropAtoms{atoms[0], atoms[1], atoms[2], atoms[3],  atoms[4],  atoms[5],
                   atoms[6], atoms[7], atoms[8], atoms[9], atoms[10], atoms[11]};
  const long version = 5;
  XChangeProperty(display_, window_, dnd_.aware, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&version), 1);
  visual_ = visual;
  depth_ = depth;
  image_ = makeImage();
  if (!image_) {
    XFreeGC(display_, gc_);
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
    throw std::runtime_error("the editor's image cannot be created");
  }
  XFlush(display_);
}

XImage* X11Window::makeImage() {
  // 32-bit words in this machine's byte order.
  XImage* image = XCreateImage(
      display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0,
      reinterpret_cast<char*>(const_cast<std::uint32_t*>(screen().data())),
      static_cast<unsigned>(width()), static_cast<unsigned>(height()), 32, width() * 4);
  if (!image) return nullptr;
  const std::uint32_t probe = 1;
  image->byte_order = *reinterpret_cast<const unsigned char*>(&probe) ? LSBFirst : MSBFirst;
  XInitImage(image);
  return image;
}

void X11Window::resized() {
  ErrorTrap trap;
  if (image_) {
    image_->data = nullptr;  // the pixels belong to the screen bitmap
    XDestroyImage(image_);
  }
  image_ = makeImage();
  if (!destroyed_)
    XResizeWindow(display_, window_, static_cast<unsigned>(width()),
                  static_cast<unsigned>(height()));
  XFlush(display_);
}

X11Window::~X11Window() {
  endDialogProcess();
  ErrorTrap trap;
  if (image_) {
    image_->data = nullptr;  // the pixels belong to the screen bitmap
    XDestroyImage(image_);
  }
  if (gc_) XFreeGC(display_, gc_);
  if (window_ && !destroyed_) XDestroyWindow(display_, window_);
  XSync(display_, False);
  XCloseDisplay(display_);
}

void X11Window::show() {
  ErrorTrap trap;
  visible_ = true;
  XMapRaised(display_, window_);
  XFlush(display_);
}

void X11Window::hide() {
  ErrorTrap trap;
  visible_ = false;
  XUnmapWindow(display_, window_);
  XFlush(display_);
}

void X11Window::output(const gfx::Rect& area) {
  if (destroyed_ || !image_ || area.empty()) return;
  ErrorTrap trap;
  XPutImage(display_, window_, gc_, image_, area.left, area.top, area.left, area.top,
            static_cast<unsigned>(area.width()), static_cast<unsigned>(area.height()));
  XFlush(display_);
}

MouseButton buttonOf(unsigned button) {
  if (button == Button3) return MouseButton::right;
  if (button == Button2) return MouseButton::middle;
  return MouseButton::left;
}

void X11Window::pump() {
  pumpEvents();
  ErrorTrap trap;
  deliverTimerIfDue(Clock::now());
  XFlush(display_);
}

void X11Window::stepTimer() {
  ErrorTrap trap;
  pollDialog();
  fireTimer();
  XFlush(display_);
}

void X11Window::pumpEvents() {
  ErrorTrap trap;
  while (XPending(display_) > 0) {
    XEvent e;
    XNextEvent(display_, &e);
    switch (e.type) {
      case Expose: {
        const gfx::Rect r{e.xexpose.x, e.xexpose.y, e.xexpose.x + e.xexpose.width,
                          e.xexpose.y + e.xexpose.height};
        output(r.intersect(screen().bounds()));
        break;
      }
      case ClientMessage:
        dropMessage(e.xclient);
        break;
      case SelectionNotify:
        if (e.xselection.requestor == window_ && e.xselection.selection == dnd_.selection)
          dropData(e.xselection);
        break;
      case KeyPress: {
        const KeySym sym = XLookupKeysym(&e.xkey, 0);
        const Key key = sym == XK_Up || sym == XK_KP_Up         ? Key::up
                        : sym == XK_Down || sym == XK_KP_Down   ? Key::down
                        : sym == XK_Home || sym == XK_KP_Home   ? Key::home
                        : sym == XK_End || sym == XK_KP_End     ? Key::end
                        : sym == XK_Return || sym == XK_KP_Enter ? Key::enter
                                                                 : Key::other;
        deliverKeyDown(key);
        break;
      }
      case ButtonPress:
        // A press gives the editor the keyboard (the host's window keeps the desktop's
        // focus): the file list takes its keys.
        XSetInputFocus(display_, window_, RevertToParent, e.xbutton.time);
        // X holds the pointer for the window that took a press until the last button
        // is up (its implicit grab): a drag goes on reporting outside the window.
        if (e.xbutton.button <= Button3)
          deliverMouseDown(buttonOf(e.xbutton.button), (e.xbutton.state & ShiftMask) != 0,
                           e.xbutton.x, e.xbutton.y);
        // Buttons 4 and 5 are the wheel turned away and towards the user (6 and 7 tilt
        // it sideways, which nothing here uses); a notch is a press and a release.
        else if (e.xbutton.button == Button4 || e.xbutton.button == Button5)
          deliverMouseWheel(e.xbutton.button == Button4 ? 120 : -120,
                            (e.xbutton.state & ShiftMask) != 0, e.xbutton.x, e.xbutton.y);
        break;
      case ButtonRelease:
        if (e.xbutton.button <= Button3)
          deliverMouseUp(buttonOf(e.xbutton.button), (e.xbutton.state & ShiftMask) != 0,
                         e.xbutton.x, e.xbutton.y);
        break;
      case DestroyNotify:
        // The host destroyed its window, and ours with it.
        if (e.xdestroywindow.window == window_) destroyed_ = true;
        break;
      case MotionNotify: {
        // Only the newest of a run of motions matters.
        while (XCheckTypedWindowEvent(display_, window_, MotionNotify, &e)) {
        }
        deliverMouseMove((e.xmotion.state & ShiftMask) != 0, e.xmotion.x, e.xmotion.y);
        break;
      }
      default:
        break;
    }
  }
  pollDialog();
  deliverEventsDone();
  XFlush(display_);
}

void X11Window::sendToSource(Atom type, long l1, long l2, long l3, long l4) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.display = display_;
  e.xclient.window = dropSource_;
  e.xclient.message_type = type;
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(window_);
  e.xclient.data.l[1] = l1;
  e.xclient.data.l[2] = l2;
  e.xclient.data.l[3] = l3;
  e.xclient.data.l[4] = l4;
  XSendEvent(display_, dropSource_, False, NoEventMask, &e);
  XFlush(display_);
}

void X11Window::dropMessage(const XClientMessageEvent& m) {
  if (m.format != 32) return;
  const auto source = static_cast<::Window>(m.data.l[0]);
  if (m.message_type == dnd_.enter) {
    dropSource_ = source;
    dropWanted_ = false;
    // Up to three types in the message, or the whole list in the source's property.
    if (m.data.l[1] & 1) {
      Atom type = None;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display_, source, dnd_.typeList, 0, 1024, False, XA_ATOM, &type,
                             &format, &count, &after, &data) == Success &&
          data && format == 32) {
        const auto* types = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long i = 0; i < count; ++i) dropWanted_ |= types[i] == dnd_.uriList;
      }
      if (data) XFree(data);
    } else {
      for (int i = 2; i < 5; ++i)
        dropWanted_ |= static_cast<Atom>(m.data.l[i]) == dnd_.uriList;
    }
  } else if (m.message_type == dnd_.position && source == dropSource_) {
    // Anywhere on the editor, while nothing modal is up; messages on every move.
    const bool accept = dropWanted_ && !modalActive();
    sendToSource(dnd_.status, accept ? 3 : 2, 0, 0,
                 accept ? static_cast<long>(dnd_.actionCopy) : 0);
  } else if (m.message_type == dnd_.leave && source == dropSource_) {
    dropSource_ = 0;
  } else if (m.message_type == dnd_.drop && source == dropSource_) {
    if (!dropWanted_ || modalActive()) {
      sendToSource(dnd_.finished, 0, 0, 0, 0);
      dropSource_ = 0;
      return;
    }
    dropTime_ = m.data.l[2];
    XConvertSelection(display_, dnd_.selection, dnd_.uriList, dnd_.property, window_,
                      static_cast<Time>(dropTime_));
    XFlush(display_);
  }
}

void X11Window::dropData(const XSelectionEvent& s) {
  std::string text;
  if (s.property == dnd_.property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Up to 1 MiB of names.
    if (XGetWindowProperty(display_, window_, dnd_.property, 0, 1L << 18, True,
                           AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
        data && format == 8)
      text.assign(reinterpret_cast<const char*>(data), count);
    if (data) XFree(data);
  }
  const bool got = s.property == dnd_.property;
  if (dropSource_) {
    sendToSource(dnd_.finished, got ? 1 : 0, got ? static_cast<long>(dnd_.actionCopy) : 0, 0, 0);
    dropSource_ = 0;
  }
  if (got) deliverDrop(PathsOfUriList(text));
}

void X11Window::startDialog(const OpenFileRequest& given) {
  OpenFileRequest request = given;
  if (request.initialDir.empty()) request.initialDir = homeFolder();
  std::vector<std::string> args;
  if (std::string z = findProgram("zenity"); !z.empty())
    args = zenityArguments(z, request);
  else if (std::string k = findProgram("kdialog"); !k.empty())
    args = kdialogArguments(k, request);
  if (args.empty()) {
    alert("No file dialog can be shown: neither zenity nor kdialog is installed.");
    finishDialog(std::nullopt);
    return;
  }
  int fds[2];
  if (::pipe(fds) != 0) {
    alert("The file dialog cannot be started.");
    finishDialog(std::nullopt);
    return;
  }
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    alert("The file dialog cannot be started.");
    finishDialog(std::nullopt);
    return;
  }
  dialogPid_ = pid;
  dialogPipe_ = fds[0];
  dialogEof_ = false;
  dialogOutput_.clear();
}

void X11Window::pollDialog() {
  if (dialogPid_ < 0) return;
  char buffer[512];
  while (!dialogEof_) {
    const ssize_t n = ::read(dialogPipe_, buffer, sizeof buffer);
    if (n > 0) {
      dialogOutput_.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      dialogEof_ = true;
    } else {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) dialogEof_ = true;
      break;
    }
  }
  if (!dialogEof_) return;
  int status = 0;
  const pid_t done = ::waitpid(dialogPid_, &status, WNOHANG);
  if (done == 0) return;  // output closed, program still ending
  // A host that reaps children itself leaves us no status (ECHILD): the output decides.
  const bool ok = done < 0 || (WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(dialogPipe_);
  dialogPipe_ = -1;
  dialogPid_ = -1;
  std::string path = dialogOutput_;
  while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
  if (ok && !path.empty())
    finishDialog(path);
  else
    finishDialog(std::nullopt);
}

void X11Window::endDialogProcess() {
  if (dialogPid_ < 0) return;
  ::kill(dialogPid_, SIGKILL);
  int status = 0;
  while (::waitpid(dialogPid_, &status, 0) < 0 && errno == EINTR) {
  }
  ::close(dialogPipe_);
  dialogPid_ = -1;
  dialogPipe_ = -1;
}

class X11Backend final : public WindowBackend {
 public:
  std::unique_ptr<NativeWindow> createChild(void* parent, int width, int height,
                                            WindowClient& client) override {
    return std::make_unique<X11Window>(parent, width, height, client);
  }
  double desktopScale(void*) override {
    // The resources as the server holds them now (xrdb changes them while the desktop
    // runs), on a short connection of its own.
    Display* display = XOpenDisplay(nullptr);
    const char* resources = display ? XResourceManagerString(display) : nullptr;
    const double scale = X11DesktopScale(resources, std::getenv("GDK_SCALE"));
    if (display) XCloseDisplay(display);
    return scale;
  }
};

}  // namespace

std::unique_ptr<WindowBackend> createX11Backend() { return std::make_unique<X11Backend>(); }

}  // namespace platform

#endif
