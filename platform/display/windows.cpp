/*
 * Resolves window handles against a mutex-guarded registry of sizes first, then against the X
 * server. Existence and size queries follow that order, so a registered handle hides an X11 window
 * with the same number. The owner and compositing functions skip the registry and pass straight to
 * the X11 layer.
 */
#include "display/windows.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

#include "display/x11_queries.h"

namespace display {

namespace {

struct Registry {
    std::mutex mutex;
    std::unordered_map<std::uintptr_t, WindowSize> windows;
    // Ids count up from 2^40 + 1 = 1099511627777 and are not reused after destroyWindow.
    std::uintptr_t nextHidden = (std::uintptr_t{1} << 40) + 1;
};

Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

// Returns a copy, so the lock is free again before a caller goes on to ask the X server.
std::optional<WindowSize> registered(WindowHandle window) {
    std::lock_guard<std::mutex> lock(registry().mutex);
    auto it = registry().windows.find(windowIdFromHandle(window));
    if (it == registry().windows.end()) {
        return std::nullopt;
    }
    return it->second;
}

}  // namespace

bool isRegistryWindow(WindowHandle window) {
    return registered(window).has_value();
}

bool isWindow(WindowHandle window) {
    if (!window) {
        return false;
    }
    if (isRegistryWindow(window)) {
        return true;
    }
    // Without a display the answer is empty, which counts as no such window.
    return x11::detail::windowExists(windowIdFromHandle(window)).value_or(false);
}

std::optional<uint64_t> windowOwner(uint64_t window) {
    return x11::detail::windowOwner(static_cast<unsigned long>(window));
}

std::optional<bool> compositingManagerRunning() {
    return x11::detail::compositingManagerRunning();
}

int setWindowOwner(uint64_t window, uint64_t owner) {
    // X error codes are not negative, so -1 can stand for a missing display without being mistaken
    // for one.
    return x11::detail::setWindowOwner(static_cast<unsigned long>(window), static_cast<unsigned long>(owner))
        .value_or(-1);
}

std::optional<WindowSize> windowSize(WindowHandle window) {
    if (!window) {
        return std::nullopt;
    }
    if (std::optional<WindowSize> size = registered(window)) {
        return size;
    }
    std::optional<Rect> rect = x11::detail::windowRect(windowIdFromHandle(window));
    if (!rect) {
        return std::nullopt;
    }
    return WindowSize{static_cast<uint32_t>(rect->width()), static_cast<uint32_t>(rect->height())};
}

WindowHandle createHiddenWindow(uint32_t width, uint32_t height) {
    std::lock_guard<std::mutex> lock(registry().mutex);
    std::uintptr_t id = registry().nextHidden++;
    registry().windows[id] = WindowSize{width, height};
    return windowHandleFromId(id);
}

bool destroyWindow(WindowHandle window) {
    std::lock_guard<std::mutex> lock(registry().mutex);
    return registry().windows.erase(windowIdFromHandle(window)) > 0;
}

bool registerWindow(WindowHandle window, uint32_t width, uint32_t height) {
    if (!window) {
        return false;
    }
    std::lock_guard<std::mutex> lock(registry().mutex);
    // Inserts or overwrites, which is how a second call changes the size.
    registry().windows[windowIdFromHandle(window)] = WindowSize{width, height};
    return true;
}

}  // namespace display
