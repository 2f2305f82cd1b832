#pragma once

#include <cstdint>

// A window by handle: an X11 window id, or an id of the display layer's window registry when there
// is no X display. Pointer-sized and opaque; only platform/display looks inside.
struct WindowHandleOpaque;
using WindowHandle = WindowHandleOpaque*;

namespace display {

inline WindowHandle windowHandleFromId(std::uintptr_t id) {
    return reinterpret_cast<WindowHandle>(id);
}
inline std::uintptr_t windowIdFromHandle(WindowHandle handle) {
    return reinterpret_cast<std::uintptr_t>(handle);
}

}  // namespace display
