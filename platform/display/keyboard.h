#pragma once

#include <cstdint>
#include <optional>

#include "display/display_export.h"

// Keyboard state: the XKB Caps Lock lock, the XKB group and the Num Lock and Scroll Lock indicators
// when an X display is open, else every lock off and layout 0. Kept from the server's XKB events, so
// a call costs no round trip; a change shows once its event has arrived.
namespace display {

struct KeyboardState {
    bool capsLock = false;
    uint32_t layoutId = 0;
    bool numLock = false;
    bool scrollLock = false;
};

// Both at once, from one look at the keyboard's events.
PLATFORM_DISPLAY_API KeyboardState keyboardState();

// GetKeyState(VK_CAPITAL), low bit.
PLATFORM_DISPLAY_API bool capsLockOn();
// GetKeyState(VK_NUMLOCK) and GetKeyState(VK_SCROLL), low bit: the server's indicators of the name.
PLATFORM_DISPLAY_API bool numLockOn();
PLATFORM_DISPLAY_API bool scrollLockOn();

// GetKeyboardLayout(0), low 32 bits: here the XKB group of the core keyboard.
PLATFORM_DISPLAY_API uint32_t keyboardLayoutId();

// Replaces the state both functions report until called again with no value.
PLATFORM_DISPLAY_API void setKeyboardForTest(std::optional<KeyboardState> state);

}  // namespace display
