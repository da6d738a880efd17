// The desktop back ends; createDesktopBackend() picks the one of the platform.
#pragma once

#include <memory>

#include "editor/platform/window_backend.h"

namespace platform {

#if defined(_WIN32)
std::unique_ptr<WindowBackend> createWin32Backend();
#else
std::unique_ptr<WindowBackend> createX11Backend();
#endif

}  // namespace platform
