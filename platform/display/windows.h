#pragma once

#include <cstdint>
#include <optional>

#include "display/display_export.h"
#include "display/window_handle.h"

// Windows by handle. A handle is a window of the registry (made by createHiddenWindow or announced
// by registerWindow) or, when an X display is open, an X11 window id. The registry is asked first.
namespace display {

struct WindowSize {
    uint32_t width = 0;
    uint32_t height = 0;
};

// IsWindow: a registry window, or an X11 window that exists on the display.
PLATFORM_DISPLAY_API bool isWindow(WindowHandle window);

// The window's current client size; empty when the window does not exist.
PLATFORM_DISPLAY_API std::optional<WindowSize> windowSize(WindowHandle window);

// True for handles of the registry, whether or not a display is open.
PLATFORM_DISPLAY_API bool isRegistryWindow(WindowHandle window);

// A window nobody sees, for device probes. Always a registry window; its ids lie above 2^32, where
// no X11 id can be.
PLATFORM_DISPLAY_API WindowHandle createHiddenWindow(uint32_t width, uint32_t height);

// Removes a registry window (hidden or registered). False when the handle is not in the registry.
PLATFORM_DISPLAY_API bool destroyWindow(WindowHandle window);

// Announces a window of the given handle and size (tests, and the client on Qt's offscreen
// platform); a second call with the same handle changes its size. A null handle is refused.
PLATFORM_DISPLAY_API bool registerWindow(WindowHandle window, uint32_t width, uint32_t height);

// The owner of an X11 window (its WM_TRANSIENT_FOR): 0 when it has none; empty without a display or
// when the window does not exist.
PLATFORM_DISPLAY_API std::optional<uint64_t> windowOwner(uint64_t window);
// Makes owner the owner of window. 0 on success, else the X error code (3 BadWindow, ...); -1
// without a display.
PLATFORM_DISPLAY_API int setWindowOwner(uint64_t window, uint64_t owner);

// Whether a compositing manager runs on the display's default screen (it owns the selection
// _NET_WM_CM_S<screen>): only then do translucent windows blend with what lies below them. Empty
// without a display.
PLATFORM_DISPLAY_API std::optional<bool> compositingManagerRunning();

}  // namespace display
