#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "display/window_handle.h"
#include "gpu/gpu_export.h"
#include "gpu/texture.h"

namespace display::x11 {
class Connection;
class SharedImage;
}

namespace gpu {

// What was presented into a window. Registry windows keep the last image (scaled to the window's
// size); X11 windows keep the count and time only, their image is in the X server.
struct WindowSurface {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> bgra;  // B, G, R, X rows of width × 4 bytes; empty for X11 windows
    uint64_t presents = 0;
    int64_t lastPresentUs = 0;  // time source microseconds
    // The last present put the back buffer's own shared memory to the X11 window, with no copy.
    bool sharedBackBuffer = false;
};

PLATFORM_GPU_API std::optional<WindowSurface> windowSurface(WindowHandle window);
PLATFORM_GPU_API void clearWindowSurfaces();
// Called on the putting thread once each present has reached its window (the X server has taken
// the picture), for measuring how long a frame takes to show; empty for none.
PLATFORM_GPU_API void setPresentListener(std::function<void(WindowHandle)> listener);

namespace detail {

// One presenting target, owned by a swap chain or a Direct3D 9 device: into the registry, or into
// the X11 window through a connection of its own.
class WindowTarget {
public:
    explicit WindowTarget(WindowHandle window);
    ~WindowTarget();
    WindowTarget(const WindowTarget&) = delete;
    WindowTarget& operator=(const WindowTarget&) = delete;

    // Memory for a back buffer of this size that present() shows without a copy: a shared-memory
    // image of the X11 window, a new one each call. Null for registry windows and without MIT-SHM;
    // the back buffer then keeps memory of its own.
    std::shared_ptr<display::x11::SharedImage> sharedBackBuffer(uint32_t width, uint32_t height);

    // Scales the image to the window's current size and shows it. False when the window is gone.
    // One present at a time.
    bool present(const Plane& image);
    WindowHandle window() const { return window_; }

private:
    bool openConnection();

    WindowHandle window_;
    std::unique_ptr<display::x11::Connection> connection_;
    // Declared after the connection, so they detach from the server before it closes.
    std::vector<std::shared_ptr<display::x11::SharedImage>> backBuffers_;
    std::shared_ptr<display::x11::SharedImage> scaledShared_;  // the window's size, when it differs
    std::vector<uint8_t> scaled_;
};

}  // namespace detail

}  // namespace gpu
