/*
 * Answers keyboard questions from one of two sources: a state set for tests, or else the state the
 * X11 layer keeps. The getters all go through currentState(), which falls back to a default
 * KeyboardState when no display is open.
 */
#include "display/keyboard.h"

#include <atomic>
#include <mutex>

#include "display/x11_queries.h"

namespace display {

namespace {

// Allocated once and left undeleted, so calls made while the process exits still find it.
std::mutex& overrideMutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}

std::optional<KeyboardState>& keyboardOverride() {
    static auto* state = new std::optional<KeyboardState>;
    return *state;
}

// Whether a test set a state: a key's look-up takes no lock without one.
std::atomic<bool> overridden{false};

KeyboardState currentState() {
    if (overridden.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(overrideMutex());
        // The override may have been cleared between reading the flag and taking the lock, so it
        // is checked again here.
        if (keyboardOverride()) {
            return *keyboardOverride();
        }
    }
    return x11::detail::cachedKeyboard().value_or(KeyboardState{});
}

}  // namespace

KeyboardState keyboardState() {
    return currentState();
}

bool capsLockOn() {
    return currentState().capsLock;
}

bool numLockOn() {
    return currentState().numLock;
}

bool scrollLockOn() {
    return currentState().scrollLock;
}

uint32_t keyboardLayoutId() {
    return currentState().layoutId;
}

void setKeyboardForTest(std::optional<KeyboardState> state) {
    std::lock_guard<std::mutex> lock(overrideMutex());
    keyboardOverride() = state;
    overridden.store(state.has_value(), std::memory_order_release);
}

}  // namespace display
