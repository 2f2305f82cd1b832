/*
 * Shows finished images in windows and remembers what each window last received. A present looks
 * up the window's current size, scales the image if it differs, puts it to the X server or copies
 * it into the registry's record, then updates that record and calls the listener. Back buffers
 * handed out earlier are recognised by their address and put without a copy. The records and the
 * listener are process-wide, each behind its own mutex, while connections and scaling memory
 * belong to one target.
 */
#include "gpu/window_surfaces.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

#include "display/windows.h"
#include "display/x11.h"
#include "gpu/clock.h"
#include "gpu/convert.h"
#include "gpu/gpu_queue.h"

namespace gpu {

namespace {

struct Surfaces {
    std::mutex mutex;
    std::unordered_map<std::uintptr_t, WindowSurface> byWindow;
};

Surfaces& surfaces() {
    // Never deleted, so a thread still presenting during static destruction finds a live mutex and
    // map.
    static Surfaces* s = new Surfaces;
    return *s;
}

struct PresentListener {
    std::mutex mutex;
    std::function<void(WindowHandle)> call;
    std::atomic<bool> set{false};  // no lock per present without a listener
};

PresentListener& presentListener() {
    static PresentListener* l = new PresentListener;
    return *l;
}

}  // namespace

std::optional<WindowSurface> windowSurface(WindowHandle window) {
    // Runs before the lock is taken, because present() needs the same mutex and queued work that
    // presents could otherwise never finish.
    finishGpuWork();
    std::lock_guard<std::mutex> lock(surfaces().mutex);
    auto it = surfaces().byWindow.find(display::windowIdFromHandle(window));
    if (it == surfaces().byWindow.end()) {
        return std::nullopt;
    }
    return it->second;
}

void clearWindowSurfaces() {
    std::lock_guard<std::mutex> lock(surfaces().mutex);
    surfaces().byWindow.clear();
}

void setPresentListener(std::function<void(WindowHandle)> listener) {
    std::lock_guard<std::mutex> lock(presentListener().mutex);
    presentListener().set = static_cast<bool>(listener);
    presentListener().call = std::move(listener);
}

namespace detail {

WindowTarget::WindowTarget(WindowHandle window) : window_(window) {}

WindowTarget::~WindowTarget() = default;

bool WindowTarget::openConnection() {
    // Opened on first need and then kept; a failed open leaves the pointer null, so the next call
    // tries again.
    if (!connection_) {
        connection_ = display::x11::Connection::open();
    }
    return connection_ != nullptr;
}

std::shared_ptr<display::x11::SharedImage> WindowTarget::sharedBackBuffer(uint32_t width, uint32_t height) {
    if (!window_ || display::isRegistryWindow(window_) || !openConnection()) {
        return nullptr;
    }
    uint32_t windowWidth = 0;
    uint32_t windowHeight = 0;
    if (!connection_->windowSize(display::windowIdFromHandle(window_), &windowWidth, &windowHeight)) {
        return nullptr;
    }
    std::shared_ptr<display::x11::SharedImage> image =
        connection_->createSharedImage(display::windowIdFromHandle(window_), width, height);
    if (image) {
        // present() finds the image again by its data address. Holding a reference keeps that
        // memory from being freed and the address reused while the target lives.
        backBuffers_.push_back(image);
    }
    return image;
}

bool WindowTarget::present(const Plane& image) {
    if (!window_ || !image.data || image.channels != 4) {
        return false;
    }
    const unsigned long id = display::windowIdFromHandle(window_);
    uint32_t width = 0;
    uint32_t height = 0;
    bool registry = display::isRegistryWindow(window_);
    if (registry) {
        std::optional<display::WindowSize> size = display::windowSize(window_);
        if (!size) {
            return false;
        }
        width = size->width;
        height = size->height;
    } else if (!openConnection() || !connection_->windowSize(id, &width, &height)) {
        return false;  // no display, or the window is gone
    }

    Plane shown = image;
    // What the server reads without a copy: the back buffer itself, or the scaled picture.
    const display::x11::SharedImage* backBuffer = nullptr;
    for (const auto& b : backBuffers_) {
        if (!registry && image.data == b->data()) {
            backBuffer = b.get();
        }
    }
    const display::x11::SharedImage* shared = backBuffer;
    // A window with a zero side skips both scaling and the put, but still counts as a present.
    if (width && height && (width != image.width || height != image.height)) {
        shared = nullptr;
        // The scaled shared image is reused until the window's size changes; the old one is
        // dropped before its successor is made.
        if (!registry &&
            (!scaledShared_ || scaledShared_->width() != width || scaledShared_->height() != height)) {
            scaledShared_.reset();
            scaledShared_ = connection_->createSharedImage(id, width, height);
        }
        if (!registry && scaledShared_) {
            shown = Plane{scaledShared_->data(), width, height, scaledShared_->pitch(), 4};
            shared = scaledShared_.get();
        } else {
            // Private memory serves registry windows, and X11 windows for which no shared image
            // could be made.
            scaled_.resize(static_cast<size_t>(width) * height * 4);
            shown = Plane{scaled_.data(), width, height, static_cast<size_t>(width) * 4, 4};
        }
        convert::scale(image, shown);
    }
    if (!registry && width && height &&
        !(shared ? connection_->putSharedImage(id, *shared)
                 : connection_->putImage(id, shown.data, width, height, shown.pitch))) {
        return false;
    }

    {
        // Reached only once the put has succeeded, so a failed present leaves the previous record
        // as it was.
        std::lock_guard<std::mutex> lock(surfaces().mutex);
        WindowSurface& surface = surfaces().byWindow[id];
        surface.width = width;
        surface.height = height;
        if (registry) {
            surface.bgra.resize(static_cast<size_t>(width) * height * 4);
            // Copied row by row because the source pitch may exceed the packed width × 4 bytes: a
            // 100-pixel row takes 400 bytes here whatever the source pitch.
            for (uint32_t y = 0; y < height; ++y) {
                std::copy(shown.row(y), shown.row(y) + static_cast<size_t>(width) * 4,
                          surface.bgra.data() + static_cast<size_t>(y) * width * 4);
            }
        } else {
            surface.bgra.clear();
        }
        surface.sharedBackBuffer = shared && shared == backBuffer;
        ++surface.presents;
        surface.lastPresentUs = nowUs();
    }
    if (presentListener().set) {
        // The listener runs with this mutex held, so it must not call setPresentListener(). It is
        // tested again because it may have been removed since the flag was read.
        std::lock_guard<std::mutex> listening(presentListener().mutex);
        if (presentListener().call) {
            presentListener().call(window_);
        }
    }
    return true;
}

}  // namespace detail

}  // namespace gpu
