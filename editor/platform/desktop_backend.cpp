/*
 * Selects the back end at compile time: Win32 on Windows, X11 elsewhere.
 */
#include "editor/platform/desktop_backends.h"

namespace platform {

std::unique_ptr<WindowBackend> createDesktopBackend() {
#if defined(_WIN32)
  return createWin32Backend();
#else
  return createX11Backend();
#endif
}

}  // namespace platform
